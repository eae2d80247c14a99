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

// Starts libvips; idempotent and safe from any thread. A call while another
// thread is starting it waits until libvips is ready.
void init();

// Starts libvips on a thread of its own, so that the window does not wait
// for it; make_thumbnail waits until it is ready.
void init_in_background();

// The reader's loaded imaging only. libvips loads all its modules as it
// starts, and with them ImageMagick, poppler, OpenSlide and libjxl, although
// none reads a format we accept. This keeps them out of the process; the
// HEIF module is loaded for the first picture that may be HEIF or AVIF. Call
// it before the process starts any other thread: it sets the environment.
void keep_unused_modules_out();

// Call at the end of every thread that decoded.
void thread_shutdown();

// Decode the first frame of a raster image and scale it to exactly
// width x height. Throws DecodeError when the data cannot be decoded.
Rgba make_thumbnail(std::string_view bytes, int width, int height);

}  // namespace imaging
