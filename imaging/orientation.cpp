#include "imaging/orientation.hpp"

#include <array>
#include <cstring>

namespace imaging::detail {
namespace {

// Where the pixel shown at (x, y) is stored: (u, v) is (x, y), or (y, x) when
// the axes swap, then mirrored on either axis as the tag says.
struct Mapping {
    bool swap;
    bool mirror_x;
    bool mirror_y;
};

constexpr std::array<Mapping, 9> MAPPINGS{{
    {false, false, false},  // unused
    {false, false, false},  // 1: upright
    {false, true, false},   // 2: mirrored
    {false, true, true},    // 3: upside down
    {false, false, true},   // 4: mirrored upside down
    {true, false, false},   // 5: transposed
    {true, false, true},    // 6: shown turned 90 degrees clockwise
    {true, true, true},     // 7: transverse
    {true, true, false},    // 8: shown turned 90 degrees anticlockwise
}};

}  // namespace

Rgb8 apply_orientation(Rgb8 image, int orientation) {
    if (orientation < 2 || orientation > 8) {
        return image;
    }
    const Mapping m = MAPPINGS[orientation];
    const int w = image.width;
    const int h = image.height;
    Rgb8 out{m.swap ? h : w, m.swap ? w : h, std::vector<std::uint8_t>(image.pixels.size())};
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int u = m.swap ? y : x;
            const int v = m.swap ? x : y;
            const int sx = m.mirror_x ? w - 1 - u : u;
            const int sy = m.mirror_y ? h - 1 - v : v;
            std::memcpy(&out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3],
                        &image.pixels[(static_cast<std::size_t>(sy) * w + sx) * 3], 3);
        }
    }
    return out;
}

}  // namespace imaging::detail
