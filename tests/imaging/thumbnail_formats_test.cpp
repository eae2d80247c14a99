// Every accepted format and pixel layout comes out as upright 8-bit sRGB at
// exactly the requested size.
#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace imaging_test {
namespace {

constexpr int W = 150;
constexpr int H = 100;

using Colours =
    std::array<std::vector<double>, 4>;  // top-left, top-right, bottom-left, bottom-right

const std::array<Rgb, 4> QUADRANTS{Rgb{200, 40, 40}, Rgb{40, 180, 60}, Rgb{50, 60, 190},
                                   Rgb{230, 230, 230}};

Colours as_colours(const std::array<Rgb, 4>& rgb) {
    Colours colours;
    for (std::size_t i = 0; i < 4; ++i) {
        colours[i] = {static_cast<double>(rgb[i][0]), static_cast<double>(rgb[i][1]),
                      static_cast<double>(rgb[i][2])};
    }
    return colours;
}

vips::VImage flat(int width, int height, const std::vector<double>& colour,
                  VipsBandFormat format = VIPS_FORMAT_UCHAR) {
    return (vips::VImage::black(
                width, height,
                vips::VImage::option()->set("bands", static_cast<int>(colour.size()))) +
            colour)
        .cast(format);
}

// Four flat quadrants: sampling their centres tells colour, orientation and
// first frame apart without caring about the filter.
vips::VImage quadrants(int width, int height, const Colours& colours,
                       VipsBandFormat format = VIPS_FORMAT_UCHAR) {
    const int hw = width / 2;
    const int hh = height / 2;
    const vips::VImage top =
        flat(hw, hh, colours[0], format)
            .join(flat(width - hw, hh, colours[1], format), VIPS_DIRECTION_HORIZONTAL);
    const vips::VImage bottom =
        flat(hw, height - hh, colours[2], format)
            .join(flat(width - hw, height - hh, colours[3], format), VIPS_DIRECTION_HORIZONTAL);
    return top.join(bottom, VIPS_DIRECTION_VERTICAL).copy_memory();
}

vips::VImage rgb_quadrants(int width = 300, int height = 200) {
    return quadrants(width, height, as_colours(QUADRANTS));
}

vips::VImage with_interpretation(vips::VImage image, VipsInterpretation interpretation) {
    return image.copy(vips::VImage::option()->set("interpretation", interpretation));
}

void expect_quadrants(const imaging::Rgba& thumbnail, const std::array<Rgb, 4>& expected,
                      int tolerance) {
    ASSERT_EQ(thumbnail.width, W);
    ASSERT_EQ(thumbnail.height, H);
    ASSERT_EQ(thumbnail.pixels.size(), static_cast<std::size_t>(W * H * 4));
    const std::array<std::array<int, 2>, 4> centres{{{37, 25}, {112, 25}, {37, 75}, {112, 75}}};
    for (std::size_t q = 0; q < 4; ++q) {
        const Rgb got = pixel_at(thumbnail, centres[q][0], centres[q][1]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], expected[q][c], tolerance) << "quadrant " << q << " channel " << c;
        }
    }
    for (std::size_t i = 3; i < thumbnail.pixels.size(); i += 4) {
        ASSERT_EQ(thumbnail.pixels[i], 255) << "alpha at byte " << i;
    }
}

Rgb cmyk_to_rgb(const std::vector<double>& cmyk) {
    Rgb rgb;
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<int>((255 - cmyk[c]) * (255 - cmyk[3]) / 255 + 0.5);
    }
    return rgb;
}

struct FormatCase {
    std::string name;
    std::function<std::string()> make;
    std::array<Rgb, 4> expected;
    int tolerance;
};

const Colours CMYK_INKS{
    std::vector<double>{0, 200, 200, 30}, {200, 20, 160, 0}, {180, 150, 0, 40}, {10, 10, 10, 10}};

std::vector<FormatCase> format_cases() {
    const auto animated = [](const std::string& format) {
        return encode(
            animation({rgb_quadrants(),
                       vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3))
                           .cast(VIPS_FORMAT_UCHAR)}),
            format);
    };
    return {
        {"jpeg", [] { return encode(rgb_quadrants(), ".jpg[Q=95]"); }, QUADRANTS, 6},
        {"png", [] { return encode(rgb_quadrants(), ".png"); }, QUADRANTS, 1},
        {"gif_animated_first_frame", [&] { return animated(".gif"); }, QUADRANTS, 4},
        {"webp", [] { return encode(rgb_quadrants(), ".webp[Q=95]"); }, QUADRANTS, 8},
        {"webp_animated_first_frame", [&] { return animated(".webp[lossless]"); }, QUADRANTS, 1},
        {"tiff", [] { return encode(rgb_quadrants(), ".tif"); }, QUADRANTS, 1},
        {"tiff_deflate_16bit",
         [] {
             return encode(
                 with_interpretation(
                     (rgb_quadrants().cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT),
                     VIPS_INTERPRETATION_RGB16),
                 ".tif[compression=deflate]");
         },
         QUADRANTS, 1},
        {"avif", [] { return encode(rgb_quadrants(), ".avif[Q=90]"); }, QUADRANTS, 10},
        {"grey_png",
         [] {
             return encode(with_interpretation(
                               quadrants(300, 200, {std::vector<double>{30}, {90}, {160}, {230}}),
                               VIPS_INTERPRETATION_B_W),
                           ".png");
         },
         {Rgb{30, 30, 30}, Rgb{90, 90, 90}, Rgb{160, 160, 160}, Rgb{230, 230, 230}},
         1},
        {"palette_png",
         [] {
             std::string png = encode(rgb_quadrants(), ".png[palette]");
             EXPECT_EQ(png.at(25), 3) << "expected an indexed-colour PNG";
             return png;
         },
         QUADRANTS, 2},
        {"png_16bit",
         [] {
             std::string png = encode(
                 with_interpretation(
                     (rgb_quadrants().cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT),
                     VIPS_INTERPRETATION_RGB16),
                 ".png");
             EXPECT_EQ(png.at(24), 16) << "expected a 16-bit PNG";
             return png;
         },
         QUADRANTS, 1},
        {"cmyk_jpeg",
         [] {
             return encode(
                 with_interpretation(quadrants(300, 200, CMYK_INKS), VIPS_INTERPRETATION_CMYK),
                 ".jpg[Q=95]");
         },
         {cmyk_to_rgb(CMYK_INKS[0]), cmyk_to_rgb(CMYK_INKS[1]), cmyk_to_rgb(CMYK_INKS[2]),
          cmyk_to_rgb(CMYK_INKS[3])},
         6},
        {"png_alpha_over_grey50",
         [] {
             // transparent, half-transparent red, opaque blue, opaque white
             const Colours rgba{std::vector<double>{10, 250, 10, 0},
                                {255, 0, 0, 128},
                                {50, 60, 190, 255},
                                {230, 230, 230, 255}};
             return encode(with_interpretation(quadrants(300, 200, rgba), VIPS_INTERPRETATION_sRGB),
                           ".png");
         },
         {Rgb{127, 127, 127}, Rgb{191, 63, 63}, Rgb{50, 60, 190}, Rgb{230, 230, 230}},
         1},
        {"grey_alpha_16bit_png",
         [] {
             const Colours grey_alpha{
                 std::vector<double>{0, 0}, {65535, 65535}, {20000, 65535}, {65535, 32768}};
             return encode(with_interpretation(quadrants(300, 200, grey_alpha, VIPS_FORMAT_USHORT),
                                               VIPS_INTERPRETATION_GREY16),
                           ".png");
         },
         {Rgb{127, 127, 127}, Rgb{255, 255, 255}, Rgb{78, 78, 78}, Rgb{191, 191, 191}},
         1},
    };
}

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class Formats : public ::testing::TestWithParam<FormatCase> {
  protected:
    void SetUp() override { imaging::init(); }
};

TEST_P(Formats, DecodesToExpectedColours) {
    std::string bytes;
    try {
        bytes = GetParam().make();
    } catch (const vips::VError&) {
        GTEST_SKIP() << "this libvips cannot write " << GetParam().name;
    }
    expect_quadrants(imaging::make_thumbnail(bytes, W, H), GetParam().expected,
                     GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Thumbnail, Formats, ::testing::ValuesIn(format_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// The stored picture is the upright one undone; applying the tag must give
// the upright quadrants back. 1200 x 800 also takes the JPEG shrink-on-load
// path, whose factor depends on the orientation.
struct OrientationCase {
    int orientation;
    std::function<vips::VImage(const vips::VImage&)> store;
};

void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << "orientation " << c.orientation;
}

class ExifOrientation : public ::testing::TestWithParam<OrientationCase> {
  protected:
    void SetUp() override { imaging::init(); }
};

TEST_P(ExifOrientation, IsAppliedLikeBrowsers) {
    vips::VImage stored = GetParam().store(rgb_quadrants(1200, 800)).copy_memory();
    stored.set("orientation", GetParam().orientation);
    expect_quadrants(imaging::make_thumbnail(encode(stored, ".jpg[Q=95]"), W, H), QUADRANTS, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnail, ExifOrientation,
    ::testing::Values(
        OrientationCase{1, [](const vips::VImage& i) { return i; }},
        OrientationCase{2, [](const vips::VImage& i) { return i.flip(VIPS_DIRECTION_HORIZONTAL); }},
        OrientationCase{3, [](const vips::VImage& i) { return i.rot(VIPS_ANGLE_D180); }},
        OrientationCase{4, [](const vips::VImage& i) { return i.flip(VIPS_DIRECTION_VERTICAL); }},
        // transpose
        OrientationCase{5,
                        [](const vips::VImage& i) {
                            return i.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
                        }},
        OrientationCase{6, [](const vips::VImage& i) { return i.rot(VIPS_ANGLE_D270); }},
        // transverse
        OrientationCase{7,
                        [](const vips::VImage& i) {
                            return i.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);
                        }},
        OrientationCase{8, [](const vips::VImage& i) { return i.rot(VIPS_ANGLE_D90); }}),
    [](const auto& param_info) {
        return "orientation_" + std::to_string(param_info.param.orientation);
    });

// Any source size and aspect ratio fills the target exactly; a flat picture
// stays flat up to the edges, which catches unnormalised or misplaced taps.
struct SizeCase {
    int width;
    int height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.width << " x " << c.height;
}

class SourceSizes : public ::testing::TestWithParam<SizeCase> {
  protected:
    void SetUp() override { imaging::init(); }
};

TEST_P(SourceSizes, FillTargetUniformly) {
    const Rgb colour{90, 160, 210};
    const vips::VImage source = flat(GetParam().width, GetParam().height, {90, 160, 210});
    const imaging::Rgba thumbnail = imaging::make_thumbnail(encode(source, ".png"), W, H);
    ASSERT_EQ(thumbnail.width, W);
    ASSERT_EQ(thumbnail.height, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const Rgb got = pixel_at(thumbnail, x, y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(got[c], colour[c], 1) << "at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Thumbnail, SourceSizes,
                         ::testing::Values(SizeCase{300, 300}, SizeCase{16, 16}, SizeCase{1, 1},
                                           SizeCase{3000, 3}, SizeCase{3, 3000}, SizeCase{300, 50},
                                           SizeCase{151, 99}),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param.width) + "x" +
                                    std::to_string(param_info.param.height);
                         });

TEST(Thumbnail, TargetSizedSourceIsReturnedUnchanged) {
    imaging::init();
    const Picture photo = synthetic_photo(W, H, 7);
    const imaging::Rgba thumbnail = imaging::make_thumbnail(encode(to_image(photo), ".png"), W, H);
    ASSERT_EQ(thumbnail.width, W);
    ASSERT_EQ(thumbnail.height, H);
    for (std::size_t i = 0; i < static_cast<std::size_t>(W * H); ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(thumbnail.pixels[i * 4 + c], photo.rgb[i * 3 + c]) << "pixel " << i;
        }
    }
}

TEST(Thumbnail, RejectsNonPositiveTargetSize) {
    imaging::init();
    const std::string png = encode(rgb_quadrants(), ".png");
    EXPECT_THROW(imaging::make_thumbnail(png, 0, H), std::invalid_argument);
    EXPECT_THROW(imaging::make_thumbnail(png, W, -1), std::invalid_argument);
}

}  // namespace
}  // namespace imaging_test
