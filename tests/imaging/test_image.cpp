/*
 * Makes and transforms the small in-memory pictures that the encoders take as input. The makers
 * size their samples through one allocator, and the geometric transforms share one loop that asks,
 * for each target pixel, which source pixel to copy. Rotations are composed from a transpose and
 * flips. Samples are held in 16 bits whatever the depth, so depth alone says which range they use.
 * Transforms return new images and leave their argument as it was.
 */
#include "test_image.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace imaging_test {
namespace {

// Samples start at zero: black, no ink for CMYK, or fully transparent where there is alpha. Depths
// other than 8 and 16 throw before anything is allocated.
Image blank(int width, int height, Layout layout, int depth) {
    if (depth != 8 && depth != 16) {
        throw std::invalid_argument("depth must be 8 or 16");
    }
    Image image{width, height, layout, depth, {}};
    image.samples.resize(static_cast<std::size_t>(width) * height * channels(layout));
    return image;
}

// dst(x, y) = src(source_of(x, y)), dst being width x height.
template <typename SourceOf>
Image remap(const Image& src, int width, int height, SourceOf source_of) {
    Image dst = blank(width, height, src.layout, src.depth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Mapping backwards from target to source fills every target pixel exactly once,
            // leaving no holes.
            const auto [sx, sy] = source_of(x, y);
            for (int c = 0; c < src.channels(); ++c) {
                dst.at(x, y, c) = src.at(sx, sy, c);
            }
        }
    }
    return dst;
}

}  // namespace

// With no default label, a compiler can warn when a new layout has no count here. The throw
// catches values outside the enumeration.
int channels(Layout layout) {
    switch (layout) {
        case Layout::grey:
            return 1;
        case Layout::grey_alpha:
            return 2;
        case Layout::rgb:
            return 3;
        case Layout::rgba:
        case Layout::cmyk:
            return 4;
    }
    throw std::invalid_argument("unknown layout");
}

std::vector<std::uint8_t> Image::bytes() const {
    if (depth != 8) {
        throw std::invalid_argument("not an 8-bit image");
    }
    // Narrows each sample to its low byte, so samples must already be within 0 to 255.
    return {samples.begin(), samples.end()};
}

Image flat(int width, int height, Layout layout, const std::vector<int>& colour, int depth) {
    return quadrants(width, height, layout, {colour, colour, colour, colour}, depth);
}

Image quadrants(int width, int height, Layout layout,
                const std::array<std::vector<int>, 4>& colours, int depth) {
    Image image = blank(width, height, layout, depth);
    for (const std::vector<int>& colour : colours) {
        // Checked before the fill loop, which indexes colour[c] for each channel and would read
        // past the end of a short colour.
        if (colour.size() != static_cast<std::size_t>(image.channels())) {
            throw std::invalid_argument("a colour needs one sample per channel");
        }
    }
    // With odd sizes the right and bottom quadrants get the extra pixel: width 3 splits into 1 and
    // 2. A 1 x 1 image shows only the bottom-right colour.
    const int hw = width / 2;
    const int hh = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Below the middle adds 2 and right of it adds 1, so the bottom-left quadrant is index
            // 2.
            const std::vector<int>& colour = colours[(y < hh ? 0 : 2) + (x < hw ? 0 : 1)];
            for (int c = 0; c < image.channels(); ++c) {
                image.at(x, y, c) = static_cast<std::uint16_t>(colour[c]);
            }
        }
    }
    return image;
}

Image noise(int width, int height, std::uint32_t seed) {
    Image image = blank(width, height, Layout::rgb, 8);
    std::uint32_t state = seed * 2654435761u + 1u;
    // Advances the shared state by one xorshift step and keeps its low byte.
    const auto next_byte = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state & 0xff);
    };
    for (std::size_t i = 0; i < image.samples.size(); i += 3) {
        // the sum of four uniform bytes is close to normal: mean 510, deviation 148
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            sum += next_byte();
        }
        // Rescales the sum to mean 128 and deviation 30 in integers. The extreme sums 0 and 1020
        // give 25 and 231.
        const int grey = std::clamp(128 + (sum - 510) * 30 / 148, 0, 255);
        for (int c = 0; c < 3; ++c) {
            image.samples[i + c] = static_cast<std::uint16_t>(grey);
        }
    }
    return image;
}

Image from_picture(const Picture& picture) {
    Image image = blank(picture.width, picture.height, Layout::rgb, 8);
    // The copy replaces the blank samples, size included, so rgb must hold width * height * 3
    // bytes to fit the declared size.
    image.samples.assign(picture.rgb.begin(), picture.rgb.end());
    return image;
}

Image to_16bit(const Image& image) {
    if (image.depth != 8) {
        throw std::invalid_argument("not an 8-bit image");
    }
    Image wide = image;
    wide.depth = 16;
    for (std::uint16_t& sample : wide.samples) {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and full white
        // stays full white.
        sample = static_cast<std::uint16_t>(sample * 257);
    }
    return wide;
}

Image flip_horizontal(const Image& image) {
    return remap(image, image.width, image.height, [&](int x, int y) {
        return std::pair{image.width - 1 - x, y};
    });
}

Image flip_vertical(const Image& image) {
    return remap(image, image.width, image.height, [&](int x, int y) {
        return std::pair{x, image.height - 1 - y};
    });
}

// Rows become columns, so the result swaps width and height.
Image transpose(const Image& image) {
    return remap(image, image.height, image.width, [](int x, int y) { return std::pair{y, x}; });
}

Image rotate(const Image& image, int degrees) {
    switch (degrees) {
        case 90:
            // The top-left pixel stays put in the transpose, then the flip takes it to the top
            // right: a clockwise quarter turn.
            return flip_horizontal(transpose(image));
        case 180:
            return flip_horizontal(flip_vertical(image));
        case 270:
            return flip_vertical(transpose(image));
    }
    // Other angles throw, 0 and 360 included.
    throw std::invalid_argument("rotate by 90, 180 or 270 degrees");
}

}  // namespace imaging_test
