// The refresh and the cards it builds, against a real local server.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "tests/app/app_fixture.hpp"

namespace {

using app_test::AppTest;
using app_test::rss;

// Checks the news column end to end: feeds are served by a local HTTP server, their addresses go
// into the feed list in the temporary working directory, and the main view is built from that
// list. The tests then ask Tk itself for the resulting widgets, their text, options and positions.
// The list has to be written before the view is made, because building the view already runs the
// first refresh; later refreshes come from setup_feed() or from saving in the Settings dialog.
// Header cards are told from news cards by background colour, so the helper that summarises the
// column depends on that colour staying distinct.
class Column : public AppTest {
  protected:
    // Header-card titles of the column, top to bottom; news cards as "-".
    std::vector<std::string> column() const {
        // One string per card: a feed titled A with two entries reads as "A", "-", "-". A header's
        // title is its first child, so the title label has to be created before the description
        // label.
        std::vector<std::string> out;
        for (const auto& card : view->news_frames) {
            const auto kids = children(card);
            out.push_back(card.cget("-bg") == "thistle2" ? kids.at(0).cget("-text") : "-");
        }
        return out;
    }
    struct Geometry {
        int y, width, height;
    };
    // Position within the parent and actual size, in pixels as laid out by Tk. Pending layout must
    // have been processed first, which make_view() does through settle().
    static Geometry geometry(const tk::Widget& w) {
        auto get = [&](const char* what) { return std::stoi(tk::call({"winfo", what, w.path()})); };
        return {get("y"), get("width"), get("height")};
    }
    // Serves `body` at `path` and returns the full address, ready to be put in a feed list.
    std::string feed(const std::string& path, std::string body) {
        server.serve(path, std::move(body));
        return server.url(path);
    }
};

TEST_F(Column, FeedsAppearInListOrderSkippingEmptyLines) {
    const std::string a = feed("/a", rss("A", "first", 1));
    const std::string b = feed("/b", rss("B", "second", 0));
    const std::string c = feed("/c", rss("C", "third", 2));
    // One list mixes an empty line, a CRLF ending and a plain LF. The carriage return must not end
    // up in the address of /b, or that request would not match the one expected below.
    write_feed_list(a + "\n\n" + b + "\r\n" + c + "\n");
    testing::internal::CaptureStdout();
    auto& v = make_view();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(column(), (std::vector<std::string>{"A", "-", "B", "C", "-", "-"}));
    // Exactly one request per listed address, in list order; the empty line causes none.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /a", "GET /b", "GET /c"}));
    // Status lines during the fetch, then the (empty) listing of old cards.
    EXPECT_EQ(out,
              "'STATUS RESPONSE: <Response [200]>'\n'STATUS RESPONSE: <Response [200]>'\n"
              "'STATUS RESPONSE: <Response [200]>'\nnews_frames:\n[]\n");
    // Every card sits in the inner panel, stacked in creation order.
    int below = -1;
    for (const auto& card : v.news_frames) {
        EXPECT_EQ(tk::call({"winfo", "parent", card.path()}),
                  v.news_frame_wrapper->viewPort.path());
        EXPECT_EQ(tk::call({"winfo", "manager", card.path()}), "column");
        // Cards that are not mapped are left out of the position check. `below` holds the bottom
        // edge of the last card compared and starts at -1, so any card at y 0 or lower down passes
        // first.
        if (tk::call({"winfo", "ismapped", card.path()}) != "1")
            continue;
        const int y = std::stoi(tk::call({"winfo", "y", card.path()}));
        EXPECT_GE(y, below) << card.path();
        below = y + std::stoi(tk::call({"winfo", "height", card.path()}));
    }
    // Still -1 if the loop compared no card at all, so this keeps the stacking check from passing
    // on nothing.
    EXPECT_GT(below, 0);
}

// A feed that cannot be fetched leaves no trace, not even a header, while a feed without entries
// keeps its header. An address listed twice is shown twice. Twelve entries are cut to five.
TEST_F(Column, EntryCountsDuplicatesAndFailures) {
    const std::string none = feed("/none", rss("None", "d", 0));
    const std::string three = feed("/three", rss("Three", "d", 3));
    const std::string twelve = feed("/twelve", rss("Twelve", "d", 12));
    // Registered on the HTTP server directly so that the handler can set the 404 status itself.
    server.http.Get("/missing",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // A connection that fails outright, as opposed to /missing, where a server does answer.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/x";
    write_feed_list(none + "\n" + server.url("/missing") + "\n" + three + "\n" + refused + "\n" +
                    twelve + "\n" + three);
    make_quiet_view();
    EXPECT_EQ(column(), (std::vector<std::string>{"None", "Three", "-", "-", "-", "Twelve", "-",
                                                  "-", "-", "-", "-", "Three", "-", "-", "-"}));
    // The first five entries of a long feed, in document order.
    const auto twelve_cards =
        std::vector<tk::Widget>(view->news_frames.begin() + 6, view->news_frames.begin() + 11);
    // Card indexes: None is 0, Three is 1 with its entries at 2 to 4, Twelve is 5, so its entries
    // are 6 to 10. The items must be numbered 0 to 4, which shows the first five were kept and not
    // the last.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(grid_cell(twelve_cards[i], 0, 1).cget("-text"),
                  "Twelve item " + std::to_string(i));
    }
}

TEST_F(Column, SecondRefreshReplacesTheColumnAndListsTheOldCards) {
    write_feed_list(feed("/a", rss("A", "d", 2)));
    auto& v = make_quiet_view();
    // A copy, since the refresh replaces the view's own list. The handles still give their path
    // names after the widgets are gone, which the listing below needs.
    const auto first = v.news_frames;
    const auto first_titles = column();

    testing::internal::CaptureStdout();
    v.setup_feed();
    settle();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(column(), first_titles);
    for (const auto& card : first)
        EXPECT_FALSE(card.exists()) << card.path();
    // The panel holds no leftover widget beside the cards the view knows of.
    EXPECT_EQ(children(v.news_frame_wrapper->viewPort).size(), v.news_frames.size());
    // The expected text is a bracketed list of quoted paths, one to a line: three cards .x, .y and
    // .z give ['.x', then '.y', then '.z'], with continuation lines indented by one blank. It is
    // searched for, not compared whole, because the fetch prints status lines to the same output.
    std::string listing = "news_frames:\n[";
    for (std::size_t i = 0; i < first.size(); ++i)
        listing += (i ? ",\n '" : "'") + first[i].path() + "'";
    listing += "]\n";
    EXPECT_NE(out.find(listing), std::string::npos) << out;
}

// Tk keeps every path name it has seen for the life of the process. However
// many Saves, the window's widgets keep to the names of one column and one
// Settings dialog.
TEST_F(Column, SavesKeepToTheSamePathNames) {
    write_feed_list(feed("/a", rss("A", "d", 2)) + "\n" + feed("/b", rss("B", "d", 3)) + "\n");
    make_quiet_view();
    // A std::function, because the lambda calls itself by name to descend through the children.
    const std::function<void(const tk::Widget&, std::set<std::string>&)> walk =
        [&](const tk::Widget& w, std::set<std::string>& out) {
            for (const auto& child : children(w)) {
                out.insert(child.path());
                walk(child, out);
            }
        };
    std::set<std::string> first;
    std::set<std::string> seen;
    testing::internal::CaptureStdout();
    // Each round opens Settings, records all names while the dialog is up, saves, and records
    // again after the refresh. The first round therefore covers the column both before and after a
    // Save, so a refresh may switch to other names as long as later rounds come back to them.
    for (int save = 0; save < 25; ++save) {
        std::set<std::string> now;
        view->btn_settings({"invoke"});
        settle();
        walk(tk::root(), now);
        // Row 2 of the dialog's grid holds the button that saves.
        grid_cell(*view->wn_settings, 2, 0)({"invoke"});
        settle();
        walk(tk::root(), now);
        if (save == 0)
            first = now;
        seen.insert(now.begin(), now.end());
    }
    testing::internal::GetCapturedStdout();
    // Two headers plus two and three entries make seven; the name check would mean little if the
    // column had been lost on the way.
    ASSERT_EQ(view->news_frames.size(), 7u);
    // `seen` contains `first` by construction, so equality means that rounds 2 to 25 added no
    // name.
    EXPECT_EQ(seen, first);
}

TEST_F(Column, EveryFetchFailingEmptiesTheColumn) {
    write_feed_list(feed("/a", rss("A", "d", 1)));
    testing::internal::CaptureStdout();
    auto& v = make_view();
    // The list is replaced after the view was built, so this also shows that a refresh reads the
    // file again. The old card must go although nothing new takes its place.
    write_feed_list("http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/gone\n");
    v.setup_feed();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(v.news_frames.empty());
    EXPECT_TRUE(children(v.news_frame_wrapper->viewPort).empty());
}

// A successful response that is no feed still counts as a feed, with empty title and description,
// unlike a failed fetch, which gives no card.
TEST_F(Column, NonFeedBodyGivesAnEmptyHeaderCard) {
    server.serve("/page", "<html><body><p>Not a feed</p></body></html>", "text/html");
    write_feed_list(server.url("/page"));
    auto& v = make_quiet_view();
    ASSERT_EQ(v.news_frames.size(), 1u);
    const auto labels = children(v.news_frames[0]);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].cget("-text"), "");
    EXPECT_EQ(labels[1].cget("-text"), "");
}

TEST_F(Column, HeaderCardIsAFullWidthThistleBandWithTitleAndDescription) {
    // The XML escapes are decoded once, so the labels must show the tags as plain characters:
    // &lt;b&gt; becomes <b> and is neither dropped nor rendered.
    write_feed_list(feed("/a", rss("Title &lt;b&gt;", "A &lt;i&gt;described&lt;/i&gt; feed", 0)));
    auto& v = make_quiet_view();
    ASSERT_EQ(v.news_frames.size(), 1u);
    const tk::Widget& card = v.news_frames[0];
    EXPECT_EQ(card.cget("-bg"), "thistle2");
    // Weight 1 lets the label column take up the spare width of the card.
    EXPECT_EQ(tk::call({"grid", "columnconfigure", card.path(), "0", "-weight"}), "1");
    // Stacked at full width, 10 px of padding above (and below).
    EXPECT_EQ(tk::call({"winfo", "manager", card.path()}), "column");
    EXPECT_EQ(geometry(card).y, 10);
    EXPECT_EQ(geometry(card).width, geometry(v.news_frame_wrapper->viewPort).width);

    struct Label {
        int row;
        std::string text, font, fg;
    };
    // Fonts are Tcl lists, so the braces hold a family name of two words together as one element.
    const Label expected[] = {
        {0, "Title <b>", "{Century Gothic} 18 bold", "firebrick3"},
        {1, "A <i>described</i> feed", "{Century Gothic} 15 italic", "firebrick4"},
    };
    for (const auto& e : expected) {
        const tk::Widget label = grid_cell(card, e.row, 0);
        EXPECT_EQ(label.cget("-text"), e.text);
        EXPECT_EQ(label.cget("-font"), e.font);
        EXPECT_EQ(label.cget("-fg"), e.fg);
        EXPECT_EQ(label.cget("-bg"), "thistle2");
        EXPECT_EQ(label.cget("-wraplength"), "800");
        EXPECT_EQ(label.cget("-justify"), "left");
        EXPECT_EQ(label.cget("-anchor"), "w");
        EXPECT_EQ(info("grid", label, "-sticky"), "ew");
        EXPECT_EQ(info("grid", label, "-padx"), "5");
        EXPECT_EQ(info("grid", label, "-pady"), "5");
    }
}

TEST_F(Column, NewsCardHoldsAGreyPictureBoxALinkTitleAndTheDetail) {
    write_feed_list(feed("/a", rss("A", "d", 1, "",
                                   "<author>ann@example.org</author>"
                                   "<pubDate>Mon, 01 Jan 2024</pubDate>")));
    auto& v = make_quiet_view();
    ASSERT_EQ(v.news_frames.size(), 2u);
    const tk::Widget& card = v.news_frames[1];
    EXPECT_EQ(card.cget("-bg"), "white");
    // Right under the header card's 10 px of padding below, at full width, no padding.
    const auto header = geometry(v.news_frames[0]);
    EXPECT_EQ(tk::call({"winfo", "manager", card.path()}), "column");
    // For example, a header 80 px high at y 10 ends at 90, and its padding puts this card at 100.
    EXPECT_EQ(geometry(card).y, header.y + header.height + 10);
    EXPECT_EQ(geometry(card).width, geometry(v.news_frame_wrapper->viewPort).width);

    const tk::Widget box = grid_cell(card, 0, 0);
    const tk::Widget title = grid_cell(card, 0, 1);
    const tk::Widget detail = grid_cell(card, 1, 1);
    EXPECT_EQ(tk::call({"winfo", "class", box.path()}), "Canvas");
    // An option starting with "grid " is asked of the grid, the others of the widget.
    struct Row {
        const tk::Widget& widget;
        const char* option;
        std::string expected;
    };
    // A -pady of two numbers is top, then bottom: the title's "5 0" and the detail's "0 5" leave
    // no gap between the two. The rows refer to the widgets above, which outlive the table.
    const Row rows[] = {
        {box, "-width", "150"},
        {box, "-height", "100"},
        {box, "-relief", "solid"},
        {box, "-bg", "grey50"},
        {box, "grid -rowspan", "2"},
        {box, "grid -sticky", "ew"},
        {box, "grid -padx", "5"},
        {box, "grid -pady", "5 0"},

        {title, "-text", "A item 0"},
        {title, "-fg", "blue"},
        {title, "-font", "{Helvetica Neue} 16 bold"},
        {title, "-cursor", "hand2"},
        {title, "-wraplength", "600"},
        {title, "-justify", "left"},
        {title, "-anchor", "w"},
        {title, "grid -sticky", "ew"},
        {title, "grid -pady", "5 0"},

        {detail, "-text", "Summary 0\n\nAuthor: ann@example.org\nDate published: Mon, 01 Jan 2024"},
        {detail, "-fg", "blue"},
        {detail, "-bg", "grey95"},
        {detail, "-font", "{Helvetica Neue} 14"},
        {detail, "-wraplength", "600"},
        {detail, "-justify", "left"},
        {detail, "-anchor", "w"},
        {detail, "grid -sticky", "ew"},
        {detail, "grid -padx", "5"},
        {detail, "grid -pady", "0 5"},
    };
    for (const Row& row : rows) {
        const std::string_view option = row.option;
        // Dropping the five characters of "grid " turns "grid -rowspan" into "-rowspan", the key
        // looked up in the grid's answer.
        const std::string actual = option.starts_with("grid ")
                                       ? info("grid", row.widget, std::string(option.substr(5)))
                                       : row.widget.cget(row.option);
        EXPECT_EQ(actual, row.expected) << row.widget.path() << " " << option;
    }
    // `c` serves as column and as row index. Weight 0 keeps the cells at their natural size when
    // the card is wider, in contrast to the header card.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(tk::call({"grid", "columnconfigure", card.path(), std::to_string(c), "-weight"}),
                  "0");
        EXPECT_EQ(tk::call({"grid", "rowconfigure", card.path(), std::to_string(c), "-weight"}),
                  "0");
    }
}

TEST_F(Column, LeftPressOnATitleOpensThatCardsLink) {
    write_feed_list(feed("/a", rss("A", "d", 3)));
    auto& v = make_quiet_view();
    // Card 0 is the header, so card 2 is the entry numbered 1, whose link ends in /A/1. Picking a
    // middle entry shows that each title is bound to its own link.
    const tk::Widget second_title = grid_cell(v.news_frames[2], 0, 1);
    const tk::Widget detail = grid_cell(v.news_frames[2], 1, 1);

    // Three events that must open nothing: a release without a press, a left press on the detail,
    // and a right press on the title.
    tk::call({"event", "generate", second_title.path(), "<ButtonRelease-1>", "-x", "2", "-y", "2"});
    tk::call({"event", "generate", detail.path(), "<Button-1>", "-x", "2", "-y", "2"});
    tk::call({"event", "generate", second_title.path(), "<Button-3>", "-x", "2", "-y", "2"});
    settle();
    EXPECT_TRUE(opened.empty());

    tk::call({"event", "generate", second_title.path(), "<Button-1>", "-x", "2", "-y", "2"});
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "http://example.org/A/1");
    EXPECT_EQ(opened[0].second, platform::BrowserTarget::NewTab);
}

TEST_F(Column, ANonWebLinkOpensNothingAndSaysSoInOneLine) {
    testing::internal::CaptureStderr();
    // Called without a view, as it is static. The line feed in the address must come out as the
    // four characters \x0a, so that the message stays on one line; the x after it is the address's
    // own last character.
    app::NewsReaderApp::open_link("javascript:alert(1)\nx");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "news_reader: not opening a non-web address: javascript:alert(1)\\x0ax\n");
    EXPECT_TRUE(opened.empty());
}

TEST_F(Column, FeedTextWithTclSyntaxIsShownLiterally) {
    const auto marker = dir / "pwned";
    // Command substitution, a variable, an unmatched brace and a trailing backslash: evaluated as
    // script, this would create the marker file or raise an error. The labels must return it
    // unchanged.
    const std::string evil = "[exec touch " + marker.string() + "] $env(HOME) { \\";
    write_feed_list(feed("/a", rss(evil, evil, 1)));
    auto& v = make_quiet_view();
    ASSERT_EQ(v.news_frames.size(), 2u);
    EXPECT_EQ(children(v.news_frames[0])[0].cget("-text"), evil);
    EXPECT_EQ(grid_cell(v.news_frames[1], 0, 1).cget("-text"), evil + " item 0");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Column, AddressesKeepTheirBlanks) {
    const std::string a = feed("/a", rss("A", "d", 0));
    write_feed_list(" " + a + "\n   \n");
    auto& v = make_quiet_view();
    // A blank-padded address is handed on unchanged and fails as such; so
    // does a line of blanks. Neither is trimmed into a working address.
    EXPECT_TRUE(v.news_frames.empty());
    EXPECT_TRUE(server.requests().empty());
}

// A missing list is no error: it reads as empty text, nothing is fetched, so no status line
// appears, and the listing of old cards is still printed.
TEST_F(Column, WithoutAFeedListTheColumnIsEmpty) {
    testing::internal::CaptureStdout();
    auto& v = make_view();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "news_frames:\n[]\n");
    EXPECT_TRUE(v.news_frames.empty());
    EXPECT_EQ(v.read_feed_file(), "");
}

// Two lists name different feeds, so the single title B tells which one was read.
TEST_F(Column, FeedListIsReadFromTheWorkingDirectory) {
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub" / "feed_urls.txt", feed("/a", rss("A", "d", 0)));
    write_feed_list(feed("/b", rss("B", "d", 0)));
    make_quiet_view();
    EXPECT_EQ(column(), (std::vector<std::string>{"B"}));
}

}  // namespace
