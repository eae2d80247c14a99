/*
 * Resizes an RGB picture with a Lanczos-3 filter, first across and then down. The constructor
 * prepares a table of fixed-point weights for each axis. push_row() takes the input rows in order,
 * resamples each across at once and stores the result in rows_. finish() comes after the last row
 * and blends the stored rows down the picture; it may move rows_ out, so it is called once. An
 * axis that keeps its size skips its pass.
 */
#include "imaging/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace imaging::detail {
namespace {

constexpr int CHANNELS = 3;
constexpr double RADIUS = 3.0;
// 16-bit weights with 14 fractional bits: products of 16-bit samples and
// weights vectorise well (the wide kernels of a large reduction dominate the
// cost), and rounding stays well under one level once each kernel is made to
// sum exactly to one.
constexpr int PRECISION_BITS = 14;
constexpr std::int32_t ONE = 1 << PRECISION_BITS;
// Sums start from this half level so that the shift in to_byte rounds to nearest: 100.5 levels is
// 1646592, adding 8192 gives 1654784, and the shift yields 101.
constexpr std::int32_t HALF = 1 << (PRECISION_BITS - 1);

double sinc(double x) {
    // The limit at zero; the formula below would divide zero by zero.
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    return std::abs(x) < RADIUS ? sinc(x) * sinc(x / RADIUS) : 0.0;
}

Lanczos3Resampler::Kernel make_kernel(int in_size, double extent, int out_size) {
    Lanczos3Resampler::Kernel kernel;
    // Equal sizes are not enough: 100 input pixels with an extent of 99.5 still need resampling to
    // fill 100. An identity kernel leaves its tables empty, so callers must test the flag before
    // indexing them.
    kernel.identity = in_size == out_size && extent == in_size;
    if (kernel.identity) {
        return kernel;
    }
    // Input pixels per output pixel. Going from 1000 to 100 gives a scale of 10, a support of 30
    // and 61 taps; when enlarging, the support stays at 3.
    const double scale = extent / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = RADIUS * filter_scale;
    kernel.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    kernel.first.resize(out_size);
    kernel.count.resize(out_size);
    kernel.weights.assign(static_cast<std::size_t>(out_size) * kernel.taps, 0);
    std::vector<double> w(kernel.taps);
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        // The window is cut at the picture's edges: with scale 10, output pixel 0 has its centre
        // at 5 and would span -25 to 35, so it uses inputs 0 to 34.
        const int lo = std::max(static_cast<int>(std::floor(centre - support + 0.5)), 0);
        const int hi = std::min(static_cast<int>(std::floor(centre + support + 0.5)), in_size);
        // At least one tap, so there is a weight to correct below, and at most `taps`, so the
        // weights stay inside this pixel's slot.
        const int count = std::clamp(hi - lo, 1, kernel.taps);
        double total = 0.0;
        for (int k = 0; k < count; ++k) {
            w[k] = lanczos3((lo + k - centre + 0.5) / filter_scale);
            total += w[k];
        }
        std::int16_t* fixed = &kernel.weights[static_cast<std::size_t>(i) * kernel.taps];
        // Rounded weights can miss ONE: three equal thirds become 5461 each, 16383 together, and
        // the missing 1 goes to the largest.
        std::int32_t sum = 0;
        int largest = 0;
        for (int k = 0; k < count; ++k) {
            // Should the weights cancel out to zero, the first tap takes everything instead of
            // dividing by zero.
            const double normalised = total != 0.0 ? w[k] / total : (k == 0 ? 1.0 : 0.0);
            fixed[k] = static_cast<std::int16_t>(std::lround(normalised * ONE));
            sum += fixed[k];
            largest = fixed[k] > fixed[largest] ? k : largest;
        }
        // A flat picture must stay flat: the rounding error goes to the tap
        // that matters most.
        fixed[largest] = static_cast<std::int16_t>(fixed[largest] + ONE - sum);
        // Keeps the start on a real pixel even when the window begins past the last one.
        kernel.first[i] = std::min(lo, in_size - 1);
        kernel.count[i] = count;
    }
    return kernel;
}

std::uint8_t to_byte(std::int32_t sum) {
    // The filter has negative lobes, so sums near sharp edges can fall below 0 or rise above 255;
    // clamping keeps them from wrapping around.
    return static_cast<std::uint8_t>(std::clamp(sum >> PRECISION_BITS, 0, 255));
}

}  // namespace

Lanczos3Resampler::Lanczos3Resampler(int in_width, int in_height, double extent_x, double extent_y,
                                     int out_width, int out_height)
    : in_width_(in_width),
      in_height_(in_height),
      out_width_(out_width),
      out_height_(out_height),
      horizontal_(make_kernel(in_width, extent_x, out_width)),
      vertical_(make_kernel(in_height, extent_y, out_height)),
      planes_(static_cast<std::size_t>(in_width) * CHANNELS),
      rows_(static_cast<std::size_t>(out_width) * in_height * CHANNELS) {
    if (in_width <= 0 || in_height <= 0 || out_width <= 0 || out_height <= 0) {
        throw std::invalid_argument("Lanczos3Resampler: empty image");
    }
}

void Lanczos3Resampler::push_row(const std::uint8_t* rgb) {
    // rows_ has room for exactly in_height rows, so the caller must not push more.
    std::uint8_t* dst = &rows_[static_cast<std::size_t>(rows_pushed_++) * out_width_ * CHANNELS];
    if (horizontal_.identity) {
        std::memcpy(dst, rgb, static_cast<std::size_t>(out_width_) * CHANNELS);
        return;
    }
    // Planar, so that each output sample is one contiguous dot product.
    std::int16_t* planes[CHANNELS] = {planes_.data(), planes_.data() + in_width_,
                                      planes_.data() + 2 * in_width_};
    for (int x = 0; x < in_width_; ++x) {
        for (int c = 0; c < CHANNELS; ++c) {
            planes[c][x] = rgb[x * CHANNELS + c];
        }
    }
    for (int x = 0; x < out_width_; ++x) {
        const std::int16_t* w =
            &horizontal_.weights[static_cast<std::size_t>(x) * horizontal_.taps];
        const int first = horizontal_.first[x];
        const int count = horizontal_.count[x];
        for (int c = 0; c < CHANNELS; ++c) {
            const std::int16_t* src = planes[c] + first;
            // 32 bits are ample: the weights total 16384, which at 255 a sample makes about 4.2
            // million.
            std::int32_t sum = HALF;
            for (int k = 0; k < count; ++k) {
                sum += w[k] * src[k];
            }
            dst[x * CHANNELS + c] = to_byte(sum);
        }
    }
}

Rgb8 Lanczos3Resampler::finish() {
    if (rows_pushed_ != in_height_) {
        throw std::logic_error("Lanczos3Resampler: rows missing");
    }
    const std::size_t stride = static_cast<std::size_t>(out_width_) * CHANNELS;
    // The stored rows already have the final height, so they are handed over without a copy.
    if (vertical_.identity) {
        return {out_width_, out_height_, std::move(rows_)};
    }
    Rgb8 out{out_width_, out_height_, std::vector<std::uint8_t>(stride * out_height_)};
    std::vector<std::int32_t> sum(stride);
    for (int y = 0; y < out_height_; ++y) {
        std::fill(sum.begin(), sum.end(), HALF);
        const std::int16_t* w = &vertical_.weights[static_cast<std::size_t>(y) * vertical_.taps];
        // Adds one whole stored row at a time, so memory is read in order rather than column by
        // column.
        for (int k = 0; k < vertical_.count[y]; ++k) {
            const std::uint8_t* src = &rows_[(vertical_.first[y] + k) * stride];
            const std::int16_t weight = w[k];
            for (std::size_t i = 0; i < stride; ++i) {
                sum[i] += weight * src[i];
            }
        }
        std::uint8_t* dst = &out.pixels[y * stride];
        for (std::size_t i = 0; i < stride; ++i) {
            dst[i] = to_byte(sum[i]);
        }
    }
    return out;
}

}  // namespace imaging::detail
