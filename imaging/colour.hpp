// Brings decoded rows to 8-bit RGB: transparency composited onto grey50,
// CMYK converted without a colour profile.
#pragma once

#include <cstdint>

namespace imaging::detail {

// width RGBA pixels with straight alpha, composited onto grey50.
void flatten_row(const std::uint8_t* rgba, int width, std::uint8_t* rgb);

// The same for colour already multiplied by its alpha.
void flatten_premultiplied_row(const std::uint8_t* rgba, int width, std::uint8_t* rgb);

// (255 - C)(255 - K) / 255 per channel: the usual profile-less conversion,
// the one browsers fall back to when a CMYK JPEG carries no profile.
// inverted: the samples are stored as 255 - ink, as Adobe's writers do.
void cmyk_row(const std::uint8_t* cmyk, int width, bool inverted, std::uint8_t* rgb);

}  // namespace imaging::detail
