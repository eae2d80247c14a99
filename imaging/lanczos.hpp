// Separable Lanczos-3 resampling of 8-bit RGB rows streamed top to bottom,
// pixel centres aligned.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging::detail {

struct Rgb8 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3, row-major
};

// Each axis is resampled on its own, so one may shrink while the other grows.
// When shrinking, the kernel widens with the factor so that every source pixel
// contributes; windows are clipped at the edges and their weights normalised.
// Only the horizontally resampled rows are kept, never the source picture.
class Lanczos3Resampler {
  public:
    // in_width x in_height pixels will arrive. extent_x/extent_y is the
    // picture's true size in those pixels: smaller when the last column or row
    // holds only part of a pixel (JPEG shrink-on-load).
    Lanczos3Resampler(int in_width, int in_height, double extent_x, double extent_y, int out_width,
                      int out_height);

    void push_row(const std::uint8_t* rgb);  // in_width * 3 bytes
    Rgb8 finish();                           // after all in_height rows

    struct Kernel {
        std::vector<int> first;             // per output pixel: first input pixel,
        std::vector<int> count;             // how many input pixels,
        std::vector<std::int16_t> weights;  // and their fixed-point weights, taps apart
        int taps = 0;
        bool identity = false;
    };

  private:
    int in_width_;
    int in_height_;
    int out_width_;
    int out_height_;
    Kernel horizontal_;
    Kernel vertical_;
    std::vector<std::int16_t> planes_;  // one input row, a plane per channel
    std::vector<std::uint8_t> rows_;    // out_width x in_height
    int rows_pushed_ = 0;
};

}  // namespace imaging::detail
