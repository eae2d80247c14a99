// Pulls the pixels of a lazy libvips image top to bottom in the calling
// thread, a strip at a time.
#pragma once

#include "imaging/vips_ptr.hpp"

#include <cstdint>
#include <functional>

namespace imaging::detail {

// Calls on_row for every row of an 8-bit image, in order. Decoding runs
// here rather than on libvips' worker threads, so a decode costs one thread
// however many run at once. Returns false when the data turns out bad.
bool read_rows(VipsImage* image, const std::function<void(const std::uint8_t*)>& on_row);

}  // namespace imaging::detail
