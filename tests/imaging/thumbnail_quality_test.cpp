// Thumbnails of photograph-like pictures match an exact Lanczos-3 resampling
// (references made once with another imaging library, see make_reference.py).
#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace imaging_test {
namespace {

constexpr double MIN_PSNR_DB = 35.0;

struct QualityCase {
    int width;
    int height;
    std::string extension;  // png, or jpg at quality 90
    // The thumbnail's size, when not the 96-dpi 150 x 100.
    int thumbnail_width = 0;
    int thumbnail_height = 0;

    // Serves as the test's name, the stem of the written source and the stem of the reference PNG,
    // so a change here means the fixtures must be renamed too. GoogleTest accepts only letters,
    // digits and underscores in it. The last case below gives photo_1200x800_png_300x200.
    std::string name() const {
        std::string name =
            "photo_" + std::to_string(width) + "x" + std::to_string(height) + "_" + extension;
        if (thumbnail_width > 0)
            name += "_" + std::to_string(thumbnail_width) + "x" + std::to_string(thumbnail_height);
        return name;
    }
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.name();
}

// Must give the same picture as when the references were made: changing the 42 or the JPEG quality
// calls for new references.
std::string encode_source(const QualityCase& c) {
    const Image photo = from_picture(synthetic_photo(c.width, c.height, 42));
    return c.extension == "jpg" ? encode_jpeg(photo, {.quality = 90}) : encode_png(photo);
}

class ScalingQuality : public ::testing::TestWithParam<QualityCase> {
  protected:
    void SetUp() override { imaging::init(); }
};

TEST_P(ScalingQuality, MatchesExactLanczos3) {
    const QualityCase& c = GetParam();
    const std::string source = encode_source(c);

    // make_reference.py sets this to collect the sources it resamples.
    if (const char* dir = std::getenv("NR_IMAGING_WRITE_SOURCES")) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the skip returns from the test.
        std::ofstream(std::filesystem::path(dir) / (c.name() + "." + c.extension), std::ios::binary)
            << source;
        GTEST_SKIP() << "source written";
    }
    const std::filesystem::path reference_path = fixture_dir() / (c.name() + ".png");
    ASSERT_TRUE(std::filesystem::exists(reference_path)) << reference_path;
    const imaging::Rgba reference = read_png_opaque(reference_path);
    // The target size comes from the reference file. The case's thumbnail_width and
    // thumbnail_height only select that file, through its name.
    const imaging::Rgba ours = imaging::make_thumbnail(source, reference.width, reference.height);

    const double db = psnr(ours, reference);
    std::cout << c.name() << ": PSNR " << db << " dB\n";
    RecordProperty("psnr_db", std::to_string(db));
    EXPECT_GE(db, MIN_PSNR_DB);
}

INSTANTIATE_TEST_SUITE_P(Thumbnail, ScalingQuality,
                         ::testing::Values(QualityCase{1200, 800, "png"},  //
                                           QualityCase{640, 480, "png"},   //
                                           QualityCase{97, 61, "png"},     // enlarged
                                           QualityCase{300, 50, "png"},    // one axis each way
                                           QualityCase{1200, 800, "jpg"},
                                           QualityCase{2400, 1600, "jpg"},
                                           // a desktop at twice 96 dpi
                                           QualityCase{1200, 800, "png", 300, 200}),
                         [](const auto& param_info) { return param_info.param.name(); });

}  // namespace
}  // namespace imaging_test
