// JPEG through libjpeg(-turbo). Its errors longjmp back into encode_jpeg.
#include "encode.hpp"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace imaging_test {
namespace {

// Everything libjpeg works on for one picture. It must not be copied or moved, since libjpeg keeps
// pointers to its members. The zeroed cinfo lets the destructor run even before
// jpeg_create_compress, as jpeg_destroy_compress skips a structure without a memory manager.
struct Compressor {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    unsigned char* out = nullptr;  // grown by libjpeg with malloc
    unsigned long size = 0;

    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

// libjpeg relies on error_exit not returning. The message is formatted into the Compressor, where
// it survives the jump for encode_jpeg to throw.
[[noreturn]] void jump_on_error(j_common_ptr cinfo) {
    auto* compressor = static_cast<Compressor*>(cinfo->client_data);
    cinfo->err->format_message(cinfo, compressor->message);
    std::longjmp(compressor->jump, 1);
}

// Replaces the default output, which prints to stderr.
void stay_silent(j_common_ptr) {}

// An APP1 segment whose one IFD entry is the Orientation tag (0x0112, SHORT).
std::string exif_orientation(int orientation) {
    // The lengths are given because the literals contain NUL bytes. These 14 are the 6-byte Exif
    // prefix and an 8-byte TIFF header: big-endian, number 42, first IFD at offset 8.
    std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08", 14);
    exif += std::string("\0\x01\x01\x12\0\x03\0\0\0\x01", 10);
    // A SHORT sits at the front of the 4-byte value field: orientation 6 gives 00 06 00 00.
    exif += std::string{'\0', static_cast<char>(orientation), '\0', '\0'};
    exif += std::string(4, '\0');  // no next IFD
    return exif;
}

J_COLOR_SPACE colour_space(const Image& image) {
    if (image.depth == 8) {
        switch (image.layout) {
            case Layout::grey:
                return JCS_GRAYSCALE;
            case Layout::rgb:
                return JCS_RGB;
            case Layout::cmyk:
                return JCS_CMYK;
            default:
                break;
        }
    }
    throw EncodeError("JPEG takes 8-bit grey, RGB or CMYK");
}

}  // namespace

std::string encode_jpeg(const Image& image, const JpegOptions& options) {
    const J_COLOR_SPACE space = colour_space(image);
    if (options.orientation < 0 || options.orientation > 8) {
        throw EncodeError("EXIF orientation is 1 to 8");
    }
    // A copy of its own, because CMYK is inverted in place: full ink, 255, is stored as 0.
    std::vector<std::uint8_t> samples = image.bytes();
    if (space == JCS_CMYK) {
        for (std::uint8_t& sample : samples) {
            sample = static_cast<std::uint8_t>(255 - sample);
        }
    }
    const std::string exif = options.orientation > 0 ? exif_orientation(options.orientation) : "";

    // On the heap: libjpeg changes it between setjmp and longjmp.
    const auto c = std::make_unique<Compressor>();
    c->cinfo.err = jpeg_std_error(&c->error);
    c->error.error_exit = jump_on_error;
    c->error.output_message = stay_silent;
    c->cinfo.client_data = c.get();
    // A longjmp runs no destructors, so the samples, the segment and the Compressor are all made
    // above this point, and no object that needs one is created between here and the last libjpeg
    // call.
    if (setjmp(c->jump)) {
        throw EncodeError(std::string("libjpeg: ") + c->message);
    }
    jpeg_create_compress(&c->cinfo);
    jpeg_mem_dest(&c->cinfo, &c->out, &c->size);
    c->cinfo.image_width = static_cast<JDIMENSION>(image.width);
    c->cinfo.image_height = static_cast<JDIMENSION>(image.height);
    c->cinfo.input_components = image.channels();
    c->cinfo.in_color_space = space;
    // CMYK gets the Adobe segment that says its samples are inverted.
    jpeg_set_defaults(&c->cinfo);
    // TRUE caps the quantisation values at 255, as baseline JPEG requires.
    jpeg_set_quality(&c->cinfo, options.quality, TRUE);
    // The defaults for RGB sample luma 2x2 against chroma 1x1, which halves chroma both ways. With
    // luma at 1x1 all components have equal resolution. This has to follow jpeg_set_defaults,
    // which would reset the factors.
    if (space == JCS_RGB && options.quality >= 90) {
        c->cinfo.comp_info[0].h_samp_factor = 1;
        c->cinfo.comp_info[0].v_samp_factor = 1;
    }
    if (options.progressive) {
        jpeg_simple_progression(&c->cinfo);
    }
    jpeg_start_compress(&c->cinfo, TRUE);
    // libjpeg accepts extra markers only after jpeg_start_compress and before the first row.
    if (!exif.empty()) {
        jpeg_write_marker(&c->cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels();
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which drives both the loop and the row's
        // address.
        JSAMPROW row = samples.data() + c->cinfo.next_scanline * stride;
        jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    // Flushes the rest of the data and sets the final out and size, so they are read only after
    // it.
    jpeg_finish_compress(&c->cinfo);
    return {reinterpret_cast<const char*>(c->out), c->size};
}

}  // namespace imaging_test
