/*
 * Points file descriptor 2 at a file and keeps a duplicate of the old one; `stop` puts that back
 * once, and `text` and `lines` read the file.
 */
#include "tests/support/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "tests/support/file_bytes.hpp"

namespace test_support {

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    // O_APPEND: writers on several threads never overwrite each other's lines.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("StderrCapture: cannot open " + path_.string());
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    stop();
}

void StderrCapture::stop() {
    if (saved_ < 0)
        return;
    // Buffered output has to reach the file before descriptor 2 changes back.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
}

std::string StderrCapture::text() const {
    std::fflush(stderr);
    return read_bytes(path_);
}

std::size_t StderrCapture::lines() const {
    const std::string t = text();
    // Counts line ends, so "a\nb" gives 1.
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
}

}  // namespace test_support
