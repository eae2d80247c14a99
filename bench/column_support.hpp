// What the column benchmarks share: the feed they show, with cards of
// ordinary size (a two-line description, wrapping titles, a summary cut to
// its length, author, date), and building the column from parsed feeds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/News_Reader.hpp"
#include "feeds/feed_record.hpp"
#include "tk/interp.hpp"

namespace bench {

inline std::string ordinary_feed(int number, int entries) {
    std::string xml = "<rss version=\"2.0\"><channel><title>Feed " + std::to_string(number) +
                      "</title><description>A feed with a description of moderate length that "
                      "wraps onto a second line in the header card.</description>";
    for (int i = 0; i < entries; ++i) {
        xml += "<item><title>Entry " + std::to_string(i) +
               " with a headline long enough to wrap at six hundred pixels in the bold "
               "title font</title><link>http://example.org/" +
               std::to_string(i) + "</link><description>&lt;p&gt;" + std::string(400, 'x') +
               "&lt;/p&gt;</description><author>someone@example.org</author>"
               "<pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate></item>";
    }
    return xml + "</channel></rss>";
}

// Replaces the view's cards with those of `parsed`, laid out (no thumbnails).
inline void build_column(app::NewsReaderApp& view, const std::vector<feeds::ParsedFeed>& parsed) {
    for (const auto& card : view.news_frames)
        card.destroy();
    view.news_frames.clear();
    for (const auto& feed : parsed) {
        view.create_feed_title_frame(feed.feed.title, feed.feed.description);
        for (const auto& entry : feed.entries)
            view.create_news_frame(entry, std::nullopt);
    }
    tk::call({"update", "idletasks"});
}

}  // namespace bench
