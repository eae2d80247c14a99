/*
 * Checks the main view by asking Tk what it laid out: the fixture builds a view, and the tests
 * compare window manager settings, grid options and pixel positions, read back as text, with exact
 * values. One test hosts a view in a toplevel instead of the root. The last one fills the column
 * from the local server, presses keys on different widgets and reads the canvas's scroll
 * fractions, each press starting from where the one before left the column.
 */
#include <gtest/gtest.h>

#include "tests/app/app_fixture.hpp"

namespace {

using app::NewsReaderApp;
using app_test::AppTest;
using app_test::rss;

using MainWindow = AppTest;

TEST_F(MainWindow, RootWindowIsFixedAt800x600Titled) {
    auto& v = make_view();
    EXPECT_EQ(tk::call({"wm", "geometry", "."}), "800x600+100+100");
    EXPECT_EQ(tk::call({"wm", "title", "."}), "RSS Reader");
    EXPECT_EQ(tk::call({"wm", "resizable", "."}), "0 0");
    EXPECT_EQ(tk::call({"winfo", "width", v.path()}), "800");
    EXPECT_TRUE(v.news_frames.empty());
    EXPECT_TRUE(v.article_images.empty());
    EXPECT_FALSE(v.wn_settings.has_value());
}

TEST_F(MainWindow, NewsAreaStatusBarAndNotice) {
    auto& v = make_view();
    const auto& area = *v.news_frame_wrapper;
    EXPECT_EQ(info("grid", area, "-row"), "1");
    EXPECT_EQ(info("grid", area, "-sticky"), "nesw");
    EXPECT_EQ(info("grid", area, "-pady"), "10");
    EXPECT_EQ(info("grid", area, "-padx"), "0");
    EXPECT_EQ(info("grid", area, "-ipadx"), "5");
    EXPECT_EQ(info("grid", area, "-ipady"), "5");
    // Row 1 and column 0 carry weight so that the news area takes up the spare space of the
    // window.
    EXPECT_EQ(tk::call({"grid", "rowconfigure", v.path(), "1", "-weight"}), "1");
    EXPECT_EQ(tk::call({"grid", "columnconfigure", v.path(), "0", "-weight"}), "1");

    // 10 px gap above the news area and between it and the status bar.
    const int area_y = std::stoi(tk::call({"winfo", "y", area.path()}));
    const int area_h = std::stoi(tk::call({"winfo", "height", area.path()}));
    const int status_y = std::stoi(tk::call({"winfo", "y", v.frm_status.path()}));
    const int status_h = std::stoi(tk::call({"winfo", "height", v.frm_status.path()}));
    EXPECT_EQ(area_y, 10);
    EXPECT_EQ(status_y, area_y + area_h + 10);
    EXPECT_EQ(status_y + status_h, std::stoi(tk::call({"winfo", "height", v.path()})));
    // Given exactly the height it asks for, the status bar is neither squeezed nor stretched by
    // the news area above it.
    EXPECT_EQ(status_h, std::stoi(tk::call({"winfo", "reqheight", v.frm_status.path()})));

    EXPECT_EQ(info("grid", v.frm_status, "-sticky"), "ew");
    EXPECT_EQ(v.btn_settings.cget("-text"), "Settings");
    EXPECT_EQ(info("grid", v.btn_settings, "-column"), "0");
    EXPECT_EQ(info("grid", v.btn_settings, "-sticky"), "w");
    EXPECT_EQ(info("grid", v.btn_settings, "-padx"), "10");
    EXPECT_EQ(tk::call({"winfo", "x", v.btn_settings.path()}), "10");

    // The notice is looked up by its grid place, row 0, column 1, beside the Settings button in
    // column 0.
    const tk::Widget notice = grid_cell(v.frm_status, 0, 1);
    EXPECT_NE(notice.cget("-text").find("2021"), std::string::npos);
    EXPECT_EQ(notice.cget("-anchor"), "e");
    // Tk returns the font as a Tcl list, so the family name, which has a space in it, comes back
    // in braces.
    EXPECT_EQ(notice.cget("-font"), "{Helvetica Neue} 13");
    EXPECT_EQ(info("grid", notice, "-sticky"), "ew");
    EXPECT_EQ(info("grid", notice, "-padx"), "5");
    EXPECT_EQ(info("grid", notice, "-pady"), "5");
    EXPECT_EQ(tk::call({"grid", "columnconfigure", v.frm_status.path(), "0", "-weight"}), "1");
    EXPECT_EQ(tk::call({"grid", "columnconfigure", v.frm_status.path(), "1", "-weight"}), "1");
}

TEST_F(MainWindow, OtherHostKeepsItsOwnWindowSettings) {
    auto top = tk::Widget::create("toplevel", tk::root());
    tk::call({"wm", "title", top.path(), "Mine"});
    tk::call({"wm", "geometry", top.path(), "300x200+5+5"});
    {
        // The inner scope destroys the view while its host window still exists; the host is
        // destroyed only afterwards.
        NewsReaderApp other(top, {"-bg", "red"});
        other.pack({"-fill", "both", "-expand", "true"});
        settle();
        EXPECT_EQ(tk::call({"wm", "title", top.path()}), "Mine");
        EXPECT_EQ(tk::call({"wm", "geometry", top.path()}), "300x200+5+5");
        // Both directions resizable is Tk's default for a toplevel, so this shows the view left it
        // alone.
        EXPECT_EQ(tk::call({"wm", "resizable", top.path()}), "1 1");
        EXPECT_EQ(other.cget("-bg"), "red");
        EXPECT_TRUE(other.news_frame_wrapper->exists());
        // The menu bar does go to the host window, whichever one that is.
        EXPECT_EQ(top.cget("-menu"), other.menubar.path());
    }
    top.destroy();
}

// Keys scroll the news area through its own scrolling, in the main window
// only: the Settings dialog's text box keeps its keys.
TEST_F(MainWindow, KeysScrollTheColumnButNotFromSettings) {
    std::string list;
    for (int f = 0; f < 8; ++f) {
        server.serve("/f" + std::to_string(f), rss("F" + std::to_string(f), "d", 5));
        list += server.url("/f" + std::to_string(f)) + "\n";
    }
    write_feed_list(list);
    auto& v = make_quiet_view();
    const auto& area = *v.news_frame_wrapper;
    // The canvas answers with two fractions of the column, the top and bottom of the visible part,
    // such as "0.0 0.25". The second is parsed from the blank onwards, as stod skips leading
    // blanks.
    auto yview = [&] {
        const std::string both = area.canvas({"yview"});
        return std::make_pair(std::stod(both), std::stod(both.substr(both.find(' '))));
    };
    // Tk sends generated key events to the window with the focus, so the focus is forced to the
    // widget first. Settling lets the scroll finish before the next reading.
    auto press = [&](const tk::Widget& w, const char* key) {
        tk::call({"focus", "-force", w.path()});
        tk::call({"event", "generate", w.path(), key});
        settle();
    };
    const auto [top0, bottom0] = yview();
    ASSERT_EQ(top0, 0.0);
    // With the top at 0, the bottom fraction is the share of the column that is visible, the unit
    // for the distances below.
    const double page = bottom0 - top0;

    // Page Down moves by the canvas's page (nine tenths of the visible part).
    press(v.btn_settings, "<Next>");
    EXPECT_NEAR(yview().first, 0.9 * page, 0.01 * page);
    press(v, "<Down>");
    // Down adds a tenth of the visible part: 0.9 + 0.1 = 1 page from the top. The tolerance, a
    // hundredth of a page, is well below that step.
    EXPECT_NEAR(yview().first, page, 0.01 * page);
    press(v, "<End>");
    EXPECT_EQ(yview().second, 1.0);
    press(v, "<Prior>");
    // From the end the bottom fraction is measured instead: 1 less 0.9 page here, then 1 less a
    // whole page after Up.
    EXPECT_NEAR(yview().second, 1.0 - 0.9 * page, 0.01 * page);
    press(v, "<Up>");
    EXPECT_NEAR(yview().second, 1.0 - page, 0.01 * page);
    press(v, "<Home>");
    EXPECT_EQ(yview().first, 0.0);

    v.btn_settings({"invoke"});
    settle();
    const tk::Widget text = grid_cell(*v.wn_settings, 1, 0);
    text({"mark", "set", "insert", "1.0"});
    press(text, "<End>");
    press(text, "<Next>");
    // Home left the column at the top, where End or Page Down reaching it would show as a top
    // above 0. Home itself could not show there, so it is pressed only after this check.
    EXPECT_EQ(yview().first, 0.0);
    press(text, "<Home>");
    // The text box handled them: its cursor went to the end of the line, and back.
    text({"mark", "set", "insert", "1.0"});
    press(text, "<End>");
    EXPECT_EQ(text({"index", "insert"}), text({"index", "1.0 lineend"}));
    EXPECT_EQ(yview().first, 0.0);
    v.wn_settings->destroy();
}

}  // namespace
