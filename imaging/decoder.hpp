// What every format's decoder gives the scaler: the picture's size from its
// header, then its rows top to bottom, one at a time. No decoder holds more
// of a picture than its format forces it to.
#pragma once

#include "imaging/format.hpp"
#include "imaging/thumbnail.hpp"

#include <cstdint>
#include <string_view>

namespace imaging::detail {

enum class PixelLayout {
    rgb,                 // 3 bytes a pixel
    rgba,                // 4 bytes, straight alpha
    rgba_premultiplied,  // 4 bytes, colour already multiplied by alpha
};

struct Header {
    int width = 0;   // pixels in each row that will arrive
    int height = 0;  // rows that will arrive
    // The picture's size in those pixels; smaller than width x height when a
    // JPEG is decoded at a reduced scale and its last column or row holds only
    // part of a pixel.
    double extent_x = 0;
    double extent_y = 0;
    int orientation = 1;  // EXIF, 1..8: how the stored rows are to be shown
    PixelLayout layout = PixelLayout::rgb;
};

// Receives one decode. begin() is called once, before the decoder allocates
// anything that grows with the picture, then row() height times.
class RowSink {
  public:
    virtual void begin(const Header& header) = 0;
    virtual void row(const std::uint8_t* pixels) = 0;

  protected:
    ~RowSink() = default;
};

// The size of the picture as its header declares it, checked against the
// limits before anything is decoded. Throws DecodeError "image too large".
void check_declared_size(long long width, long long height);

// width x height is the thumbnail's size, upright; JPEG uses it to decode at
// a reduced scale. Each throws
// DecodeError: "corrupt or truncated image data" for damaged data,
// "unsupported pixel layout" for layouts a thumbnail has no use for.
void decode_jpeg(std::string_view bytes, int width, int height, RowSink& sink);
void decode_png(std::string_view bytes, RowSink& sink);
void decode_gif(std::string_view bytes, RowSink& sink);
void decode_webp(std::string_view bytes, RowSink& sink);
void decode_tiff(std::string_view bytes, RowSink& sink);
void decode_heif(std::string_view bytes, RowSink& sink);

// make_thumbnail for bytes already known to be of `format`.
Rgba make_thumbnail_of(Format format, std::string_view bytes, int width, int height);

}  // namespace imaging::detail
