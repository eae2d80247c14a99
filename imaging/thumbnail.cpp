/*
 * Turns encoded image bytes into an opaque RGBA picture of the requested size. make_thumbnail
 * checks its arguments, sniffs the format and lets make_thumbnail_of run the matching decoder,
 * which pushes its output into a Scaler: begin once, then row for each stored row from the top.
 * Scaler removes alpha, feeds the resampler as rows come in, and in finish turns the small result
 * upright. All state lives in that one Scaler, so calls share nothing here.
 */
#include "imaging/thumbnail.hpp"

#include "imaging/colour.hpp"
#include "imaging/decoder.hpp"
#include "imaging/lanczos.hpp"
#include "imaging/orientation.hpp"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace imaging {
namespace detail {

void check_declared_size(long long width, long long height) {
    if (width <= 0 || height <= 0)
        throw DecodeError("corrupt or truncated image data");
    // The sides are tested first, so the product is only formed from two values already within
    // MAX_SIDE.
    if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) {
        throw DecodeError("image too large (" + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels)");
    }
}

namespace {

// Scales the rows as they arrive; only the horizontally scaled rows are kept.
class Scaler final : public RowSink {
  public:
    Scaler(int width, int height) : width_(width), height_(height) {}

    void begin(const Header& header) override {
        header_ = header;
        // Scaled as stored, then turned upright: rotating the small result is
        // cheap and gives the same pixels, the kernel being symmetric.
        const bool swap = header.orientation >= 5 && header.orientation <= 8;
        // For a 100 x 150 target and orientation 6, the resampler produces 150 x 100, and
        // apply_orientation later swaps that to 100 x 150. Without the swap here, finish would
        // copy a picture of the wrong shape.
        resampler_.emplace(header.width, header.height, header.extent_x, header.extent_y,
                           swap ? height_ : width_, swap ? width_ : height_);
        if (header.layout != PixelLayout::rgb)
            flattened_.resize(static_cast<std::size_t>(header.width) * 3);
    }

    void row(const std::uint8_t* pixels) override {
        if (header_.layout == PixelLayout::rgba) {
            flatten_row(pixels, header_.width, flattened_.data());
            pixels = flattened_.data();
        } else if (header_.layout == PixelLayout::rgba_premultiplied) {
            flatten_premultiplied_row(pixels, header_.width, flattened_.data());
            pixels = flattened_.data();
        }
        resampler_->push_row(pixels);
        ++rows_;
    }

    Rgba finish() {
        // Catches a decoder that returned without calling begin or delivered a different number of
        // rows than it announced, such as 90 of 100.
        if (!resampler_ || rows_ != header_.height)
            throw DecodeError("corrupt or truncated image data");
        const Rgb8 scaled = apply_orientation(resampler_->finish(), header_.orientation);
        Rgba result{width_, height_,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_ * 4)};
        for (std::size_t i = 0, n = static_cast<std::size_t>(width_) * height_; i < n; ++i) {
            std::memcpy(&result.pixels[i * 4], &scaled.pixels[i * 3], 3);
            // Transparency was already flattened away in row, so the result is fully opaque.
            result.pixels[i * 4 + 3] = 255;
        }
        return result;
    }

  private:
    int width_;
    int height_;
    Header header_;
    std::optional<Lanczos3Resampler> resampler_;
    std::vector<std::uint8_t> flattened_;
    int rows_ = 0;
};

}  // namespace

// A decoder reports failure by throwing, which skips finish. Only the JPEG decoder is also told
// the target size.
Rgba make_thumbnail_of(Format format, std::string_view bytes, int width, int height) {
    Scaler scaler(width, height);
    switch (format) {
        case Format::jpeg:
            decode_jpeg(bytes, width, height, scaler);
            break;
        case Format::png:
            decode_png(bytes, scaler);
            break;
        case Format::gif:
            decode_gif(bytes, scaler);
            break;
        case Format::webp:
            decode_webp(bytes, scaler);
            break;
        case Format::tiff:
            decode_tiff(bytes, scaler);
            break;
        case Format::heif:
            decode_heif(bytes, scaler);
            break;
    }
    return scaler.finish();
}

}  // namespace detail

// Nothing needs preparing here, but the function must exist: module_entry.cpp puts its address in
// the ModuleApi table, and the loading side calls it through that table.
void init() {}

void init_in_background() {}

Rgba make_thumbnail(std::string_view bytes, int width, int height) {
    // A bad target is the caller's mistake, hence invalid_argument; bad data gives DecodeError.
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE)
        throw std::invalid_argument("make_thumbnail: bad target size");
    if (bytes.empty())
        throw DecodeError("empty image data");
    if (bytes.size() > MAX_IMAGE_BYTES)
        throw DecodeError("image data too large (" + std::to_string(bytes.size()) + " bytes)");
    return detail::make_thumbnail_of(detail::sniff_format(bytes), bytes, width, height);
}

}  // namespace imaging
