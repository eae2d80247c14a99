// Which feed list the program reads and which one Save writes.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

struct FeedListPaths {
    // The list in the base directory: the working directory's, or the
    // installed system list.
    std::filesystem::path system;
    // The user's own list; empty where there is none to have (unpackaged).
    std::filesystem::path user;
};

// The user's own list, $XDG_CONFIG_HOME/news_reader/feed_urls.txt, or
// ~/.config/news_reader/feed_urls.txt when that variable is unset or not an
// absolute path. Empty when no home folder is known either.
std::filesystem::path user_feed_list();

// The paths for a base directory: the user's own list only when the program
// runs packaged (non-empty base directory).
FeedListPaths feed_list_paths(const std::filesystem::path& base_dir);

// The list to read: the user's own when it exists, else the system list.
std::filesystem::path feed_list_to_read(const FeedListPaths& paths);

// The write step of Save. The user's own list when it exists; else the
// system list when it may be written, as ever; else, where a list of one's
// own can be had, the user's list is created with the system list's mode
// (and write permission for its owner, the user).
// No list at all: nothing is written. Throws FileError naming the file.
void save_feed_list(const FeedListPaths& paths, const std::string& text);

}  // namespace platform
