// The main window without a mouse, with real key events: Tab order over the
// news titles and the Settings button, the focus mark, keys that open a
// title, the Help menu and the Settings dialog.
#include <gtest/gtest.h>

#include "product/identity.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/label_pixels.hpp"
#include "tests/support/stderr_capture.hpp"
#include "tk/shaped_label.hpp"

namespace {

using app_test::AppTest;
using test_support::channel;

class Keyboard : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Every posted menu of the process that shows `label` first.
        tk::call({"proc", "posted_menus_starting", "label", R"tcl(
            set out {}
            set todo [winfo children .]
            while {[llength $todo]} {
                set todo [lassign $todo w]
                lappend todo {*}[winfo children $w]
                if {[winfo class $w] eq "Menu" && [winfo ismapped $w]
                        && [$w type 0] ne "tearoff" && [$w entrycget 0 -label] eq $label} {
                    lappend out $w
                }
            }
            return $out
        )tcl"});
    }

    app::NewsReaderApp& build(int feeds) {
        auto& v = make_column(feeds);
        tk::call({"focus", "-force", "."});
        settle();
        return v;
    }

    // The news titles in column order, as the cards show them.
    std::vector<std::pair<tk::Widget, tk::Widget>> titles() const {
        std::vector<std::pair<tk::Widget, tk::Widget>> out;
        for (const auto& card : view->news_frames) {
            const tk::Widget title = grid_cell(card, 0, 1);
            if (!title.empty())
                out.emplace_back(card, title);
        }
        return out;
    }

    static std::string focused() { return tk::call({"focus"}); }

    // A key pressed where the keyboard focus is, as the X server delivers it.
    static void press(const std::string& key) {
        const std::string target = focused();
        ASSERT_FALSE(target.empty()) << "nothing has the focus for " << key;
        tk::call({"event", "generate", target, key});
        settle();
    }

    static int number(const std::string& what, const tk::Widget& w) {
        return std::stoi(tk::call({"winfo", what, w.path()}));
    }

    // The card shows whole in the news area, or, taller than the area, from its top.
    void expect_in_view(const tk::Widget& card) const {
        const tk::Widget& canvas = view->news_frame_wrapper->canvas;
        const int inset =
            std::stoi(canvas.cget("-highlightthickness")) + std::stoi(canvas.cget("-borderwidth"));
        ASSERT_EQ(tk::call({"winfo", "ismapped", card.path()}), "1") << card.path();
        const int top = number("rooty", canvas) + inset;
        const int bottom = number("rooty", canvas) + number("height", canvas) - inset;
        const int card_top = number("rooty", card);
        if (number("height", card) > bottom - top) {
            EXPECT_EQ(card_top, top) << card.path();
        } else {
            EXPECT_GE(card_top, top) << card.path();
            EXPECT_LE(card_top + number("height", card), bottom) << card.path();
        }
    }

    double view_top() const { return std::stod(view->news_frame_wrapper->canvas({"yview"})); }
};

// Forty feeds make a column many views long, most of whose cards have no
// window while out of view: Tab still meets every title in column order,
// then the Settings button, then the first title again; Shift-Tab goes back.
TEST_F(Keyboard, TabWalksEveryTitleInColumnOrderThenSettings) {
    auto& v = build(40);
    const auto all = titles();
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(tk::call({"winfo", "ismapped", all.back().first.path()}), "0");

    for (std::size_t i = 0; i < all.size(); ++i) {
        press("<Tab>");
        ASSERT_EQ(focused(), all[i].second.path()) << "Tab " << i;
        expect_in_view(all[i].first);
        EXPECT_EQ(all[i].second.cget("-relief"), "solid");
        if (i > 0) {
            EXPECT_EQ(all[i - 1].second.cget("-relief"), "flat");
        }
    }
    EXPECT_GT(view_top(), 0.9);
    press("<Tab>");
    EXPECT_EQ(focused(), v.btn_settings.path());
    EXPECT_EQ(all.back().second.cget("-relief"), "flat");
    press("<Tab>");
    EXPECT_EQ(focused(), all.front().second.path());
    expect_in_view(all.front().first);

    // Shift-Tab, as Tk names it and as X sends it with Shift held.
    const char* backs[] = {"<Shift-Tab>", "<ISO_Left_Tab>"};
    press(backs[0]);
    EXPECT_EQ(focused(), v.btn_settings.path());
    for (std::size_t k = 0; k < 30; ++k) {
        press(backs[k % 2]);
        const auto& [card, title] = all[all.size() - 1 - k];
        ASSERT_EQ(focused(), title.path()) << "Shift-Tab " << k;
        expect_in_view(card);
    }
}

// With nothing focused in the window, Tab starts at the first title in
// view and Shift-Tab at the last, wherever the column has been scrolled.
TEST_F(Keyboard, FromTheWindowTabStartsInView) {
    auto& v = build(12);
    const auto all = titles();
    auto& area = *v.news_frame_wrapper;
    area.yview_moveto(0.5);
    settle();
    const double top = view_top();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto place = area.extent(all[i].first);
        ASSERT_TRUE(place);
        const auto view_band = area.view();
        if (place->top >= view_band.top && place->top < view_band.top + view_band.height)
            shown.push_back(i);
    }
    ASSERT_FALSE(shown.empty());
    for (const auto& [key, expected] :
         {std::pair{"<Tab>", shown.front()}, std::pair{"<Shift-Tab>", shown.back()}}) {
        tk::call({"focus", "-force", "."});
        settle();
        press(key);
        EXPECT_EQ(focused(), all[expected].second.path()) << key;
        EXPECT_NEAR(view_top(), top, 0.02) << key << ": the view stays where it was";
    }
}

// Return, keypad Enter and space do exactly what a click on the title does:
// the same address to the browser, and the same refusal of one that is not
// a web address.
TEST_F(Keyboard, KeysOpenTheFocusedTitleAsAClickDoes) {
    server.serve("/f",
                 channel("F", "d",
                         "<item><title>Web</title><link>https://example.org/a?b=1</link></item>"
                         "<item><title>Plain</title><link>http://example.org/x</link></item>"
                         "<item><title>Script</title><link>javascript:alert(1)</link></item>"
                         "<item><title>File</title><link>file:///etc/passwd</link></item>"));
    write_feed_list(server.url("/f"));
    make_quiet_view();
    tk::call({"focus", "-force", "."});
    settle();
    const auto all = titles();
    ASSERT_EQ(all.size(), 4u);
    for (const auto& [card, title] : all) {
        SCOPED_TRACE(title.cget("-text"));
        opened.clear();
        std::string click_said;
        {
            test_support::StderrCapture err;
            tk::call({"event", "generate", title.path(), "<Button-1>"});
            settle();
            click_said = err.text();
        }
        const auto by_click = opened;
        EXPECT_EQ(by_click.size(), click_said.empty() ? 1u : 0u);
        press("<Tab>");
        ASSERT_EQ(focused(), title.path());
        for (const char* key : {"<Return>", "<KP_Enter>", "<space>"}) {
            opened.clear();
            test_support::StderrCapture err;
            press(key);
            EXPECT_EQ(opened, by_click) << key;
            EXPECT_EQ(err.text(), click_said) << key;
        }
    }
}

// The scroll keys go on scrolling while a title has the focus, and a
// focused title whose card was scrolled away is still where Tab goes on from.
TEST_F(Keyboard, ScrollKeysWorkBesideTheFocus) {
    auto& v = build(8);
    const auto all = titles();
    press("<Tab>");
    ASSERT_EQ(focused(), all[0].second.path());
    const double page = [&] {
        const std::string both = v.news_frame_wrapper->canvas({"yview"});
        return std::stod(both.substr(both.find(' '))) - std::stod(both);
    }();
    press("<Next>");
    EXPECT_NEAR(view_top(), 0.9 * page, 0.01 * page);
    press("<Down>");
    EXPECT_NEAR(view_top(), page, 0.01 * page);
    EXPECT_EQ(focused(), all[0].second.path());
    press("<End>");
    EXPECT_EQ(focused(), all[0].second.path());
    opened.clear();
    press("<space>");  // opens, and does not scroll
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_GT(view_top(), 0.5);
    press("<Home>");
    EXPECT_EQ(view_top(), 0.0);
    press("<End>");
    press("<Tab>");
    EXPECT_EQ(focused(), all[1].second.path());
    expect_in_view(all[1].first);
}

// A card taller than the news area comes into view from its top.
TEST_F(Keyboard, ATallCardShowsItsTop) {
    std::string words;
    while (words.size() < 4000)
        words += "headline words ";
    server.serve("/f", channel("F", "d",
                               "<item><title>Short</title><link>http://example.org/1</link></item>"
                               "<item><title>" +
                                   words + "</title><link>http://example.org/2</link></item>"));
    write_feed_list(server.url("/f"));
    make_quiet_view();
    tk::call({"focus", "-force", "."});
    settle();
    const auto all = titles();
    ASSERT_EQ(all.size(), 2u);
    const tk::Widget& canvas = view->news_frame_wrapper->canvas;
    ASSERT_GT(number("reqheight", all[1].first), number("height", canvas));
    press("<Tab>");
    press("<Tab>");
    EXPECT_EQ(focused(), all[1].second.path());
    expect_in_view(all[1].first);
    EXPECT_GT(view_top(), 0.0);
}

// The mark takes no room: a focusable title asks for the size of a plain
// label with its text and shows the same pixels until it has the focus;
// focused, a black ring runs round its edge. Plain Tk labels and shaped
// ones (right-to-left text) alike. (Tab's part is the test above.)
TEST_F(Keyboard, FocusMarkTakesNoRoomAndShowsOnlyOnFocus) {
    server.serve("/f", channel("F", "d",
                               "<item><title>Plain title</title><link>http://example.org/1</link>"
                               "</item><item><title>\u0639\u0646\u0648\u0627\u0646 "
                               "\u0627\u0644\u062e\u0628\u0631</title>"
                               "<link>http://example.org/2</link></item>"));
    write_feed_list(server.url("/f"));
    make_quiet_view();
    tk::call({"focus", "-force", "."});
    settle();
    const auto all = titles();
    ASSERT_EQ(all.size(), 2u);
    // Twins made as the card made the title before it could take the focus,
    // at the size the title is given, in a window of their own beside the
    // main one.
    const tk::Widget twins = tk::Widget::create("toplevel", tk::root());
    std::vector<tk::Widget> twin;
    int bottom = 0, width = 0;
    for (const auto& [card, title] : all) {
        twin.push_back(tk::Widget::create(
            tk::label_kind(title.cget("-text")), twins,
            {"-text", title.cget("-text"), "-fg", title.cget("-fg"), "-font", title.cget("-font"),
             "-justify", "left", "-anchor", "w", "-wraplength", title.cget("-wraplength")}));
        const int h = number("height", title);
        width = std::max(width, number("width", title));
        tk::call({"place", twin.back().path(), "-x", "0", "-y", std::to_string(bottom), "-width",
                  std::to_string(number("width", title)), "-height", std::to_string(h)});
        bottom += h;
    }
    tk::call({"wm", "geometry", twins.path(),
              std::to_string(width) + "x" + std::to_string(bottom) + "+0+0"});
    tk::call({"wm", "geometry", ".", "+0+" + std::to_string(bottom + 50)});
    settle();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const tk::Widget& title = all[i].second;
        SCOPED_TRACE(title.cget("-text"));
        EXPECT_EQ(number("reqwidth", title), number("reqwidth", twin[i]));
        EXPECT_EQ(number("reqheight", title), number("reqheight", twin[i]));
        const auto before = test_support::window_image(title.path());
        const auto plain = test_support::window_image(twin[i].path());
        ASSERT_EQ(before.width, plain.width);
        ASSERT_EQ(before.height, plain.height);
        EXPECT_EQ(before.rgb, plain.rgb) << "unfocused, the title looks as it always did";

        tk::call({"focus", title.path()});
        settle();
        ASSERT_EQ(focused(), title.path());
        const auto marked = test_support::window_image(title.path());
        ASSERT_EQ(marked.width, before.width);
        const int ring = std::stoi(title.cget("-borderwidth"));
        ASSERT_GE(ring, 2);
        long dark = 0, edge = 0;
        for (int y = 0; y < marked.height; ++y) {
            for (int x = 0; x < marked.width; ++x) {
                if (x < ring || y < ring || x >= marked.width - ring || y >= marked.height - ring) {
                    ++edge;
                    dark += marked.at(x, y) == 0x000000;
                }
            }
        }
        EXPECT_EQ(dark, edge) << "the ring runs all round";
        tk::call({"focus", "."});
        settle();
        EXPECT_EQ(test_support::window_image(title.path()).rgb, before.rgb) << "and goes again";
    }
    twins.destroy();
}

// Settings from the keyboard: Return opens it with the text box ready, Tab
// goes on to Save (no tab is typed), Shift-Tab comes back, Escape closes it,
// Return on Save saves; the focus ends on the Settings button, never on a
// title that the refresh destroyed.
TEST_F(Keyboard, SettingsDialogFromTheKeyboard) {
    auto& v = build(2);
    press("<Tab>");
    press("<Shift-Tab>");
    ASSERT_EQ(focused(), v.btn_settings.path());

    press("<Return>");
    ASSERT_TRUE(v.wn_settings && v.wn_settings->exists());
    const tk::Widget dialog = *v.wn_settings;
    const tk::Widget text = grid_cell(dialog, 1, 0);
    const tk::Widget save = grid_cell(dialog, 2, 0);
    EXPECT_EQ(focused(), text.path());
    const std::string list = text({"get", "1.0", "end"});
    press("<Tab>");
    EXPECT_EQ(focused(), save.path());
    EXPECT_EQ(text({"get", "1.0", "end"}), list);
    press("<Shift-Tab>");
    EXPECT_EQ(focused(), text.path());
    press("<Control-Tab>");
    EXPECT_EQ(focused(), save.path());
    press("<Escape>");
    EXPECT_FALSE(dialog.exists());

    // Escape gave the focus back to the Settings button. Now a title has it
    // when the dialog is opened by a click; Save's refresh replaces every title.
    EXPECT_EQ(focused(), v.btn_settings.path());
    press("<Tab>");
    press("<Tab>");
    const auto old = titles();
    ASSERT_EQ(focused(), old[1].second.path());
    v.btn_settings({"invoke"});
    settle();
    ASSERT_TRUE(v.wn_settings->exists());
    grid_cell(*v.wn_settings, 1, 0)({"insert", "end", "\n" + server.url("/f0")});
    tk::call({"focus", "-force", grid_cell(*v.wn_settings, 2, 0).path()});
    testing::internal::CaptureStdout();
    // Tk's button shows itself pressed for a moment before it acts.
    press("<space>");
    EXPECT_TRUE(wait_for([&] { return !v.wn_settings->exists(); }));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(old[1].second.exists());
    EXPECT_EQ(titles().size(), 15u);
    EXPECT_EQ(focused(), v.btn_settings.path());
    press("<Tab>");
    EXPECT_EQ(focused(), titles().front().second.path());

    // A refresh from elsewhere while a title has the focus leaves it on a
    // living widget.
    testing::internal::CaptureStdout();
    v.setup_feed();
    settle();
    testing::internal::GetCapturedStdout();
    const std::string now = tk::call({"focus", "-lastfor", "."});
    EXPECT_TRUE(tk::Widget(now).exists()) << now;
    press("<Tab>");
    EXPECT_EQ(focused(), titles().front().second.path());
}

// F10 (Tk's own key) and Alt+H open the Help menu, whose entries the arrow
// keys and Return then choose; the label "Help" stays as it was.
TEST_F(Keyboard, HelpMenuOpensFromTheKeyboard) {
    auto& v = build(1);
    EXPECT_EQ(v.menubar({"entrycget", "end", "-underline"}), "-1");
    const struct {
        const char* open;
        std::vector<const char*> choose;
        bool about;
    } cases[] = {
        {"<F10>", {"<Return>"}, true},
        {"<Alt-h>", {"<Down>", "<Return>"}, false},
        {"<Alt-H>", {"<Escape>", "<Escape>"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        opened.clear();
        tk::call({"focus", "-force", "."});
        settle();
        press(c.open);
        const std::string menus = tk::call({"posted_menus_starting", "About"});
        ASSERT_EQ(tk::call({"llength", menus}), "1") << "the Help menu is posted";
        const std::size_t abouts = children(v).size();
        for (const char* key : c.choose)
            press(key);
        EXPECT_EQ(tk::call({"posted_menus_starting", "About"}), "");
        EXPECT_EQ(tk::call({"grab", "current"}), "");
        if (c.about) {
            EXPECT_EQ(children(v).size(), abouts + 1) << "an About window";
        } else if (std::string(c.choose.back()) == "<Return>") {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].first, product::HOME_PAGE);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

}  // namespace
