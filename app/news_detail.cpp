// The detail text of a news card: markup removed, shortened, author, date.
// The work lives in card_text, which tools use without the toolkit.
#include "app/News_Reader.hpp"
#include "app/card_text.hpp"

namespace app {

const re2::RE2& NewsReaderApp::CLEANR = card::CLEANR;

std::string NewsReaderApp::cleanhtml(const std::string& raw_html) {
    return card::cleanhtml(raw_html);
}

std::string NewsReaderApp::news_detail(const feeds::FeedEntry& news_item) {
    return card::news_detail(news_item);
}

}  // namespace app
