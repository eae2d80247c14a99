// The feed list file: where it lies, reading it, and the write step of Save.
#include "app/News_Reader.hpp"
#include "platform/base_dir.hpp"
#include "platform/text_file.hpp"

namespace app {

// Settled once while the program loads, before any window exists; both
// live in this file so that their initialisation order is fixed.
const std::filesystem::path wd = platform::base_dir();
const std::filesystem::path NewsReaderApp::FEED_FILE_PATH = wd / "feed_urls.txt";

std::string NewsReaderApp::read_feed_file() const {
    if (!platform::is_regular_file(FEED_FILE_PATH))
        return {};
    return platform::read_text_file(FEED_FILE_PATH);
}

void NewsReaderApp::write_feed_file(const std::string& text) const {
    // The file is never created: installation puts it in place.
    if (!platform::is_regular_file(FEED_FILE_PATH))
        return;
    platform::write_text_file_atomic(FEED_FILE_PATH, text);
}

}  // namespace app
