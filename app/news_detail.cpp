// The detail text of a news card: markup removed, shortened, author, date.
// The work lives in text/ and cards/, which tools use without the toolkit.
#include "app/News_Reader.hpp"
#include "cards/card_text.hpp"
#include "text/markup_text.hpp"
#include "text/tag_pattern.hpp"

namespace app {

const re2::RE2& NewsReaderApp::CLEANR = txt::tag_pattern();

std::string NewsReaderApp::cleanhtml(const std::string& raw_html) {
    return txt::cleanhtml(raw_html);
}

std::string NewsReaderApp::news_detail(const feeds::FeedEntry& news_item) {
    return cards::news_detail(news_item);
}

}  // namespace app
