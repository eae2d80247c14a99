/*
 * Converts one row at a time from four bytes per pixel to three, in integer arithmetic.
 * Transparent pixels are blended over a mid grey, so no alpha is left in the result.
 */
#include "imaging/colour.hpp"

namespace imaging::detail {
namespace {

constexpr int BACKGROUND_GREY = 127;

// Rounds to nearest: 382 gives 1 and 383 gives 2.
std::uint8_t divide_by_255(int value) {
    return static_cast<std::uint8_t>((value + 127) / 255);
}

}  // namespace

void flatten_row(const std::uint8_t* rgba, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const int alpha = rgba[3];
        for (int c = 0; c < 3; ++c) {
            rgb[c] = divide_by_255(rgba[c] * alpha + BACKGROUND_GREY * (255 - alpha));
        }
    }
}

void flatten_premultiplied_row(const std::uint8_t* rgba, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const int alpha = rgba[3];
        for (int c = 0; c < 3; ++c) {
            const int value = rgba[c] * 255 + BACKGROUND_GREY * (255 - alpha);
            // A colour byte larger than its alpha can exceed the range: 255 with alpha 0 would
            // give 382 and wrap to 126.
            rgb[c] = value >= 255 * 255 ? 255 : divide_by_255(value);
        }
    }
}

void cmyk_row(const std::uint8_t* cmyk, int width, bool inverted, std::uint8_t* rgb) {
    // XOR with 255 equals 255 - v; inverted input already holds that.
    const int flip = inverted ? 0 : 255;
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int white = cmyk[3] ^ flip;  // 255 - K
        for (int c = 0; c < 3; ++c) {
            rgb[c] = divide_by_255((cmyk[c] ^ flip) * white);
        }
    }
}

}  // namespace imaging::detail
