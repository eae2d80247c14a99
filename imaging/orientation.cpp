#include "imaging/orientation.hpp"

#include <cstring>

namespace imaging::detail {

Rgb8 apply_orientation(Rgb8 image, int orientation) {
    if (orientation < 2 || orientation > 8) {
        return image;
    }
    const int w = image.width;
    const int h = image.height;
    const bool swap = orientation >= 5;
    Rgb8 out{swap ? h : w, swap ? w : h, std::vector<std::uint8_t>(image.pixels.size())};
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The stored pixel shown at (x, y); the tags' meanings follow EXIF.
            int sx = x;
            int sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;                      // mirrored
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;      // upside down
            case 4: sy = h - 1 - y; break;                      // mirrored upside down
            case 5: sx = y; sy = x; break;                      // transposed
            case 6: sx = y; sy = h - 1 - x; break;              // turned 90 degrees clockwise to show
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;      // transverse
            case 8: sx = w - 1 - y; sy = x; break;              // turned 90 degrees anticlockwise to show
            default: break;
            }
            std::memcpy(&out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3],
                        &image.pixels[(static_cast<std::size_t>(sy) * w + sx) * 3], 3);
        }
    }
    return out;
}

}  // namespace imaging::detail
