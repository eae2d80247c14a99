/*
 * Reads colours out of RGBA thumbnails, measures how far two of them differ, and locates the
 * fixture files. Pixels are taken as four interleaved bytes, row by row, and alpha is left out of
 * both the colours and the comparison.
 */
#include "support.hpp"

#include <cmath>
#include <cstdlib>

namespace imaging_test {

// Does no bounds check of its own: x and y must lie inside the image.
Rgb pixel_at(const imaging::Rgba& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// Images of different size score 0, the worst result, instead of failing.
double psnr(const imaging::Rgba& a, const imaging::Rgba& b) {
    if (a.width != b.width || a.height != b.height) {
        return 0.0;
    }
    double squared = 0.0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (i % 4 != 3) {
            const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
            squared += d * d;
            ++samples;
        }
    }
    // Identical images would divide by zero below, so they get a fixed high score. For comparison,
    // an error of 1 in every colour sample gives about 48.1 dB.
    if (squared == 0.0) {
        return 99.0;
    }
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squared);
}

std::filesystem::path fixture_dir() {
    // ctest sets the variable; the built-in path serves runs by hand
    const char* root = std::getenv("NR_SOURCE_DIR");
    return std::filesystem::path(root ? root : NR_DEFAULT_SOURCE_DIR) / "tests" / "imaging" /
           "fixtures";
}

}  // namespace imaging_test
