// What the imaging fuzz targets check: any bytes give a thumbnail of exactly
// the asked size or a DecodeError, nothing else, within the fuzzer's time and
// memory limits.
#pragma once

#include "imaging/decoder.hpp"
#include "imaging/thumbnail.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline constexpr int WIDTH = 150;
inline constexpr int HEIGHT = 100;

// make(bytes, WIDTH, HEIGHT) is make_thumbnail or one decoder's path to it.
template <typename Make>
int thumbnail_or_refusal(Make&& make, const std::uint8_t* data, std::size_t size) {
    try {
        const imaging::Rgba thumbnail =
            make(std::string_view(reinterpret_cast<const char*>(data), size), WIDTH, HEIGHT);
        if (thumbnail.width != WIDTH || thumbnail.height != HEIGHT ||
            thumbnail.pixels.size() != static_cast<std::size_t>(WIDTH) * HEIGHT * 4) {
            std::fprintf(stderr, "thumbnail of %d x %d\n", thumbnail.width, thumbnail.height);
            std::abort();
        }
    } catch (const imaging::DecodeError&) {
    }
    return 0;
}

// The same through one decoder, as if the bytes had been sniffed as `format`.
inline int thumbnail_or_refusal(imaging::detail::Format format, const std::uint8_t* data,
                                std::size_t size) {
    return thumbnail_or_refusal(
        [format](std::string_view bytes, int width, int height) {
            return imaging::detail::make_thumbnail_of(format, bytes, width, height);
        },
        data, size);
}

}  // namespace fuzz
