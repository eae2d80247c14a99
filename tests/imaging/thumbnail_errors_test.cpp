// Data that is not an accepted raster image, is damaged, or would cost too
// much to decode fails with one DecodeError and nothing on stderr.
#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"
#include "tests/support/stderr_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imaging_test {
namespace {

// Big-endian, the byte order of PNG integers: 30000 becomes 00 00 75 30.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data. Both must be right, or a
// decoder could reject the chunk before the declared size matters.
std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

// A well-formed PNG start: header, the first rows of zeros, end. Enough for
// the header to be read; decoding would take all the declared pixels.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
    // The five bytes after the size are bit depth 8, colour type 2 (RGB), then compression, filter
    // and interlace methods, all 0.
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    // Four rows, each a filter byte plus three bytes per pixel. At width 30000 that is 360004
    // zeros, which deflate to very little.
    const std::string rows(4 * (1 + static_cast<std::size_t>(width) * 3), '\0');
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf packed_size = static_cast<uLongf>(packed.size());
    // packed_size goes in as the buffer's capacity and comes back as the bytes written, so the
    // buffer is cut to it afterwards.
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
    packed.resize(packed_size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

// A small real JPEG whose frame header claims another size.
std::string jpeg_declaring(int width, int height) {
    std::string jpeg = encode_jpeg(from_picture(synthetic_photo(64, 64, 1)));
    // Walks the segments from just after the two-byte start marker. The bound keeps the reads and
    // writes up to i + 8 inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        // C0 and C2 start a baseline and a progressive frame, the two kinds looked for here.
        if (marker == 0xC0 || marker == 0xC2) {
            // Marker, length and precision take five bytes, so height is at offset 5 and width at
            // 7, both big-endian. 30000 is stored as 75 30.
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width);
            return jpeg;
        }
        // A segment's length includes its own two bytes but not the marker's, hence the extra 2.
        i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 |
                  static_cast<unsigned char>(jpeg[i + 3]));
    }
    ADD_FAILURE() << "no frame header in the encoded JPEG";
    return jpeg;
}

// Cuts the tail and keeps the signature and first headers, so the data is still recognised and
// fails as corrupt rather than as an unknown format.
std::string first_half(const std::string& data) {
    return data.substr(0, data.size() / 2);
}

// 2 x 2 24-bit BMP: only an ImageMagick-based loader reads it.
std::string tiny_bmp() {
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    // A row of two pixels takes 6 bytes and is padded to 8, so two rows make 16.
    const std::string pixels(16, '\x7f');
    // Pixels start at byte 54, after a 14-byte file header and a 40-byte info header. The short
    // run of bytes further on is one plane at 24 bits per pixel.
    return "BM" + le32(54 + 16) + le32(0) + le32(54) + le32(40) + le32(2) + le32(2) +
           std::string{1, 0, 24, 0} + le32(0) + le32(16) + le32(2835) + le32(2835) + le32(0) +
           le32(0) + pixels;
}

using test_support::StderrCapture;

// name becomes part of the gtest name, so it may hold only letters, digits and underscores. An
// empty reason accepts any message.
struct FailureCase {
    std::string name;
    std::function<std::string()> make;
    std::string reason;  // part of what()
};

// The list is built when gtest registers the tests, so inputs are functions and the encoding waits
// until a test runs. Lambdas using photo_jpeg or photo_png capture by value, because those locals
// are gone by then. The size cases hit different limits: 8000 x 7000 is 56 million pixels with
// both sides under 30000, while 30001 x 10 has few pixels but one side too long.
std::vector<FailureCase> failure_cases() {
    const auto photo_jpeg = [] { return encode_jpeg(from_picture(synthetic_photo(640, 480, 3))); };
    const auto photo_png = [] { return encode_png(from_picture(synthetic_photo(640, 480, 3))); };
    return {
        {"empty", [] { return std::string(); }, "empty"},
        {"html",
         [] { return std::string("<!DOCTYPE html><html><body><img src=x.png></body></html>"); },
         "unrecognised"},
        {"svg",
         [] {
             return std::string(
                 R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64"/></svg>)");
         },
         "unsupported image format"},
        {"pdf_header",
         [] { return std::string("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"); },
         "unsupported image format"},
        {"bmp_via_imagemagick", tiny_bmp, "unsupported image format"},
        {"gif_signature_then_garbage",
         [] { return std::string("GIF89a") + std::string(100, '\xee'); }, ""},
        {"truncated_jpeg", [=] { return first_half(photo_jpeg()); }, "corrupt"},
        {"truncated_png", [=] { return first_half(photo_png()); }, "corrupt"},
        {"png_declaring_30000x30000", [] { return png_declaring(30000, 30000); }, "too large"},
        {"png_over_50M_pixels", [] { return png_declaring(8000, 7000); }, "too large"},
        {"png_side_over_30000", [] { return png_declaring(30001, 10); }, "too large"},
        {"jpeg_declaring_30000x30000", [] { return jpeg_declaring(30000, 30000); }, "too large"},
        {"float_rgb_tiff",
         [] {
             return encode_tiff(flat(8, 8, Layout::rgb, {0, 0, 0}), {.float_samples = true});
         },
         "unsupported pixel layout"},
        {"data_over_32MiB",
         [=] {
             std::string data = photo_jpeg();
             // A valid JPEG padded to one byte over the limit, so the length is what has to be
             // refused.
             data.resize(imaging::MAX_IMAGE_BYTES + 1, '\0');
             return data;
         },
         "too large"},
    };
}

// gtest finds this by argument-dependent lookup, so it must stay in the type's namespace. It
// prints the case name in place of a byte dump.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {
  protected:
    void SetUp() override { imaging::init(); }
};

TEST_P(Failures, ThrowOneLineDecodeErrorSilently) {
    // The input is made before the capture starts, so output from an encoder is not blamed on the
    // decoder.
    const std::string bytes = GetParam().make();
    StderrCapture capture;
    // Other exception types are not caught here and reach gtest, which fails the test.
    try {
        imaging::make_thumbnail(bytes, 150, 100);
        ADD_FAILURE() << "decoded without error";
    } catch (const imaging::DecodeError& e) {
        const std::string what = e.what();
        // Searching for an empty reason matches at position 0, so such a case checks only the type
        // and shape of the error.
        EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_FALSE(what.empty());
    }
    EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Thumbnail, Failures, ::testing::ValuesIn(failure_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace imaging_test
