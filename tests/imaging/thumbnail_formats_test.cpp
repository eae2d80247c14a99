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

// Width and height differ so that swapped axes show up as a wrong size.
constexpr int W = 150;
constexpr int H = 100;

using Colours = std::array<std::vector<int>, 4>;  // top-left, top-right, bottom-left, bottom-right

// Four clearly different colours, so any flip, rotation or transpose puts a wrong colour in at
// least one quadrant.
const std::array<Rgb, 4> QUADRANTS{Rgb{200, 40, 40}, Rgb{40, 180, 60}, Rgb{50, 60, 190},
                                   Rgb{230, 230, 230}};

// Converts to the per-channel vectors that quadrants() takes.
Colours as_colours(const std::array<Rgb, 4>& rgb) {
    Colours colours;
    for (std::size_t i = 0; i < 4; ++i) {
        colours[i] = {rgb[i][0], rgb[i][1], rgb[i][2]};
    }
    return colours;
}

// Four flat quadrants: sampling their centres tells colour, orientation and
// first frame apart without caring about the filter.
Image rgb_quadrants(int width = 300, int height = 200) {
    return quadrants(width, height, Layout::rgb, as_colours(QUADRANTS));
}

// Checks the size first, then one pixel per quadrant, then alpha everywhere. The ASSERT macros
// return from this function only, so a caller carries on after a failure.
void expect_quadrants(const imaging::Rgba& thumbnail, const std::array<Rgb, 4>& expected,
                      int tolerance) {
    // Size and byte count must hold before pixel_at is used, as it does not check its coordinates.
    ASSERT_EQ(thumbnail.width, W);
    ASSERT_EQ(thumbnail.height, H);
    ASSERT_EQ(thumbnail.pixels.size(), static_cast<std::size_t>(W * H * 4));
    // Quarter points of 150 x 100, far enough from the quadrant edges that resampling blur does
    // not reach them.
    const std::array<std::array<int, 2>, 4> centres{{{37, 25}, {112, 25}, {37, 75}, {112, 75}}};
    for (std::size_t q = 0; q < 4; ++q) {
        const Rgb got = pixel_at(thumbnail, centres[q][0], centres[q][1]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], expected[q][c], tolerance) << "quadrant " << q << " channel " << c;
        }
    }
    // Alpha is every fourth byte, starting at index 3. Thumbnails must be fully opaque, even from
    // transparent sources.
    for (std::size_t i = 3; i < thumbnail.pixels.size(); i += 4) {
        ASSERT_EQ(thumbnail.pixels[i], 255) << "alpha at byte " << i;
    }
}

// Plain ink arithmetic without a colour profile: each ink and black scale the light down in turn.
// Inks {0, 200, 200, 30} give 255 * 225 / 255 = 225 for red and 55 * 225 / 255, rounded to 49, for
// green and blue.
Rgb cmyk_to_rgb(const std::vector<int>& cmyk) {
    Rgb rgb;
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<int>((255 - cmyk[c]) * (255 - cmyk[3]) / 255.0 + 0.5);
    }
    return rgb;
}

// expected holds the quadrant colours after decoding, and tolerance is the allowed difference per
// channel: small for lossless formats, larger for lossy ones.
struct FormatCase {
    std::string name;
    std::function<std::string()> make;
    std::array<Rgb, 4> expected;
    int tolerance;
};

const Colours CMYK_INKS{
    std::vector<int>{0, 200, 200, 30}, {200, 20, 160, 0}, {180, 150, 0, 40}, {10, 10, 10, 10}};
// Computed from CMYK_INKS during start-up, so it must stay below it: objects in one source file
// are initialised in order of definition.
const std::array<Rgb, 4> CMYK_AS_RGB{cmyk_to_rgb(CMYK_INKS[0]), cmyk_to_rgb(CMYK_INKS[1]),
                                     cmyk_to_rgb(CMYK_INKS[2]), cmyk_to_rgb(CMYK_INKS[3])};

// transparent, half-transparent red, opaque blue, opaque white
const Colours RGBA_QUADRANTS{
    std::vector<int>{10, 250, 10, 0}, {255, 0, 0, 128}, {50, 60, 190, 255}, {230, 230, 230, 255}};
// The first two quadrants are blended over grey 127. Red at alpha 128 gives 128 + 127 * 127 / 255,
// about 191, for red and 63 for green and blue; full transparency leaves 127.
const std::array<Rgb, 4> RGBA_OVER_GREY50{Rgb{127, 127, 127}, Rgb{191, 63, 63}, Rgb{50, 60, 190},
                                          Rgb{230, 230, 230}};

// Each case names an encoder call, the colours expected back and a tolerance. Cases that ask for a
// special encoding also check that the encoder produced it, since a plain file would pass the
// colour check without exercising the intended path.
std::vector<FormatCase> format_cases() {
    // The second frame is black, so a decoder that picks or blends the wrong frame misses the
    // expected colours. The lambdas capture this vector by value, as they run after this function
    // has returned.
    const std::vector<Image> first_frame_then_black{rgb_quadrants(),
                                                    flat(300, 200, Layout::rgb, {0, 0, 0})};
    return {
        {"jpeg", [] { return encode_jpeg(rgb_quadrants(), {.quality = 95}); }, QUADRANTS, 6},
        {"jpeg_progressive",
         [] {
             std::string jpeg = encode_jpeg(rgb_quadrants(), {.quality = 95, .progressive = true});
             // FF C2 is the marker that opens a progressive frame. Compressed JPEG data puts a 00
             // after each FF byte, so the pair does not turn up there by chance.
             EXPECT_NE(jpeg.find("\xff\xc2"), std::string::npos) << "expected a progressive frame";
             return jpeg;
         },
         QUADRANTS, 6},
        {"png", [] { return encode_png(rgb_quadrants()); }, QUADRANTS, 1},
        {"png_interlaced",
         [] {
             std::string png = encode_png(rgb_quadrants(), {.interlaced = true});
             // In a PNG, 8 signature bytes, 8 bytes of chunk length and type, and 8 of width and
             // height come first. Byte 24 is then the bit depth, 25 the colour type and 28 the
             // interlace method, where 1 means Adam7.
             EXPECT_EQ(png.at(28), 1) << "expected an Adam7-interlaced PNG";
             return png;
         },
         QUADRANTS, 1},
        {"gif_animated_first_frame", [=] { return encode_gif(first_frame_then_black); }, QUADRANTS,
         4},
        // The frame's offset clips it to the screen rather than enlarging it:
        // its left half shows on the screen's right, the rest is transparent.
        {"gif_frame_offset_clipped_to_screen",
         [] { return encode_gif({rgb_quadrants()}, {.screen_width = 300, .left = 150}); },
         {Rgb{127, 127, 127}, QUADRANTS[0], Rgb{127, 127, 127}, QUADRANTS[2]},
         4},
        {"webp", [] { return encode_webp(rgb_quadrants(), {.quality = 95}); }, QUADRANTS, 8},
        {"webp_lossy_alpha_over_grey50",
         [] {
             std::string webp =
                 encode_webp(quadrants(300, 200, Layout::rgba, RGBA_QUADRANTS), {.quality = 95});
             // The trailing space counts: lossy colour data is tagged "VP8 " and lossless data
             // "VP8L". Lossy WebP keeps its alpha in a separate ALPH chunk, checked next.
             EXPECT_NE(webp.find("VP8 "), std::string::npos) << "expected lossy colour";
             EXPECT_NE(webp.find("ALPH"), std::string::npos) << "expected an alpha chunk";
             return webp;
         },
         RGBA_OVER_GREY50, 8},
        {"webp_animated_first_frame",
         [=] { return encode_animated_webp(first_frame_then_black, {.lossless = true}); },
         QUADRANTS, 1},
        {"tiff", [] { return encode_tiff(rgb_quadrants()); }, QUADRANTS, 1},
        {"tiff_deflate_16bit",
         [] { return encode_tiff(to_16bit(rgb_quadrants()), {.deflate = true}); }, QUADRANTS, 1},
        {"tiff_cmyk", [] { return encode_tiff(quadrants(300, 200, Layout::cmyk, CMYK_INKS)); },
         CMYK_AS_RGB, 1},
        {"avif", [] { return encode_avif(rgb_quadrants(), 90); }, QUADRANTS, 10},
        {"grey_png",
         [] {
             // One sample per quadrant, expected back as three equal channels.
             return encode_png(quadrants(300, 200, Layout::grey, {{{30}, {90}, {160}, {230}}}));
         },
         {Rgb{30, 30, 30}, Rgb{90, 90, 90}, Rgb{160, 160, 160}, Rgb{230, 230, 230}},
         1},
        {"palette_png",
         [] {
             std::string png = encode_png(rgb_quadrants(), {.palette = true});
             // Colour type 3 means palette indices.
             EXPECT_EQ(png.at(25), 3) << "expected an indexed-colour PNG";
             return png;
         },
         QUADRANTS, 2},
        {"palette_png_trns_over_grey50",
         [] {
             std::string png =
                 encode_png(quadrants(300, 200, Layout::rgba, RGBA_QUADRANTS), {.palette = true});
             EXPECT_EQ(png.at(25), 3) << "expected an indexed-colour PNG";
             // A palette PNG keeps its alpha values in tRNS, so without that chunk the
             // transparency would be lost before decoding.
             EXPECT_NE(png.find("tRNS"), std::string::npos) << "expected a tRNS chunk";
             return png;
         },
         RGBA_OVER_GREY50, 1},
        {"rgb_png_trns_colour_over_grey50",
         [] {
             // the top-left colour is the one tRNS names transparent
             return encode_png(rgb_quadrants(), {.transparent = {200, 40, 40}});
         },
         {Rgb{127, 127, 127}, QUADRANTS[1], QUADRANTS[2], QUADRANTS[3]},
         1},
        {"png_16bit",
         [] {
             std::string png = encode_png(to_16bit(rgb_quadrants()));
             // Guards against an encoder that quietly writes 8 bits, which would give the same
             // colours.
             EXPECT_EQ(png.at(24), 16) << "expected a 16-bit PNG";
             return png;
         },
         QUADRANTS, 1},
        {"cmyk_jpeg",
         [] { return encode_jpeg(quadrants(300, 200, Layout::cmyk, CMYK_INKS), {.quality = 95}); },
         CMYK_AS_RGB, 6},
        {"png_alpha_over_grey50",
         [] { return encode_png(quadrants(300, 200, Layout::rgba, RGBA_QUADRANTS)); },
         RGBA_OVER_GREY50, 1},
        {"grey_alpha_16bit_png",
         [] {
             // Samples are 16-bit: 20000 / 257 is about 78, and white at alpha 32768 over grey 127
             // comes to about 191. The first quadrant is fully transparent, so its black must not
             // show.
             const Colours grey_alpha{
                 std::vector<int>{0, 0}, {65535, 65535}, {20000, 65535}, {65535, 32768}};
             return encode_png(quadrants(300, 200, Layout::grey_alpha, grey_alpha, 16));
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
    // Only making the input sits inside the try block. A build without the needed encoder skips
    // the case, while an exception from make_thumbnail still fails it.
    try {
        bytes = GetParam().make();
    } catch (const NoEncoder& e) {
        GTEST_SKIP() << e.what();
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
    // The EXIF tag value, 1 to 8. store turns the upright picture into the pixels that a file with
    // this tag holds.
    int orientation;
    std::function<Image(const Image&)> store;
};

void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << "orientation " << c.orientation;
}

class ExifOrientation : public ::testing::TestWithParam<OrientationCase> {
  protected:
    void SetUp() override { imaging::init(); }
};

TEST_P(ExifOrientation, IsAppliedLikeBrowsers) {
    // For orientations 5 to 8 the stored picture is 800 x 1200, so a decoder has to swap the sides
    // before scaling to the target.
    const Image stored = GetParam().store(rgb_quadrants(1200, 800));
    const std::string jpeg =
        encode_jpeg(stored, {.quality = 95, .orientation = GetParam().orientation});
    expect_quadrants(imaging::make_thumbnail(jpeg, W, H), QUADRANTS, 6);
}

// Each store function is the inverse of what the tag asks a viewer to do. Tag 6 asks for 90
// degrees clockwise, so the stored picture is turned by 270, and tag 8 is the reverse. Flips, the
// half turn, transpose and transverse undo themselves, so those cases use the same operation.
INSTANTIATE_TEST_SUITE_P(
    Thumbnail, ExifOrientation,
    ::testing::Values(OrientationCase{1, [](const Image& i) { return i; }},
                      OrientationCase{2, [](const Image& i) { return flip_horizontal(i); }},
                      OrientationCase{3, [](const Image& i) { return rotate(i, 180); }},
                      OrientationCase{4, [](const Image& i) { return flip_vertical(i); }},
                      OrientationCase{5, [](const Image& i) { return transpose(i); }},
                      OrientationCase{6, [](const Image& i) { return rotate(i, 270); }},
                      // transverse
                      OrientationCase{
                          7, [](const Image& i) { return flip_horizontal(rotate(i, 270)); }},
                      OrientationCase{8, [](const Image& i) { return rotate(i, 90); }}),
    [](const auto& param_info) {
        // Gives names such as orientation_6; without this function gtest would number the cases
        // from 0.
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
    // The same colour as the literal passed to flat() on the next line; the two must be changed
    // together.
    const Rgb colour{90, 160, 210};
    const Image source = flat(GetParam().width, GetParam().height, Layout::rgb, {90, 160, 210});
    // PNG is lossless, so the tolerance of 1 below is left for the decoding and scaling.
    const imaging::Rgba thumbnail = imaging::make_thumbnail(encode_png(source), W, H);
    ASSERT_EQ(thumbnail.width, W);
    ASSERT_EQ(thumbnail.height, H);
    // Every pixel is checked, not only the centres, because edge handling goes wrong in the
    // outermost rows and columns.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const Rgb got = pixel_at(thumbnail, x, y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(got[c], colour[c], 1) << "at " << x << "," << y;
            }
        }
    }
}

// The sizes cover different scaling paths: 1 x 1 and 16 x 16 only enlarge, 3000 x 3 shrinks the
// width 20 times while enlarging the height, and 151 x 99 shrinks one side and enlarges the other
// by a single pixel.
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
    // The source has grain and hard edges and already measures W x H, so even light filtering
    // would change some pixels.
    const Picture photo = synthetic_photo(W, H, 7);
    const imaging::Rgba thumbnail = imaging::make_thumbnail(encode_png(from_picture(photo)), W, H);
    ASSERT_EQ(thumbnail.width, W);
    ASSERT_EQ(thumbnail.height, H);
    for (std::size_t i = 0; i < static_cast<std::size_t>(W * H); ++i) {
        for (int c = 0; c < 3; ++c) {
            // Compared exactly, with no tolerance. The thumbnail has four bytes per pixel and the
            // photo three, hence the two strides.
            ASSERT_EQ(thumbnail.pixels[i * 4 + c], photo.rgb[i * 3 + c]) << "pixel " << i;
        }
    }
}

TEST(Thumbnail, RejectsNonPositiveTargetSize) {
    imaging::init();
    // A valid picture, so that the target size is the only thing left to object to.
    const std::string png = encode_png(rgb_quadrants());
    // Zero is tried as the width and a negative value as the height. The expected type is
    // invalid_argument, as the mistake lies in the call and not in the image data.
    EXPECT_THROW(imaging::make_thumbnail(png, 0, H), std::invalid_argument);
    EXPECT_THROW(imaging::make_thumbnail(png, W, -1), std::invalid_argument);
}

}  // namespace
}  // namespace imaging_test
