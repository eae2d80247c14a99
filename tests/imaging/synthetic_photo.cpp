/*
 * Builds a picture in two stages. First a seeded generator draws the whole scene: corner colours,
 * blobs, rectangles and lines. Then each pixel is computed on its own by layering these in that
 * order over a gradient and adding grain from a position hash. The scene depends on the order of
 * the draws, so an added, removed or moved draw changes everything drawn after it and every
 * reference made from the picture.
 */
#include "synthetic_photo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace imaging_test {
namespace {

using Colour = std::array<int, 3>;

// Xorshift generator on 32 bits. Unsigned arithmetic wraps the same way everywhere, which keeps
// the sequence portable.
class Random {
  public:
    // Seed 0 starts at state 1; without the addition it would start at 0, a state xorshift never
    // leaves.
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}

    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1; n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    // Braced initialisers are evaluated left to right, so the three draws have a fixed order.
    // Plain function arguments would not guarantee that.
    Colour colour() { return {below(256), below(256), below(256)}; }

  private:
    std::uint32_t state_;
};

// Stateless noise: the value depends only on position, channel and seed, so grain does not consume
// draws from Random or depend on the loop order.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t seed) {
    std::uint32_t h = x * 374761393u + y * 668265263u + c * 2246822519u + seed * 3266489917u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

struct Blob {
    long long cx, cy, r2;
    Colour colour;
};

// x1 and y1 are exclusive, so a rectangle covers x0 to x1 - 1.
struct Rect {
    int x0, y0, x1, y1;
    Colour colour;
    bool textured;
};

// A point and a direction. Nothing tests for end points, so the line runs across the whole
// picture.
struct Line {
    long long x0, y0, dx, dy, reach;  // |cross| <= reach is on the line
    Colour colour;
};

}  // namespace

Picture synthetic_photo(int width, int height, std::uint32_t seed) {
    Random random(seed);
    // Positions are drawn in per-mille of the size so the scene scales.
    const auto px = [&](int permille) { return static_cast<long long>(width) * permille / 1000; };
    const auto py = [&](int permille) { return static_cast<long long>(height) * permille / 1000; };

    const std::array<Colour, 4> corners{random.colour(), random.colour(), random.colour(),
                                        random.colour()};
    std::vector<Blob> blobs;
    for (int i = 0; i < 6; ++i) {
        // The added 1 keeps the radius above zero, as its square is a divisor later. At 640 x 480
        // the radius runs from 49 to 192.
        const long long r = std::min(width, height) * (100 + random.below(300)) / 1000 + 1;
        blobs.push_back({px(random.below(1000)), py(random.below(1000)), r * r, random.colour()});
    }
    std::vector<Rect> rects;
    for (int i = 0; i < 5; ++i) {
        const int x0 = static_cast<int>(px(random.below(900)));
        const int y0 = static_cast<int>(py(random.below(900)));
        // Sides are 5% to just under 25% of the picture and may run past its edge, which the pixel
        // loop tolerates. The first two rectangles are textured.
        rects.push_back({x0, y0, x0 + static_cast<int>(px(50 + random.below(200))),
                         y0 + static_cast<int>(py(50 + random.below(200))), random.colour(),
                         i < 2});
    }
    std::vector<Line> lines;
    const int thickness = std::max(1, width / 400);
    for (int i = 0; i < 4; ++i) {
        const long long x0 = px(random.below(1000)), y0 = py(random.below(1000));
        const long long dx = px(random.below(1000)) - x0, dy = py(random.below(1000)) - y0;
        // sqrt of an integer is exact enough and correctly rounded everywhere
        const auto length =
            static_cast<long long>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        // The cross product equals distance times length, so the half thickness is scaled by the
        // length as well. Length 500 and thickness 1 give 251, about half a pixel to each side.
        lines.push_back({x0, y0, dx, dy, length * thickness / 2 + 1, random.colour()});
    }
    // Checker cells are 6 pixels wide at width 640 and never below 2, so x / cell cannot divide by
    // zero.
    const int cell = std::max(2, width / 100);

    Picture picture{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const long long area = static_cast<long long>(width) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour v;
            for (int c = 0; c < 3; ++c) {
                // Bilinear blend of the corners. The four weights add up to area, so pixel (0, 0)
                // gets exactly corners[0]. The 64-bit factors keep the products from overflowing
                // int.
                v[c] = static_cast<int>(
                    (corners[0][c] * (width - x) * static_cast<long long>(height - y) +
                     corners[1][c] * x * static_cast<long long>(height - y) +
                     corners[2][c] * (width - x) * static_cast<long long>(y) +
                     corners[3][c] * x * static_cast<long long>(y)) /
                    area);
            }
            for (const Blob& blob : blobs) {
                const long long d2 = (x - blob.cx) * (x - blob.cx) + (y - blob.cy) * (y - blob.cy);
                if (d2 < blob.r2) {
                    // The weight is 192 at the centre and 0 at the rim. At half the squared radius
                    // it is 96, which moves the colour 3/8 of the way to the blob's.
                    const long long weight =
                        (blob.r2 - d2) * 192 / blob.r2;  // soft falloff, at most 3/4
                    for (int c = 0; c < 3; ++c) {
                        v[c] += static_cast<int>((blob.colour[c] - v[c]) * weight / 256);
                    }
                }
            }
            // Later rectangles paint over earlier ones, and lines over both.
            for (const Rect& rect : rects) {
                if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1) {
                    // Cells alternate in both directions: with cell 6, pixel (0, 0) is dark and
                    // (6, 0) is not.
                    const bool dark = rect.textured && ((x / cell + y / cell) % 2 == 0);
                    for (int c = 0; c < 3; ++c) {
                        v[c] = dark ? rect.colour[c] / 3 : rect.colour[c];
                    }
                }
            }
            for (const Line& line : lines) {
                const long long cross = (x - line.x0) * line.dy - (y - line.y0) * line.dx;
                if (std::llabs(cross) <= line.reach) {
                    v = line.colour;
                }
            }
            std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Grain as a camera leaves it: mostly brightness, little colour.
            const int luma = static_cast<int>(hash(x, y, 3, seed) % 13) - 6;
            for (int c = 0; c < 3; ++c) {
                // Chroma adds -2 to 2 per channel and luma -6 to 6 to all three, so grain shifts a
                // sample by at most 8. Luma hashes channel 3 to stay apart from the chroma values.
                const int chroma = static_cast<int>(hash(x, y, c, seed) % 5) - 2;
                out[c] = static_cast<std::uint8_t>(std::clamp(v[c] + luma + chroma, 0, 255));
            }
        }
    }
    return picture;
}

}  // namespace imaging_test
