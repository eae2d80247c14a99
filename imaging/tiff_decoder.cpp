// TIFF through libtiff: the first page, through its RGBA interface, which
// knows every photometric interpretation and bit depth up to 16 a sample.
#include "imaging/decode_error.hpp"
#include "imaging/decoder.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging::detail {
namespace {

// What libtiff may allocate at once for one strip or tile.
constexpr tmsize_t MAX_SINGLE_ALLOCATION = 64 << 20;

// The handle libtiff passes back to the callbacks below. It borrows the caller's bytes, and `at`
// stays between 0 and their size.
struct Input {
    std::string_view bytes;
    toff_t at = 0;
};

// Returns how many bytes were copied, which is fewer than asked near the end: with 100 bytes and
// `at` at 90, a request for 20 yields 10. A negative length counts as zero, and at the end of the
// data the result is 0.
tmsize_t read_input(thandle_t handle, void* out, tmsize_t length) {
    auto* input = static_cast<Input*>(handle);
    // seek_input keeps `at` within the data.
    const auto n = static_cast<tmsize_t>(std::min<toff_t>(
        static_cast<toff_t>(std::max<tmsize_t>(length, 0)), input->bytes.size() - input->at));
    if (n > 0)
        std::memcpy(out, input->bytes.data() + input->at, static_cast<std::size_t>(n));
    input->at += static_cast<toff_t>(n);
    return n;
}

tmsize_t refuse_write(thandle_t, void*, tmsize_t) {
    return -1;
}

// Moves `at` and returns the new position, or returns -1 and leaves it alone. Checking offset
// against size first means the sum is at most twice the size and cannot wrap. With 100 bytes and
// `at` at 40, SEEK_CUR by 60 reaches 100, the end, which is allowed; by 70 it is refused.
toff_t seek_input(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<Input*>(handle);
    const toff_t size = input->bytes.size();
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = input->at;
    else if (whence == SEEK_END)
        base = size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // Offsets come from the file: never wrap, never point past its end.
    if (offset > size || base + offset > size)
        return static_cast<toff_t>(-1);
    input->at = base + offset;
    return input->at;
}

// The bytes belong to decode_tiff's caller, so there is nothing to release.
int close_input(thandle_t) {
    return 0;
}

toff_t input_size(thandle_t handle) {
    return static_cast<Input*>(handle)->bytes.size();
}

// Lets libtiff read strips in place instead of copying them.
int map_input(thandle_t handle, void** base, toff_t* size) {
    auto* input = static_cast<Input*>(handle);
    *base = const_cast<char*>(input->bytes.data());
    *size = input->bytes.size();
    return 1;
}

void unmap_input(thandle_t, void*, toff_t) {}

// Errors reach the user as DecodeError alone; libtiff would print them.
int ignore_message(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};
struct CloseTiff {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
struct EndImage {
    void operator()(TIFFRGBAImage* image) const noexcept { TIFFRGBAImageEnd(image); }
};

[[noreturn]] void corrupt() {
    throw DecodeError("corrupt or truncated image data");
}

}  // namespace

// Checks the declared size and sample layout first, then decodes one band of rows at a time and
// passes each row to the sink. The owners are declared so that destruction runs in the order
// libtiff needs: image state, then the file, then the options and the Input that its callbacks
// use.
void decode_tiff(std::string_view bytes, RowSink& sink) {
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    // The handlers belong to this one open file, not to the process, so concurrent decodes do not
    // affect each other.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignore_message, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_message, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MAX_SINGLE_ALLOCATION);
    Input input{bytes};
    const std::unique_ptr<TIFF, CloseTiff> tiff(
        TIFFClientOpenExt("image", "rm", &input, read_input, refuse_write, seek_input, close_input,
                          input_size, map_input, unmap_input, options.get()));
    if (!tiff)
        corrupt();

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Both tags are required, since without them there is no size to check or allocate for.
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        corrupt();
    check_declared_size(width, height);
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    char reason[1024] = "";
    // Only unsigned integer samples of up to 16 bits go on, and only if libtiff says its RGBA
    // interface can convert them. The sample count serves the message alone.
    if (sample_format != SAMPLEFORMAT_UINT || bits > 16 || !TIFFRGBAImageOK(tiff.get(), reason))
        throw DecodeError("unsupported pixel layout (" + std::to_string(samples) + " samples of " +
                          std::to_string(bits) + " bits)");

    TIFFRGBAImage image{};
    // The 1 asks libtiff to stop at the first read error, so damaged data fails instead of leaving
    // gaps in the picture.
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, reason))
        corrupt();
    // Created only once TIFFRGBAImageBegin has succeeded, so there is always state to end.
    const std::unique_ptr<TIFFRGBAImage, EndImage> end(&image);
    // Rows as stored; the thumbnail is turned upright at the end, as for
    // other formats (libtiff's own turning only flips).
    const int orientation =
        image.orientation >= 1 && image.orientation <= 8 ? image.orientation : 1;
    // Requesting the file's own orientation makes libtiff flip nothing, so raster row 0 is the
    // band's first stored row. Its default request is bottom-left, which would return an upright
    // image bottom row first.
    image.req_orientation = image.orientation;

    // A strip or a row of tiles at a time: libtiff decodes whole ones.
    std::uint32_t band = 0;
    if (TIFFIsTiled(tiff.get()))
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &band);
    // A file without the rows-per-strip tag gets libtiff's huge default, meaning one strip, which
    // is cut to the height here. The lower bound of 1 keeps the loop below advancing.
    band = std::clamp<std::uint32_t>(band, 1, height);

    sink.begin(Header{static_cast<int>(width), static_cast<int>(height), static_cast<double>(width),
                      static_cast<double>(height), orientation, PixelLayout::rgba_premultiplied});
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (std::uint32_t top = 0; top < height; top += band) {
        // The last band may be short: a height of 100 with bands of 32 starts at 0, 32, 64 and 96,
        // and the last has 4 rows. The raster is reused for each.
        const std::uint32_t rows = std::min(band, height - top);
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), width, rows))
            corrupt();
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint32_t* packed = &raster[static_cast<std::size_t>(y) * width];
            for (std::uint32_t x = 0; x < width; ++x) {
                // libtiff packs a pixel with red in the lowest byte and alpha in the highest, so
                // 0x80102030 becomes the bytes 30 20 10 80. Using the macros keeps this order
                // independent of the machine's endianness.
                row[x * 4] = static_cast<std::uint8_t>(TIFFGetR(packed[x]));
                row[x * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(packed[x]));
                row[x * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(packed[x]));
                row[x * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(packed[x]));
            }
            sink.row(row.data());
        }
    }
}

}  // namespace imaging::detail
