// Encodes test pictures with libvips.
#pragma once

#include "synthetic_photo.hpp"

#include <vips/vips8>

#include <string>
#include <vector>

namespace imaging_test {

// An image that owns a copy of the picture's pixels.
vips::VImage to_image(const Picture& picture);

// format is a libvips suffix with options, e.g. ".jpg[Q=90]".
std::string encode(const vips::VImage& image, const std::string& format);

// Frames of one size, stacked as the pages of an animation.
vips::VImage animation(const std::vector<vips::VImage>& frames);

}  // namespace imaging_test
