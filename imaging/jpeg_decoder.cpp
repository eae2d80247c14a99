// JPEG through libjpeg(-turbo), decoded at a reduced scale when the picture is
// much larger than the thumbnail.
#include "imaging/colour.hpp"
#include "imaging/decode_error.hpp"
#include "imaging/decoder.hpp"
#include "imaging/orientation.hpp"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace imaging::detail {
namespace {

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are dropped, as browsers drop them, except the one for data that
// ends early: libjpeg would fill the rest with grey and call it done.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        jump_out(info);
}

// The only place libjpeg's error path meets our code: a call that fails
// returns here through longjmp, passing over libjpeg's own C frames only
// (`call` keeps nothing with a destructor).
template <typename Call>
bool guarded(ErrorManager& errors, Call&& call) {
    if (setjmp(errors.jump) != 0)
        return false;
    call();
    return true;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    Decompressor() {
        info.err = jpeg_std_error(&errors.library);
        errors.library.error_exit = jump_out;
        errors.library.emit_message = on_message;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    template <typename Call>
    void run(Call&& call) {
        if (!guarded(errors, call))
            throw DecodeError("corrupt or truncated image data");
    }
};

// libjpeg can decode straight to 1/2, 1/4 or 1/8 scale. Keeping at least twice
// the target on each axis leaves the Lanczos pass enough detail to stay close
// to a full-resolution result.
int reduction(int image_width, int image_height, int width, int height) {
    for (const int shrink : {8, 4, 2}) {
        if (image_width / shrink >= 2 * width && image_height / shrink >= 2 * height)
            return shrink;
    }
    return 1;
}

int orientation_of(const jpeg_decompress_struct& info) {
    using namespace std::string_view_literals;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        const std::string_view data(reinterpret_cast<const char*>(m->data), m->data_length);
        if (m->marker == JPEG_APP0 + 1 && data.starts_with("Exif\0\0"sv))
            return exif_orientation(data);
    }
    return 1;
}

}  // namespace

void decode_jpeg(std::string_view bytes, int width, int height, RowSink& sink) {
    Decompressor jpeg;
    jpeg_decompress_struct& info = jpeg.info;
    jpeg.run([&] {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
        jpeg_read_header(&info, TRUE);
    });
    check_declared_size(info.image_width, info.image_height);
    const J_COLOR_SPACE space = info.jpeg_color_space;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    if (!cmyk && space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
        throw DecodeError("unsupported pixel layout (" + std::to_string(info.num_components) +
                          " colour components)");
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;

    const int orientation = orientation_of(info);
    const bool swap = orientation >= 5;
    const int image_width = static_cast<int>(info.image_width);
    const int image_height = static_cast<int>(info.image_height);
    const int shrink = swap ? reduction(image_width, image_height, height, width)
                            : reduction(image_width, image_height, width, height);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(shrink);
    JSAMPARRAY row = nullptr;
    JSAMPARRAY rgb = nullptr;
    jpeg.run([&] {
        jpeg_start_decompress(&info);
        // From libjpeg's pool, released with the decompressor.
        const auto pool = reinterpret_cast<j_common_ptr>(&info);
        row = info.mem->alloc_sarray(
            pool, JPOOL_IMAGE, info.output_width * static_cast<JDIMENSION>(info.output_components),
            1);
        if (cmyk)
            rgb = info.mem->alloc_sarray(pool, JPOOL_IMAGE, info.output_width * 3, 1);
    });

    const int out_width = static_cast<int>(info.output_width);
    sink.begin(Header{out_width, static_cast<int>(info.output_height),
                      static_cast<double>(image_width) / shrink,
                      static_cast<double>(image_height) / shrink, orientation, PixelLayout::rgb});
    // Adobe's writers store CMYK inverted, and say so in their APP14 marker.
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        jpeg.run([&] { jpeg_read_scanlines(&info, row, 1); });
        if (cmyk) {
            cmyk_row(row[0], out_width, inverted, rgb[0]);
            sink.row(rgb[0]);
        } else {
            sink.row(row[0]);
        }
    }
}

}  // namespace imaging::detail
