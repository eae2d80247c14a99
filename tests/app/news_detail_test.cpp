// Markup removal and the detail text of a news card.
#include <gtest/gtest.h>

#include "app/News_Reader.hpp"

namespace {

using app::NewsReaderApp;

std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(CleanHtml, DeletesTagsAndLowerCaseReferencesOnly) {
    struct Case {
        const char* name;
        std::string raw;
        std::string clean;
    };
    const Case cases[] = {
        {"tags removed", "<p>Hello <b>world</b></p>", "Hello world"},
        {"lone image tag", "<img src=\"x.jpg\"/>", ""},
        {"named reference vanishes", "fish &amp; chips", "fish  chips"},
        {"reference joins words", "AT&amp;T", "ATT"},
        {"decimal and hex references", "a&#8217;b&#x2019;c", "abc"},
        {"upper-case name kept", "&Eacute;t&eacute;", "&Eacute;t"},
        {"capital X kept", "&#X41;", "&#X41;"},
        {"capital hex digit kept", "&#x2A;&#x2a;", "&#x2A;"},
        {"seven digits kept", "&#1234567;", "&#1234567;"},
        {"six digits removed", "&#123456;", ""},
        {"bare ampersand kept", "Q&A and & more", "Q&A and & more"},
        {"less-than ... greater-than in prose", "1 < 2 and 3 > 2", "1  2"},
        {"less-than without greater-than", "a < b", "a < b"},
        {"tag across a line feed kept", "<a\nhref='x'>link</a>", "<a\nhref='x'>link"},
        {"carriage return does not protect", "<a\rhref='x'>link</a>", "link"},
        {"comment loses up to first >", "<!-- a > b -->text", " b -->text"},
        {"shortest match", "<b>x</b>y<i>", "xy"},
        {"whitespace and line breaks kept", "  a\n\n b  ", "  a\n\n b  "},
        {"tcl syntax untouched", "[exec rm -rf /] $x {", "[exec rm -rf /] $x {"},
    };
    for (const auto& c : cases) EXPECT_EQ(NewsReaderApp::cleanhtml(c.raw), c.clean) << c.name;
}

TEST(NewsDetail, ComposesSummaryAuthorAndDate) {
    using feeds::FeedEntry;
    auto entry = [](std::optional<std::string> summary, std::optional<std::string> author,
                    std::optional<std::string> published) {
        FeedEntry e;
        e.summary = std::move(summary);
        e.author = std::move(author);
        e.published = std::move(published);
        return e;
    };
    const std::string s348 = repeat("a", 348);
    const std::string s349 = repeat("a", 349);
    const std::string e348 = repeat("\u00e9", 348);  // two bytes each
    const std::string e349 = repeat("\u20ac", 349);  // three bytes each
    struct Case {
        const char* name;
        FeedEntry entry;
        std::string detail;
    };
    const Case cases[] = {
        {"nothing present", entry({}, {}, {}), "No Detail Available.\n\nAuthor: N/A"},
        {"all present", entry("<p>Hi</p>", "Ann", "Mon, 01 Jan 2024"),
         "Hi\n\nAuthor: Ann\nDate published: Mon, 01 Jan 2024"},
        {"empty summary", entry("", "Ann", {}), "\n\nAuthor: Ann"},
        {"markup-only summary", entry("<img src='x'>", {}, {}), "\n\nAuthor: N/A"},
        {"empty author", entry("x", "", {}), "x\n\nAuthor: "},
        {"empty date", entry("x", {}, ""), "x\n\nAuthor: N/A\nDate published: "},
        {"348 kept whole", entry(s348, {}, {}), s348 + "\n\nAuthor: N/A"},
        {"349 cut", entry(s349, {}, {}), s348 + "...\n\nAuthor: N/A"},
        {"measured after cleaning", entry("<b>" + s348 + "</b>", {}, {}), s348 + "\n\nAuthor: N/A"},
        {"348 two-byte letters kept", entry(e348, {}, {}), e348 + "\n\nAuthor: N/A"},
        {"cut between code points", entry(e349, {}, {}),
         repeat("\u20ac", 348) + "...\n\nAuthor: N/A"},
        {"author and date not cleaned", entry("x", "<b>A&amp;B</b>", " 2024 "),
         "x\n\nAuthor: <b>A&amp;B</b>\nDate published:  2024 "},
    };
    for (const auto& c : cases) EXPECT_EQ(NewsReaderApp::news_detail(c.entry), c.detail) << c.name;
}

}  // namespace
