// Decode image bytes in memory and scale to an exact size (Lanczos-3).
// No toolkit code; thread-safe with one decode per thread.
#pragma once

#include "imaging/decode_error.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace imaging {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4, row-major
};

// Makes the decoders ready; idempotent and safe from any thread. The reader's
// loaded form loads the imaging module here (see loaded_imaging.cpp); a
// call while another thread is loading it waits until it is ready.
void init();

// init() on a thread of its own, so that the window does not wait for it;
// make_thumbnail waits until it is ready.
void init_in_background();

// Decode the first frame of a raster image and scale it to exactly
// width x height. Throws DecodeError when the data cannot be decoded.
Rgba make_thumbnail(std::string_view bytes, int width, int height);

}  // namespace imaging
