// Any bytes through the thumbnailer: a thumbnail of exactly the asked size or
// a DecodeError, nothing else, within the fuzzer's time and memory limits.
// fuzz-sources: imaging/thumbnail.cpp imaging/source.cpp imaging/colour.cpp
// fuzz-sources: imaging/row_reader.cpp imaging/lanczos.cpp imaging/orientation.cpp
// fuzz-packages: vips
// fuzz-seeds: tests/imaging/fuzz_seeds tests/imaging/fixtures
#include "imaging/thumbnail.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    imaging::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int WIDTH = 150;
    constexpr int HEIGHT = 100;
    try {
        const imaging::Rgba thumbnail = imaging::make_thumbnail(
            std::string_view(reinterpret_cast<const char*>(data), size), WIDTH, HEIGHT);
        if (thumbnail.width != WIDTH || thumbnail.height != HEIGHT ||
            thumbnail.pixels.size() != static_cast<std::size_t>(WIDTH) * HEIGHT * 4) {
            std::fprintf(stderr, "thumbnail of %d x %d\n", thumbnail.width, thumbnail.height);
            std::abort();
        }
    } catch (const imaging::DecodeError&) {
    }
    return 0;
}
