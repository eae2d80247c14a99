// Helpers shared by the imaging tests.
#pragma once

#include "imaging/thumbnail.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace imaging_test {

using test_support::read_bytes;
using test_support::TempDir;

using Rgb = std::array<int, 3>;

Rgb pixel_at(const imaging::Rgba& image, int x, int y);

// Peak signal-to-noise ratio over the colour channels, in dB.
double psnr(const imaging::Rgba& a, const imaging::Rgba& b);

// tests/imaging/fixtures under NR_SOURCE_DIR.
std::filesystem::path fixture_dir();

}  // namespace imaging_test
