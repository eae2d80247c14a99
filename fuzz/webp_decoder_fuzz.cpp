// Any bytes through the WEBP decoder, as if sniffed as WEBP.
// fuzz-sources: imaging/thumbnail.cpp imaging/format.cpp imaging/jpeg_decoder.cpp
// fuzz-sources: imaging/png_decoder.cpp imaging/gif_decoder.cpp imaging/webp_decoder.cpp
// fuzz-sources: imaging/tiff_decoder.cpp imaging/heif_decoder.cpp imaging/colour.cpp
// fuzz-sources: imaging/lanczos.cpp imaging/orientation.cpp platform/module.cpp
// fuzz-packages: libjpeg libpng libgif libwebp libwebpdemux libtiff-4 libheif
// fuzz-seeds: tests/imaging/fuzz_seeds tests/imaging/fixtures
#include "fuzz/thumbnail_or_refusal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::thumbnail_or_refusal(imaging::detail::Format::webp, data, size);
}
