// Standard error of this whole process (file descriptor 2, so worker threads
// and C libraries too) sent to a file for the capture's lifetime.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace test_support {

class StderrCapture {
  public:
    // Into a file in a temporary folder of its own, removed again at the end.
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far; readable while other threads still write.
    std::string text() const;
    std::size_t lines() const;
    // Gives file descriptor 2 back early (the destructor does it otherwise).
    void stop();

  private:
    TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "stderr";
    int saved_ = -1;
};

}  // namespace test_support
