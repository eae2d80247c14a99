// Brings any decoded pixel layout to 8-bit sRGB, transparency composited
// onto grey50.
#pragma once

#include "imaging/vips_ptr.hpp"

#include <cstdint>

namespace imaging::detail {

// Greyscale, palette and 16-bit become 8-bit sRGB; CMYK is converted without
// a colour profile. The result has 3 bands, or 4 when it has alpha. Lazy:
// nothing is decoded here. Throws DecodeError for layouts it cannot convert.
VipsImagePtr to_srgb8(VipsImage* in);

// Composites width RGBA pixels onto grey50, giving RGB. Done per row rather
// than with vips_flatten, whose set-up runs a thread pool per call.
void flatten_row(const std::uint8_t* rgba, int width, std::uint8_t* rgb);

}  // namespace imaging::detail
