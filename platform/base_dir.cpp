#include "platform/base_dir.hpp"

#include <system_error>

namespace platform {

std::filesystem::path resource_dir_for(const std::filesystem::path& exe) {
    return exe.parent_path().parent_path() / "share" / "news_reader";
}

std::filesystem::path base_dir() {
    std::error_code ec;
    // /proc/self/exe names the real executable even when started through a link.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.parent_path().filename() != "bin")
        return {};
    auto resources = resource_dir_for(exe);
    if (!std::filesystem::is_directory(resources, ec))
        return {};
    return resources;
}

}  // namespace platform
