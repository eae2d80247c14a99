#include "imaging/thumbnail.hpp"

#include "imaging/colour.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/orientation.hpp"
#include "imaging/row_reader.hpp"
#include "imaging/source.hpp"
#include "imaging/vips_ptr.hpp"

#include <cstring>
#include <mutex>
#include <thread>

namespace imaging {
namespace {

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("news_reader") != 0) {
            throw std::runtime_error("imaging: libvips failed to start");
        }
        vips_block_untrusted_set(TRUE);
        // Unrelated feeds share nothing: no cached operations or images.
        vips_cache_set_max(0);
        // Decoding runs in the calling thread. Should an operation still
        // evaluate through libvips' pool, it must not add a thread per core
        // to each of many decoding threads.
        vips_concurrency_set(1);
        // Failures reach the user through DecodeError alone. libvips' warnings
        // would add lines, and its error buffer is one for the whole process.
        g_log_set_handler(
            "VIPS",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            ignore_log, nullptr);
        vips_error_freeze();
    });
}

void init_in_background() {
    std::thread([] {
        try {
            init();
        } catch (const std::exception&) {
            // The first decode tries again and reports the failure.
        }
        vips_thread_shutdown();
    }).detach();
}

void thread_shutdown() {
    vips_thread_shutdown();
}

Rgba make_thumbnail(std::string_view bytes, int width, int height) {
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        throw std::invalid_argument("make_thumbnail: bad target size");
    }
    init();
    const detail::Source source = detail::open_source(bytes, width, height);
    const detail::VipsImagePtr image = detail::to_srgb8(source.image.get());

    // Scale as stored, then turn upright: rotating the small result is cheap
    // and gives the same pixels, the kernel being symmetric.
    const bool swap = source.orientation >= 5 && source.orientation <= 8;
    detail::Lanczos3Resampler resampler(image->Xsize, image->Ysize, source.extent_x,
                                        source.extent_y, swap ? height : width,
                                        swap ? width : height);
    const bool has_alpha = image->Bands == 4;
    std::vector<std::uint8_t> flattened(has_alpha ? static_cast<std::size_t>(image->Xsize) * 3 : 0);
    const auto on_row = [&](const std::uint8_t* row) {
        if (has_alpha) {
            detail::flatten_row(row, image->Xsize, flattened.data());
            row = flattened.data();
        }
        resampler.push_row(row);
    };
    if (!detail::read_rows(image.get(), on_row)) {
        throw DecodeError("corrupt or truncated image data");
    }
    const detail::Rgb8 scaled = detail::apply_orientation(resampler.finish(), source.orientation);

    Rgba result{width, height,
                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        std::memcpy(&result.pixels[i * 4], &scaled.pixels[i * 3], 3);
        result.pixels[i * 4 + 3] = 255;
    }
    return result;
}

}  // namespace imaging
