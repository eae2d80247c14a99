// Encodes test pictures with each format's reference library. Every encoder
// throws EncodeError when its library refuses the picture.
#pragma once

#include "test_image.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/thumbnail.hpp"

namespace imaging_test {

struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// libheif has no AV1 encoder at run time: the caller skips.
struct NoEncoder : EncodeError {
    using EncodeError::EncodeError;
};

struct JpegOptions {
    int quality = 75;     // 90 and above keep full-resolution chroma
    int orientation = 0;  // EXIF Orientation 1..8 in an APP1 segment; 0: none
    bool progressive = false;
};

// Grey, RGB or CMYK at 8 bits. CMYK is stored inverted with an Adobe
// segment, as Photoshop writes it.
std::string encode_jpeg(const Image& image, const JpegOptions& options = {});

struct PngOptions {
    bool palette = false;            // indexed colour (type 3); alpha goes to tRNS
    bool interlaced = false;         // Adam7
    int compression = 6;             // zlib level
    std::vector<int> transparent{};  // grey or RGB samples named transparent by tRNS
};

// Any layout but CMYK, 8 or 16 bits; a palette needs at most 256 colours at 8 bits.
std::string encode_png(const Image& image, const PngOptions& options = {});

struct GifOptions {
    // The logical screen, 0 for the frames' size, and where the frames lie on it.
    int screen_width = 0;
    int screen_height = 0;
    int left = 0;
    int top = 0;
};

// 8-bit RGB frames of one size, the colours quantised per frame when a frame
// has more than 256.
std::string encode_gif(const std::vector<Image>& frames, const GifOptions& options = {});

struct WebpOptions {
    int quality = 75;
    bool lossless = false;
};

// 8-bit RGB or RGBA.
std::string encode_webp(const Image& image, const WebpOptions& options = {});
std::string encode_animated_webp(const std::vector<Image>& frames, const WebpOptions& options = {});

struct TiffOptions {
    bool deflate = false;
    bool float_samples = false;  // 32-bit IEEE floats, v / maximum
};

// RGB, RGBA or CMYK at 8 or 16 bits.
std::string encode_tiff(const Image& image, const TiffOptions& options = {});

// 8-bit RGB; throws NoEncoder when no AV1 encoder is available.
std::string encode_avif(const Image& image, int quality);

// The colour channels of a PNG file, alpha set opaque.
imaging::Rgba read_png_opaque(const std::filesystem::path& path);

}  // namespace imaging_test
