// The detail text of a news card: markup removed, shortened, author, date.
#include "app/News_Reader.hpp"

namespace app {
namespace {

// Byte length of the first `count` code points of UTF-8 `text`, or npos
// when the text has no more than `count` code points.
std::size_t prefix_bytes(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte but a continuation byte starts a code point.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return i;
            ++seen;
        }
    }
    return std::string::npos;
}

}  // namespace

const re2::RE2 NewsReaderApp::CLEANR("<.*?>|&([a-z0-9]+|#[0-9]{1,6}|#x[0-9a-f]{1,6});");

std::string NewsReaderApp::cleanhtml(const std::string& raw_html) {
    std::string text = raw_html;
    re2::RE2::GlobalReplace(&text, CLEANR, "");
    return text;
}

std::string NewsReaderApp::news_detail(const feeds::FeedEntry& news_item) {
    std::string detail;
    if (news_item.summary) {
        detail = cleanhtml(*news_item.summary);
        const std::size_t cut = prefix_bytes(detail, SUMMARY_MAX_LENGTH);
        if (cut != std::string::npos) {
            detail.resize(cut);
            detail += "...";
        }
    } else {
        detail = "No Detail Available.";
    }
    detail += "\n\nAuthor: " + news_item.author.value_or("N/A");
    if (news_item.published) detail += "\nDate published: " + *news_item.published;
    return detail;
}

}  // namespace app
