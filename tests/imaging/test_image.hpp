// Pictures for the imaging tests and benchmarks, in the layouts the encoders
// in encode.hpp write.
#pragma once

#include "synthetic_photo.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace imaging_test {

enum class Layout { grey, grey_alpha, rgb, rgba, cmyk };

int channels(Layout layout);

// Row-major, interleaved samples of 8 or 16 bits (CMYK as ink: 0 is none).
struct Image {
    int width = 0;
    int height = 0;
    Layout layout = Layout::rgb;
    int depth = 8;
    std::vector<std::uint16_t> samples;  // width * height * channels(layout)

    int channels() const { return imaging_test::channels(layout); }
    std::uint16_t& at(int x, int y, int channel) {
        return samples[(static_cast<std::size_t>(y) * width + x) * channels() + channel];
    }
    std::uint16_t at(int x, int y, int channel) const {
        return samples[(static_cast<std::size_t>(y) * width + x) * channels() + channel];
    }
    // The 8-bit samples as bytes; depth must be 8.
    std::vector<std::uint8_t> bytes() const;
};

// One colour everywhere; colour has one sample per channel of the layout.
Image flat(int width, int height, Layout layout, const std::vector<int>& colour, int depth = 8);

// Four flat quadrants: top-left, top-right, bottom-left, bottom-right.
Image quadrants(int width, int height, Layout layout,
                const std::array<std::vector<int>, 4>& colours, int depth = 8);

// Grey noise (mean 128, deviation about 30) in all three channels: it
// compresses badly. The same seed gives the same pixels on every machine.
Image noise(int width, int height, std::uint32_t seed);

Image from_picture(const Picture& picture);

// The same picture with 16-bit samples (v * 257).
Image to_16bit(const Image& image);

// Transforms for the EXIF orientations; rotations are clockwise.
Image flip_horizontal(const Image& image);
Image flip_vertical(const Image& image);
Image transpose(const Image& image);
Image rotate(const Image& image, int degrees);  // 90, 180 or 270

}  // namespace imaging_test
