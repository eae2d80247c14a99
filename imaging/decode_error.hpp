// The decoder's one error and its limits on untrusted image data, shared by
// the front header and the stages behind it.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace imaging {

// Limits applied to untrusted image data.
inline constexpr std::size_t MAX_IMAGE_BYTES = 32u << 20;
inline constexpr long long MAX_PIXELS = 50'000'000;
inline constexpr int MAX_SIDE = 30'000;

class DecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace imaging
