// Helpers shared by the imaging tests.
#pragma once

#include "imaging/thumbnail.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace imaging_test {

using Rgb = std::array<int, 3>;

Rgb pixel_at(const imaging::Rgba& image, int x, int y);

// Peak signal-to-noise ratio over the colour channels, in dB.
double psnr(const imaging::Rgba& a, const imaging::Rgba& b);

// tests/imaging/fixtures under NR_SOURCE_DIR.
std::filesystem::path fixture_dir();

std::string read_file(const std::filesystem::path& path);

// A fresh, empty directory under the system's temporary directory, removed
// again when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace imaging_test
