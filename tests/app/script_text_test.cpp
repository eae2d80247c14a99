// Cards in right-to-left and shaped scripts: every label shows what Pango
// draws for its text, in the order of the bidirectional algorithm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/app_fixture.hpp"
#include "tests/support/label_pixels.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/utf8.hpp"
#include "tk/shaped_label.hpp"

namespace {

using app_test::AppTest;
using test_support::channel;
using test_support::item;

struct Script {
    const char* name;
    std::string title, description, news_title, summary, author;
};

const Script SCRIPTS[] = {
    {"arabic", "أخبار المدينة اليوم", "آخر الأخبار من المدينة والمنطقة المحيطة بها",
     "أمطار غزيرة في المناطق الشمالية", "هطلت أمطار غزيرة على المناطق الشمالية طوال الليل.",
     "أحمد علي"},
    {"hebrew", "חדשות העיר היום", "החדשות האחרונות מהעיר ומהסביבה", "גשם כבד באזורים הצפוניים",
     "גשם כבד ירד באזורים הצפוניים לאורך כל הלילה.", "דוד כהן"},
    {"devanagari", "शहर के आज के समाचार", "शहर और आसपास के क्षेत्र की ताज़ा ख़बरें",
     "प्रभावित क्षेत्र में भारी बारिश", "उत्तरी क्षेत्रों में पूरी रात भारी बारिश हुई।", "राहुल शर्मा"},
};

class ScriptText : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Labels are read back from the screen: no About window of an
        // earlier case may cover them.
        tk::call({"raise", "."});
    }

    // Serves one feed and makes it the whole list; builds the view the
    // first time, refreshes it afterwards.
    void show(const std::string& body) {
        server.serve("/f" + std::to_string(++served_), body);
        write_feed_list(server.url("/f" + std::to_string(served_)) + "\n");
        testing::internal::CaptureStdout();
        if (!view) {
            make_view();
            // Tall enough to show the cards read back, whatever the text size.
            const int height = std::stoi(tk::call({"winfo", "screenheight", "."})) - 150;
            tk::call({"wm", "geometry", ".",
                      tk::call({"winfo", "width", "."}) + "x" + std::to_string(height) + "+0+0"});
        } else {
            view->setup_feed();
        }
        settle();
        testing::internal::GetCapturedStdout();
    }

    // The label shows Pango's drawing of its text with its own font and colours.
    static void expect_pango_drawing(const tk::Widget& label, const std::string& what) {
        ASSERT_EQ(tk::call({"winfo", "class", label.path()}), "Label") << what;
        const auto expected = test_support::pango_image(label.path());
        const auto shown = test_support::window_image(label.path());
        const auto d = test_support::compare(shown, expected, expected.at(0, 0));
        EXPECT_GT(d.ink, 50) << what;
        EXPECT_LE(d.differing, d.ink / 50) << what << ": " << d.differing << " of " << d.ink;
    }

    int served_ = 0;
};

TEST_F(ScriptText, EveryCardLabelShowsPangosDrawingOfItsText) {
    for (const auto& s : SCRIPTS) {
        show(channel(s.title, s.description,
                     item(s.news_title, s.summary, "<author>" + s.author + "</author>")));
        ASSERT_EQ(view->news_frames.size(), 2u) << s.name;
        const tk::Widget& header = view->news_frames[0];
        const tk::Widget& card = view->news_frames[1];
        struct Label {
            const char* kind;
            tk::Widget widget;
            std::string text;
        };
        const Label labels[] = {
            {"header title", grid_cell(header, 0, 0), s.title},
            {"description", grid_cell(header, 1, 0), s.description},
            {"news title", grid_cell(card, 0, 1), s.news_title},
            {"detail", grid_cell(card, 1, 1), s.summary + "\n\nAuthor: " + s.author},
        };
        for (const auto& l : labels) {
            EXPECT_EQ(l.widget.cget("-text"), l.text) << s.name << " " << l.kind;
            expect_pango_drawing(l.widget, std::string(s.name) + " " + l.kind);
        }
    }
}

// Texts that need neither shaping nor reordering keep Tk's own label, drawn
// as it always was (only Tk's label knows -underline).
TEST_F(ScriptText, LatinGreekCyrillicAndCjkCardsKeepTkLabels) {
    show(channel("Café Ζώνη", "Новости", item("新聞 [exec x] {$y", "Summary")));
    ASSERT_EQ(view->news_frames.size(), 2u);
    const tk::Widget labels[] = {
        grid_cell(view->news_frames[0], 0, 0), grid_cell(view->news_frames[0], 1, 0),
        grid_cell(view->news_frames[1], 0, 1), grid_cell(view->news_frames[1], 1, 1)};
    for (const auto& label : labels)
        EXPECT_EQ(label.cget("-underline"), "-1") << label.cget("-text");
}

// Latin names, numbers and brackets inside Arabic, and a Hebrew word inside
// Latin text, stand where the bidirectional algorithm puts them; a shaped
// title still opens its link, and Tcl-looking text shows literally.
TEST_F(ScriptText, MixedTextsFollowTheBidirectionalAlgorithm) {
    const auto marker = dir / "pwned";
    const std::string titles[] = {
        "أعلنت شركة Acme Labs عن 42 منتجا (جديدا) اليوم",
        "The word שלום means peace",
        "عنوان [exec touch " + marker.string() + "] {$x \\",
    };
    std::string items;
    for (const auto& t : titles)
        items += item(t, "ملخص قصير");
    show(channel("Mixed", "", items));
    ASSERT_EQ(view->news_frames.size(), 4u);
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        const tk::Widget title = grid_cell(view->news_frames[i + 1], 0, 1);
        EXPECT_EQ(title.cget("-text"), titles[i]);
        expect_pango_drawing(title, titles[i]);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));

    const tk::Widget first = grid_cell(view->news_frames[1], 0, 1);
    tk::call({"event", "generate", first.path(), "<Button-1>", "-x", "2", "-y", "2"});
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "http://example.org/" + std::to_string(titles[0].size()));
}

// The summary is cut at 348 characters in the order they are stored, and
// the cut text wraps and draws as Pango does.
TEST_F(ScriptText, LongSummaryIsCutInLogicalOrder) {
    std::string summary;
    while (test_support::code_points(summary) < 400)
        summary += "هطلت أمطار غزيرة على المناطق الشمالية طوال الليل. ";
    show(channel("أخبار", "", item("عنوان", summary)));
    const tk::Widget detail = grid_cell(view->news_frames.at(1), 1, 1);
    const std::string text = detail.cget("-text");
    EXPECT_EQ(text, test_support::first_code_points(summary, 348) + "...\n\nAuthor: N/A");
    expect_pango_drawing(detail, "cut summary");
}

// Twenty refreshes of a column in Arabic leave one column's worth of
// widgets, commands and memory.
TEST_F(ScriptText, ArabicColumnRefreshedTwentyTimesStaysOneColumn) {
    const Script& s = SCRIPTS[0];
    std::string items;
    for (int i = 0; i < 5; ++i)
        items += item(s.news_title + " " + std::to_string(i), s.summary,
                      "<author>" + s.author + "</author>");
    std::string list;
    for (int f = 0; f < 20; ++f) {
        const std::string path = "/column" + std::to_string(f);
        server.serve(path, channel(s.title, s.description, items));
        list += server.url(path) + "\n";
    }
    write_feed_list(list);
    test_support::reset_peak();
    make_quiet_view();
    ASSERT_EQ(view->news_frames.size(), 120u);
    const long one_refresh = test_support::peak_kib();
    const std::string commands = tk::call({"llength", tk::call({"info", "commands"})});
    for (int i = 0; i < 20; ++i) {
        testing::internal::CaptureStdout();
        view->setup_feed();
        settle();
        testing::internal::GetCapturedStdout();
    }
    const long after = test_support::peak_kib();
    EXPECT_EQ(view->news_frames.size(), 120u);
    EXPECT_EQ(tk::call({"llength", tk::call({"info", "commands"})}), commands);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers hold freed memory back (quarantine, shadow): no figure there.
    EXPECT_LE(after, one_refresh * 12 / 10)
        << "peak KiB after one refresh " << one_refresh << ", after 20 more " << after;
#endif
    test_support::report("peak KiB after one refresh", std::to_string(one_refresh));
    test_support::report("peak KiB after 20 more", std::to_string(after));
}

}  // namespace
