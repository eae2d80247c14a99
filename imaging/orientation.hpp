// EXIF orientation, applied to a finished thumbnail.
#pragma once

#include "imaging/lanczos.hpp"

namespace imaging::detail {

// Turns an image stored with EXIF orientation 1..8 upright, as browsers show
// it. Orientations 5..8 swap width and height.
Rgb8 apply_orientation(Rgb8 image, int orientation);

}  // namespace imaging::detail
