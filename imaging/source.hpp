// Sniffs untrusted bytes, opens them with an allow-listed raster loader and
// refuses oversized pictures from the header alone, before any decoding.
#pragma once

#include "imaging/vips_ptr.hpp"

#include <string_view>

namespace imaging::detail {

struct Source {
    VipsImagePtr image;  // sequential access, nothing decoded yet
    // Size of the whole picture in loaded pixels. JPEG shrink-on-load can make
    // it fractional; the loaded image then has one partial pixel at the edge.
    double extent_x = 0;
    double extent_y = 0;
    int orientation = 1;  // EXIF, 1..8
};

// width x height is the final size, after orientation; it sets how far a JPEG
// may be shrunk while loading. Throws DecodeError.
Source open_source(std::string_view bytes, int width, int height);

}  // namespace imaging::detail
