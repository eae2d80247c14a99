// Markup removal and the detail text of a news card.
#include <gtest/gtest.h>

#include "app/News_Reader.hpp"

namespace {

using app::NewsReaderApp;

// Counts units, not bytes: a unit may be a multi-byte letter or a whole reference such as "&amp;".
// A count of zero or less gives an empty string.
std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// Each case pairs raw markup with the exact text expected. In "1 < 2 and 3 > 2" everything from
// "<" to ">" goes, and the blanks on either side stay, which leaves two. A match cannot cross a
// line feed, so "<a\nhref='x'>" survives while its closing tag is removed.
TEST(CleanHtml, RemovesTagsKeepsBlockBreaksAndDecodesReferences) {
    struct Case {
        const char* name;
        std::string raw;
        // Compared byte for byte, blanks and line breaks included.
        std::string clean;
    };
    // Numeric references go by value, not by digit count: "&#00000065;" is 65, an "A", and
    // "&#123456;" is U+1E240, but 1234567 lies above the last code point, 0x10FFFF (1114111), and
    // becomes U+FFFD. Zero and the surrogate 0xD800 are replaced the same way.
    const Case cases[] = {
        // Tags, as the markup pattern finds them.
        {"tags removed", "<p>Hello <b>world</b></p>", "Hello world"},
        {"lone image tag", "<img src=\"x.jpg\"/>", ""},
        {"less-than ... greater-than in prose", "1 < 2 and 3 > 2", "1  2"},
        {"less-than without greater-than", "a < b", "a < b"},
        {"tag across a line feed kept", "<a\nhref='x'>link</a>", "<a\nhref='x'>link"},
        {"carriage return does not protect", "<a\rhref='x'>link</a>", "link"},
        {"comment loses up to first >", "<!-- a > b -->text", " b -->text"},
        {"shortest match", "<b>x</b>y<i>", "xy"},
        {"whitespace and line breaks kept", "  a\n\n b  ", "  a\n\n b  "},
        {"tcl syntax untouched", "[exec rm -rf /] $x {", "[exec rm -rf /] $x {"},
        // Block and line-break elements leave one blank between words.
        {"paragraphs", "contempt</p><p>Donald Trump", "contempt Donald Trump"},
        {"line break", "one<br>two<br/>three<BR />four", "one two three four"},
        {"list items", "<ul><li>a</li><li>b</li></ul>", "a b"},
        {"heading and table cells",
         "<h2>Title</h2>Text<table><tr><td>1</td><td>2</td></tr></table>", "Title Text 1 2"},
        {"no blank beside a blank", "a </p> b<br>\nc", "a  b\nc"},
        {"no blank at the ends", "<p>x</p>", "x"},
        {"no blank beside a no-break space", "a<br>&nbsp;b", "a\u00A0b"},
        {"inline elements join", "a<b>b</b><span>c</span>", "abc"},
        {"blank beside a decoded character", "x<p>&eacute;", "x \u00e9"},
        // Script and style contents are dropped.
        {"style and script", "<style>p{color:red}</style>Text<script>var t = 1;</script> more",
         "Text more"},
        {"closing tag in any case", "a<SCRIPT type=x>if (a<b) x();</Script >b", "ab"},
        {"unclosed script runs to the end", "a<script>var x", "a"},
        {"self-closed script", "<script src='x.js'/>after", "after"},
        // Character references, decoded after the tags are gone.
        {"mixed references", "Don&#8217;t panic &mdash; Tom &amp; Jerry Caf&eacute;",
         "Don\u2019t panic \u2014 Tom & Jerry Caf\u00e9"},
        {"named reference between blanks", "fish &amp; chips", "fish & chips"},
        {"reference inside a word", "AT&amp;T", "AT&T"},
        {"decimal and hex references", "a&#8217;b&#x2019;c", "a\u2019b\u2019c"},
        {"names keep HTML's case", "&Eacute;t&eacute; &AMP; &Amp;", "\u00c9t\u00e9 & &Amp;"},
        {"capital X and hex digits", "&#X41;&#x2A;&#x2a;", "A**"},
        {"many digits", "&#00000065;&#1234567;", "A\uFFFD"},
        {"six digits", "&#123456;", "\U0001E240"},
        {"invalid code points", "&#0;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD"},
        {"C1 controls as windows-1252", "&#150;&#x93;", "\u2013\u201C"},
        {"unknown name kept", "&nosuchname; &foo;", "&nosuchname; &foo;"},
        {"no semicolon, no reference", "&amp &#65 &#x; &#; & ;", "&amp &#65 &#x; &#; & ;"},
        {"escaped markup shows as text", "&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"decoded once", "&amp;lt;", "&lt;"},
        {"two code points", "&nGt;", "\u226B\u20D2"},
    };
    // EXPECT rather than ASSERT, so that one failing case, named in the message, does not hide the
    // rest.
    for (const auto& c : cases)
        EXPECT_EQ(NewsReaderApp::cleanhtml(c.raw), c.clean) << c.name;
}

// The text is the cleaned, shortened summary, an empty line, the author line and, when there is a
// date, a date line. Absent and empty differ: an absent summary gives the "No Detail Available."
// text and an absent author "N/A", while empty ones stay empty; an absent date drops its line, an
// empty one keeps the label.
TEST(NewsDetail, ComposesSummaryAuthorAndDate) {
    using feeds::FeedEntry;
    // Passing {} leaves a field absent, while "" makes it present but empty; the cases rely on
    // that difference.
    auto entry = [](std::optional<std::string> summary, std::optional<std::string> author,
                    std::optional<std::string> published) {
        FeedEntry e;
        e.summary = std::move(summary);
        e.author = std::move(author);
        e.published = std::move(published);
        return e;
    };
    // The limit lies between these two lengths: 348 letters stay whole, while 349 are cut to the
    // first 348 followed by "...", so the result is longer than the limit.
    const std::string s348 = repeat("a", 348);
    const std::string s349 = repeat("a", 349);
    // These are 696 bytes, so a limit counted in bytes would cut them.
    const std::string e348 = repeat("\u00e9", 348);  // two bytes each
    // These are 1047 bytes; a cut at byte 348 would leave only 116 letters instead of 348.
    const std::string e349 = repeat("\u20ac", 349);  // three bytes each
    struct Case {
        const char* name;
        FeedEntry entry;
        std::string detail;
    };
    // Length is taken after cleaning. 348 letters inside <b> and </b> are 355 characters raw, yet
    // stay whole; 349 times "&amp;" is 1745 raw, decodes to 349 ampersands and loses one. A
    // summary of markup alone cleans to nothing and stays empty, since the fallback text is for an
    // absent summary.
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
        {"measured after decoding", entry(repeat("&amp;", 349), {}, {}),
         repeat("&", 348) + "...\n\nAuthor: N/A"},
        {"decoded reference counts once", entry(repeat("&eacute;", 348), {}, {}),
         e348 + "\n\nAuthor: N/A"},
        {"author and date not cleaned", entry("x", "<b>A&amp;B</b>", " 2024 "),
         "x\n\nAuthor: <b>A&amp;B</b>\nDate published:  2024 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewsReaderApp::news_detail(c.entry), c.detail) << c.name;
}

}  // namespace
