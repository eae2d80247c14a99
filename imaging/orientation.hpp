// EXIF orientation: read from the metadata, applied to a finished thumbnail.
#pragma once

#include "imaging/lanczos.hpp"

#include <string_view>

namespace imaging::detail {

// The Orientation tag of an EXIF block's first directory: a TIFF header and
// its directories, optionally after the "Exif\0\0" prefix of a JPEG APP1
// segment. 1 (upright) when the block is damaged or has no valid tag.
int exif_orientation(std::string_view exif);

// Turns an image stored with EXIF orientation 1..8 upright, as browsers show
// it. Orientations 5..8 swap width and height.
Rgb8 apply_orientation(Rgb8 image, int orientation);

}  // namespace imaging::detail
