// PNG through libpng: every bit depth and colour type, brought to 8-bit RGB
// or RGBA by libpng's own transformations.
#include "imaging/decode_error.hpp"
#include "imaging/decoder.hpp"
#include "imaging/orientation.hpp"

#include <png.h>

#include <cstring>
#include <vector>

namespace imaging::detail {
namespace {

struct Input {
    std::string_view bytes;
    std::size_t at = 0;
};

void read_input(png_structp png, png_bytep out, std::size_t length) {
    auto* input = static_cast<Input*>(png_get_io_ptr(png));
    if (length > input->bytes.size() - input->at)
        png_error(png, "truncated");
    std::memcpy(out, input->bytes.data() + input->at, length);
    input->at += length;
}

// Without this, libpng prints the message before it jumps.
[[noreturn]] void jump_out(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// The only place libpng's error path meets our code: a call that fails
// returns here through longjmp, passing over libpng's own C frames only
// (`call` keeps nothing with a destructor).
template <typename Call>
bool guarded(png_structp png, Call&& call) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    call();
    return true;
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Reader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, ignore_warning);
        if (png)
            info = png_create_info_struct(png);
        if (!info)
            throw std::bad_alloc();
    }
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    template <typename Call>
    void run(Call&& call) {
        if (!guarded(png, call))
            throw DecodeError("corrupt or truncated image data");
    }
};

}  // namespace

void decode_png(std::string_view bytes, RowSink& sink) {
    Reader reader;
    png_structp png = reader.png;
    png_infop info = reader.info;
    Input input{bytes};
    png_set_read_fn(png, &input, read_input);
    // Text chunks are no use to a thumbnail; skipping them bounds what libpng keeps.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    reader.run([&] { png_read_info(png, info); });
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    check_declared_size(width, height);

    int orientation = 1;
    png_uint_32 exif_length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exif_length, &exif) != 0 && exif)
        orientation = exif_orientation({reinterpret_cast<const char*>(exif), exif_length});

    int passes = 1;
    reader.run([&] {
        png_set_expand(png);    // palette, low bit depths and tRNS to RGB(A) or grey(A)
        png_set_strip_16(png);  // keeps the high byte
        png_set_gray_to_rgb(png);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
    });
    const std::size_t channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4)
        throw DecodeError("unsupported pixel layout");
    const std::size_t row_bytes = width * channels;
    sink.begin(Header{static_cast<int>(width), static_cast<int>(height), static_cast<double>(width),
                      static_cast<double>(height), orientation,
                      channels == 4 ? PixelLayout::rgba : PixelLayout::rgb});

    if (passes == 1) {
        std::vector<png_byte> row(row_bytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            reader.run([&] { png_read_row(png, row.data(), nullptr); });
            sink.row(row.data());
        }
        return;
    }
    // Adam7 fills every row in each of its passes: the picture is whole only
    // after the last.
    std::vector<png_byte> picture(row_bytes * height);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            reader.run([&] { png_read_row(png, picture.data() + y * row_bytes, nullptr); });
        }
    }
    for (png_uint_32 y = 0; y < height; ++y)
        sink.row(picture.data() + y * row_bytes);
}

}  // namespace imaging::detail
