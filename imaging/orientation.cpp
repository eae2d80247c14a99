/*
 * Reads the orientation number out of raw EXIF bytes and rearranges RGB pixels to match it.
 * exif_orientation walks the first TIFF directory, checking offsets against the block's length.
 * decode_png passes its answer on in the Header, and Scaler gives that number to apply_orientation
 * once the picture is scaled. Neither function keeps state between calls.
 */
#include "imaging/orientation.hpp"

#include <array>
#include <cstdint>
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

int exif_orientation(std::string_view exif) {
    using namespace std::string_view_literals;
    if (exif.substr(0, 6) == "Exif\0\0"sv)
        exif.remove_prefix(6);
    if (exif.size() < 8)
        return 1;
    const bool little = exif.substr(0, 2) == "II";
    if (!little && exif.substr(0, 2) != "MM")
        return 1;
    // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into the
    // combined values.
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(exif[at]));
    };
    const auto u16 = [&](std::size_t at) {
        return little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    constexpr std::uint32_t ORIENTATION_TAG = 0x0112;
    constexpr std::uint32_t SHORT_TYPE = 3;
    constexpr std::size_t ENTRY_SIZE = 12;
    const std::size_t directory = u32(4);
    // At least 8 bytes remain here, so size() - 2 cannot wrap; the test leaves room for the
    // two-byte entry count.
    if (u16(2) != 42 || directory > exif.size() - 2)
        return 1;
    const std::size_t entries = u16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * ENTRY_SIZE;
        if (entry + ENTRY_SIZE > exif.size())
            return 1;
        if (u16(entry) == ORIENTATION_TAG) {
            // A SHORT fills the first two bytes of the four-byte value field in either byte order.
            // Read as 32 bits, a big-endian 6 would come out as 0x00060000.
            const std::uint32_t value = u16(entry + 8);
            return u16(entry + 2) == SHORT_TYPE && value >= 1 && value <= 8
                       ? static_cast<int>(value)
                       : 1;
        }
    }
    return 1;
}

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
            // Example: a stored 4 x 2 image with orientation 6 becomes 2 x 4. For shown pixel (0,
            // 0), u and v are 0 and mirror_y makes sy = 2 - 1 - 0 = 1, so the stored bottom-left
            // pixel lands top left.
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
