#include "platform/feed_list.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/text_file.hpp"

namespace platform {
namespace {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path user_feed_list() {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        config = xdg;
    } else if (auto home = home_dir(); !home.empty()) {
        config = home / ".config";
    } else {
        return {};
    }
    return config / "news_reader" / "feed_urls.txt";
}

FeedListPaths feed_list_paths(const std::filesystem::path& base_dir) {
    return {base_dir / "feed_urls.txt",
            base_dir.empty() ? std::filesystem::path() : user_feed_list()};
}

std::filesystem::path feed_list_to_read(const FeedListPaths& paths) {
    if (!paths.user.empty() && platform::is_regular_file(paths.user))
        return paths.user;
    return paths.system;
}

void save_feed_list(const FeedListPaths& paths, const std::string& text) {
    const auto target = feed_list_to_read(paths);
    // The list is never created where the system list is missing.
    if (!platform::is_regular_file(target))
        return;
    if (target == paths.user || paths.user.empty() || is_writable_file(paths.system)) {
        write_text_file_atomic(target, text);
        return;
    }
    // The system list is not this user's to write: a list of one's own,
    // readable as the system list is, and the user's to write.
    std::error_code ec;
    const auto mode = std::filesystem::status(paths.system, ec).permissions();
    create_text_file(
        paths.user, text,
        (ec ? std::filesystem::perms(0644) : mode) | std::filesystem::perms::owner_write);
}

}  // namespace platform
