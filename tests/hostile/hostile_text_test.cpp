// Feeds whose text is hostile: toolkit syntax, lines and labels far beyond
// any real feed, broken UTF-8, and more entries than a column shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/hostile/hostile_fixture.hpp"
#include "tests/support/stderr_capture.hpp"
#include "tests/support/utf8.hpp"

namespace {

using hostile_test::Hostile;
using test_support::channel;
using test_support::code_points;
using test_support::first_code_points;
using test_support::item;
using test_support::rss;
using test_support::valid_utf8;

// ---- hostile text -----------------------------------------------------------

TEST_F(Hostile, TclSyntaxAndLongLinesAreShownLiterally) {
    const auto marker = dir / "pwned";
    const std::string evil = "[exec touch " + marker.string() + "]; $env(HOME) { \\ \" ;";
    // 10 000 code points on one line, some of them two bytes long.
    std::string line;
    while (code_points(line) < 10'000)
        line += evil + " \u00e9\u00e8 ";
    line = first_code_points(line, 10'000);
    if (line.back() == ' ')
        line.back() = 'x';  // trailing blanks could be trimmed by the parser
    ASSERT_EQ(code_points(line), 10'000u);

    const std::string body =
        channel(evil, line,
                item(evil, line, "<author>" + evil + "</author><pubDate>" + evil + "</pubDate>") +
                    item(line, evil));
    list_feeds({feed("/evil", body), good_feed()});
    const auto [out, seconds] = refresh();

    ASSERT_EQ(column(), (std::vector<std::string>{evil, "-", "-", "Good", "-"}));
    EXPECT_EQ(children(view->news_frames[0]).at(1).cget("-text"), line);
    EXPECT_EQ(grid_cell(view->news_frames[1], 0, 1).cget("-text"), evil);
    EXPECT_EQ(
        grid_cell(view->news_frames[1], 1, 1).cget("-text"),
        first_code_points(line, 348) + "...\n\nAuthor: " + evil + "\nDate published: " + evil);
    EXPECT_EQ(grid_cell(view->news_frames[2], 0, 1).cget("-text"), line);
    EXPECT_EQ(grid_cell(view->news_frames[2], 1, 1).cget("-text"), evil + "\n\nAuthor: N/A");
    // Clicking runs the link handler, not the text.
    tk::call({"event", "generate", grid_cell(view->news_frames[1], 0, 1).path(), "<Button-1>", "-x",
              "2", "-y", "2"});
    settle();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Words of wide glyphs, each a little wider than half the label's wrap
// length in the label's own font, so that every word takes a line of its
// own: well within the caps on characters and lines, yet far too tall a
// label. Measured by the toolkit, so it holds whatever fonts are installed.
std::string wide_words(const tk::Widget& label) {
    using app::NewsReaderApp;
    const std::string font = label.cget("-font");
    const int wrap = std::stoi(label.cget("-wraplength"));
    const auto measure = [&](const std::string& text) {
        return std::stoi(tk::call({"font", "measure", font, text}));
    };
    std::string glyph;  // the widest of a few wide signs in this font
    for (const char* candidate : {"\u2031", "\u2030", "W", "M"}) {
        if (glyph.empty() || measure(candidate) > measure(glyph))
            glyph = candidate;
    }
    std::string word = glyph;
    while (measure(word) * 2 <= wrap)
        word += glyph;
    const std::size_t word_points = code_points(word) + 1;
    const std::size_t lines = NewsReaderApp::LABEL_MAX_CODE_POINTS / word_points;
    const int line_height = std::stoi(tk::call({"font", "metrics", font, "-linespace"}));
    // The premise: the words within the caps make a label taller than allowed.
    EXPECT_GT(static_cast<long>(lines) * line_height, NewsReaderApp::LABEL_MAX_HEIGHT)
        << "font " << font << ": " << word_points << " code points per line";
    std::string words;
    while (code_points(words) < NewsReaderApp::LABEL_MAX_CODE_POINTS + 2'000)
        words += word + ' ';
    return words + glyph;
}

// Texts far beyond any real feed in each field a label shows: the reader
// starts with every other feed in place, each label stays well inside what
// the X server allows, and no X error is reported. A cut text keeps a prefix
// of whole code points and ends with "...".
TEST_F(Hostile, HugeTextsAreCutToDrawableLabels) {
    using app::NewsReaderApp;
    const std::string line_feeds = "A" + std::string(1500, '\n') + "B";
    std::string unbroken;  // 200 KB, two bytes per code point, no break
    while (unbroken.size() < 200'000)
        unbroken += "\u00e9";
    struct Shape {
        const char* name;
        std::string text;
        std::string shown;  // empty: a prefix, cut further to fit the height
    };
    const Shape shapes[] = {
        {"1500 line feeds", line_feeds,
         "A" + std::string(NewsReaderApp::LABEL_MAX_LINES - 1, '\n') + "..."},
        {"200 KB without a break", unbroken,
         first_code_points(unbroken, NewsReaderApp::LABEL_MAX_CODE_POINTS) + "..."},
        {"wide words", "", ""},  // made below from the label's own font
    };
    struct Field {
        const char* name;
        std::string (*body)(const std::string& text);
        std::size_t card, row, column;  // where the label sits
        std::string before;             // label text ahead of the field's text
    };
    const Field fields[] = {
        {"feed title", [](const std::string& t) { return channel(t, "d", item("t", "s")); }, 0, 0,
         0, ""},
        {"feed description", [](const std::string& t) { return channel("T", t, item("t", "s")); },
         0, 1, 0, ""},
        {"entry title", [](const std::string& t) { return channel("T", "d", item(t, "s")); }, 1, 0,
         1, ""},
        {"author",
         [](const std::string& t) {
             return channel("T", "d", item("t", "s", "<author>" + t + "</author>"));
         },
         1, 1, 1, "s\n\nAuthor: "},
        {"date",
         [](const std::string& t) {
             return channel("T", "d", item("t", "s", "<pubDate>" + t + "</pubDate>"));
         },
         1, 1, 1, "s\n\nAuthor: N/A\nDate published: "},
    };

    int served = 0;
    const auto show = [&](const Field& field, const std::string& text) {
        list_feeds({feed("/huge" + std::to_string(served++), field.body(text)), good_feed()});
        refresh();
        settle();
        return field.card == 0 ? children(view->news_frames[0]).at(field.row)
                               : grid_cell(view->news_frames[1], static_cast<int>(field.row),
                                           static_cast<int>(field.column));
    };
    for (const auto& field : fields) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(field.name) + ", " + shape.name);
            const std::string huge = shape.text.empty() ? wide_words(show(field, "x")) : shape.text;
            test_support::StderrCapture capture;
            const tk::Widget label = show(field, huge);
            const std::string err = capture.text();

            EXPECT_EQ(err, "");
            const auto col = column();
            ASSERT_EQ(col.size(), 4u);
            EXPECT_EQ(col[2], "Good");
            EXPECT_EQ(col[3], "-");
            for (const auto& card : view->news_frames) {
                for (const auto& w : children(card)) {
                    EXPECT_LE(std::stoi(tk::call({"winfo", "reqheight", w.path()})),
                              NewsReaderApp::LABEL_MAX_HEIGHT);
                }
            }
            const std::string text = label.cget("-text");
            if (!shape.shown.empty()) {
                EXPECT_EQ(text, field.before + shape.shown);
            } else {
                ASSERT_TRUE(text.starts_with(field.before));
                ASSERT_TRUE(text.ends_with("..."));
                const std::string kept =
                    text.substr(field.before.size(), text.size() - field.before.size() - 3);
                EXPECT_TRUE(huge.starts_with(kept));
                EXPECT_LT(code_points(kept), NewsReaderApp::LABEL_MAX_CODE_POINTS);
            }
        }
    }
}

TEST_F(Hostile, InvalidUtf8AndNulBytesGiveValidText) {
    const std::string bad[] = {
        std::string("lone continuation \x80 end"),
        std::string("ff fe \xff\xfe end"),
        std::string("truncated \xe2\x82 end"),
        std::string("overlong \xc0\xaf end"),
        std::string("surrogate \xed\xa0\x80 end"),
        std::string("nul \0 byte", 10),
        std::string("five bytes \xf8\x88\x80\x80\x80 end"),
    };
    std::string items;
    for (const auto& b : bad)
        items += item(b, b, "<author>" + b + "</author>");
    list_feeds({feed("/bad", channel(bad[0] + bad[5], bad[2] + bad[6], items)), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_EQ(status_lines(out), 2u) << out;
    const auto col = column();
    // The broken feed keeps its header card and five news cards.
    ASSERT_EQ(col.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(col.begin() + 1, col.end()),
              (std::vector<std::string>{"-", "-", "-", "-", "-", "Good", "-"}));
    for (const auto& text : label_texts())
        EXPECT_TRUE(valid_utf8(text)) << text;
}

TEST_F(Hostile, ThousandEntriesGiveFiveCards) {
    list_feeds({feed("/many", rss("Many", "d", 1000)), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_EQ(column(), (std::vector<std::string>{"Many", "-", "-", "-", "-", "-", "Good", "-"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid_cell(view->news_frames[1 + i], 0, 1).cget("-text"),
                  "Many item " + std::to_string(i));
}
}  // namespace
