// Deterministic photograph-like pictures for tests and benchmarks: smooth
// gradients, soft blobs, hard edges, fine texture and sensor-like noise.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3, row-major
};

// Integer arithmetic only: the same arguments give the same pixels on every
// machine, so reference thumbnails made once stay valid. The layout is
// relative to the size, so one seed at several sizes shows the same scene.
Picture synthetic_photo(int width, int height, std::uint32_t seed);

}  // namespace imaging_test
