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

// The texts of a column in one script, each of the length of its
// counterpart in the other: a title, a description that wraps onto a second
// line, a headline that wraps at 600 px, a sentence repeated into a summary
// longer than the cut, an author.
struct ScriptTexts {
    std::string title, description, headline, sentence, author;
};

inline const ScriptTexts LATIN_TEXTS{
    "City news and weather",
    "A feed with a description of moderate length that wraps onto "
    "a second line in the header card.",
    "with a headline long enough to wrap at six hundred pixels in the bold title font",
    "Heavy rain fell over the northern districts through the night, and the roads closed. ",
    "Someone Else"};

inline const ScriptTexts ARABIC_TEXTS{
    "أخبار المدينة والطقس اليوم",
    "خلاصة بوصف متوسط الطول يمتد إلى سطر ثان في بطاقة العنوان "
    "الخاصة بها هنا في الأعلى.",
    "بعنوان طويل بما يكفي ليلتف عند ستمائة بكسل بخط العنوان العريض في البطاقة",
    "هطلت أمطار غزيرة على المناطق الشمالية طوال الليل، وأغلقت الطرق الرئيسية. ", "أحمد علي"};

inline std::string script_feed(int number, int entries, const ScriptTexts& texts) {
    std::string summary;
    while (summary.size() < 2 * 400)
        summary += texts.sentence;
    std::string xml = "<rss version=\"2.0\"><channel><title>" + std::to_string(number) + " " +
                      texts.title + "</title><description>" + texts.description + "</description>";
    for (int i = 0; i < entries; ++i) {
        xml += "<item><title>" + std::to_string(i) + " " + texts.headline +
               "</title><link>http://example.org/" + std::to_string(i) + "</link><description>" +
               summary + "</description><author>" + texts.author +
               "</author><pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate></item>";
    }
    return xml + "</channel></rss>";
}

// Replaces the view's cards with those of `parsed`, laid out (no thumbnails).
inline void build_column(app::NewsReaderApp& view, const std::vector<feeds::ParsedFeed>& parsed) {
    view.clear_column();
    for (const auto& feed : parsed) {
        view.create_feed_title_frame(feed.feed.title, feed.feed.description);
        for (const auto& entry : feed.entries)
            view.create_news_frame(entry, std::nullopt);
    }
    tk::call({"update", "idletasks"});
}

}  // namespace bench
