// Owners for C stdio streams: files from fopen, pipes from popen.
#pragma once

#include <cstdio>
#include <memory>

namespace platform {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

struct PipeCloser {
    void operator()(std::FILE* pipe) const noexcept { ::pclose(pipe); }
};
using UniquePipe = std::unique_ptr<std::FILE, PipeCloser>;

}  // namespace platform
