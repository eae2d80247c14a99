// The feed list file: where it lies, reading it, and the write step of Save.
#include "app/News_Reader.hpp"
#include "platform/base_dir.hpp"
#include "platform/feed_list.hpp"
#include "platform/text_file.hpp"

namespace app {

// Settled once while the program loads, before any window exists; all three
// live in this file so that their initialisation order is fixed.
const std::filesystem::path wd = platform::base_dir();
const std::filesystem::path NewsReaderApp::FEED_FILE_PATH = wd / "feed_urls.txt";
namespace {
// Installed, a user's own list stands in for the system list.
const platform::FeedListPaths feed_lists = platform::feed_list_paths(wd);
}  // namespace

std::string NewsReaderApp::read_feed_file() const {
    const auto path = platform::feed_list_to_read(feed_lists);
    if (!platform::is_regular_file(path))
        return {};
    return platform::read_text_file(path);
}

void NewsReaderApp::write_feed_file(const std::string& text) const {
    platform::save_feed_list(feed_lists, text);
}

}  // namespace app
