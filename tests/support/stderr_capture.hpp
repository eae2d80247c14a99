// Standard error of this whole process (file descriptor 2, so worker threads
// and C libraries too) sent to a file for the capture's lifetime.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class StderrCapture {
  public:
    // Into a fresh temporary file, removed again at the end.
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
    std::filesystem::path path_;
    int saved_ = -1;
};

}  // namespace test_support
