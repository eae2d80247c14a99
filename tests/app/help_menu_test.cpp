// The Help menu and the About window.
#include <gtest/gtest.h>

#include "product/identity.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using app_test::AppTest;

// Drives the Help menu of a live main window and reads the results back through Tk. Each test
// builds a quiet view, then invokes entries by index or generates key events, and compares
// widgets, focus and the fixture's `opened` list with what is expected. About windows are looked
// up among the view's children at the moment of asking, so the lookup has to come after the
// entries are invoked and the events settled.
class HelpMenu : public AppTest {
  protected:
    std::vector<tk::Widget> about_windows() const {
        std::vector<tk::Widget> out;
        for (const auto& w : children(*view)) {
            if (tk::call({"winfo", "class", w.path()}) == "Toplevel")
                out.push_back(w);
        }
        return out;
    }
};

TEST_F(HelpMenu, HoldsAboutThenWebsiteWithoutTearOff) {
    auto& v = make_quiet_view();
    EXPECT_EQ(tk::call({".", "cget", "-menu"}), v.menubar.path());
    EXPECT_EQ(tk::call({"winfo", "parent", v.menubar.path()}), ".");
    // The menu bar's one entry (a menu bar never shows a tear-off).
    EXPECT_EQ(v.menubar({"type", "end"}), "cascade");
    EXPECT_EQ(v.menubar({"index", "end"}), v.menubar({"index", "last"}));
    EXPECT_EQ(v.menubar({"entrycget", "end", "-label"}), "Help");
    EXPECT_EQ(v.menubar({"entrycget", "end", "-menu"}), v.mn_Help.path());
    // "end" gives a zero-based index, so the count is one more. With a tear-off at 0 and Help at
    // 1, entries is 2 and the loop checks index 0 alone; with Help at 0 it checks nothing.
    const int entries = std::stoi(v.menubar({"index", "end"})) + 1;
    for (int i = 0; i + 1 < entries; ++i)
        EXPECT_EQ(v.menubar({"type", std::to_string(i)}), "tearoff");

    // A tear-off would take index 0 and push both entries down by one; the other tests invoke
    // About as 0 and Website as 1.
    EXPECT_EQ(v.mn_Help.cget("-tearoff"), "0");
    EXPECT_EQ(v.mn_Help({"index", "end"}), "1");
    EXPECT_EQ(v.mn_Help({"entrycget", "0", "-label"}), "About");
    // An accelerator is only text drawn beside the label: Tk binds no key for it.
    EXPECT_EQ(v.mn_Help({"entrycget", "0", "-accelerator"}), "Command-A");
    EXPECT_EQ(v.mn_Help({"entrycget", "1", "-label"}), "Website");
    EXPECT_EQ(v.mn_Help({"entrycget", "1", "-accelerator"}), "Command-f");
}

TEST_F(HelpMenu, AboutOpensAnotherFixedWindowEachTime) {
    auto& v = make_quiet_view();
    v.mn_Help({"invoke", "0"});
    v.mn_Help({"invoke", "0"});
    settle();
    const auto windows = about_windows();
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows) {
        EXPECT_EQ(tk::call({"wm", "title", w.path()}), "About");
        EXPECT_EQ(tk::call({"wm", "resizable", w.path()}), "0 0");
        // An empty answer means the window is tied to no master, so the window manager treats it
        // as a window in its own right.
        EXPECT_EQ(tk::call({"wm", "transient", w.path()}), "");
        const auto labels = children(w);
        ASSERT_EQ(labels.size(), 1u);
        const tk::Widget& label = labels[0];
        EXPECT_EQ(label.cget("-font"), "{Apple SF Pro} 16");
        EXPECT_EQ(label.cget("-justify"), "center");
        // At 0 Tk breaks lines only at the newlines in the text, so the label's requested width
        // follows its longest line.
        EXPECT_EQ(label.cget("-wraplength"), "0");
        const std::string text = label.cget("-text");
        EXPECT_NE(text.find("\n\n\u00A9 2021"), std::string::npos) << text;
        // Tk reports the sides in this fixed order, however they were given.
        EXPECT_EQ(info("grid", label, "-sticky"), "nesw");
        // Sized by its text plus 20 px on every side.
        EXPECT_EQ(std::stoi(tk::call({"winfo", "width", w.path()})),
                  std::stoi(tk::call({"winfo", "reqwidth", label.path()})) + 40);
        EXPECT_EQ(std::stoi(tk::call({"winfo", "height", w.path()})),
                  std::stoi(tk::call({"winfo", "reqheight", label.path()})) + 40);
    }
    // Not modal: the main window keeps working.
    EXPECT_EQ(tk::call({"grab", "current"}), "");
}

TEST_F(HelpMenu, EscapeClosesTheFocusedAboutWindowAndTheFocusGoesBack) {
    auto& v = make_quiet_view();
    // A known starting point for the focus, which the last Escape has to restore.
    tk::call({"focus", "-force", v.btn_settings.path()});
    settle();
    v.mn_Help({"invoke", "0"});
    // Lets the first window take the focus before the second opens; the second then has the first
    // to give it back to.
    settle();
    v.mn_Help({"invoke", "0"});
    settle();
    const auto windows = about_windows();
    ASSERT_EQ(windows.size(), 2u);
    // Each takes the focus as it opens; Escape closes the focused one alone,
    // and the focus goes back to where it was before that one opened.
    EXPECT_EQ(tk::call({"focus"}), windows[1].path());
    tk::call({"event", "generate", windows[1].path(), "<KeyPress>", "-keysym", "Escape"});
    settle();
    EXPECT_FALSE(windows[1].exists());
    ASSERT_TRUE(windows[0].exists());
    EXPECT_EQ(tk::call({"focus"}), windows[0].path());
    // Other keys leave it open.
    tk::call({"event", "generate", windows[0].path(), "<KeyPress>", "-keysym", "a"});
    settle();
    EXPECT_TRUE(windows[0].exists());
    tk::call({"event", "generate", windows[0].path(), "<KeyPress>", "-keysym", "Escape"});
    settle();
    EXPECT_FALSE(windows[0].exists());
    EXPECT_EQ(tk::call({"focus"}), v.btn_settings.path());
}

TEST_F(HelpMenu, WebsiteAsksForANewWindowEachTime) {
    auto& v = make_quiet_view();
    v.mn_Help({"invoke", "1"});
    v.mn_Help({"invoke", "1"});
    ASSERT_EQ(opened.size(), 2u);
    for (const auto& [url, target] : opened) {
        EXPECT_EQ(url, product::HOME_PAGE);
        EXPECT_TRUE(url.starts_with("https://"));
        EXPECT_EQ(target, platform::BrowserTarget::NewWindow);
    }
}

TEST_F(HelpMenu, AcceleratorKeysDoNothing) {
    auto& v = make_quiet_view();
    // Tk sends key events to the focus window, so the main window must hold the focus for the keys
    // to reach its bindings.
    tk::call({"focus", "-force", v.path()});
    for (const char* key :
         {"<Control-Key-a>", "<Key-A>", "<Control-Key-f>", "<Key-f>", "<Alt-Key-a>"}) {
        tk::call({"event", "generate", v.path(), key});
    }
    settle();
    EXPECT_TRUE(about_windows().empty());
    EXPECT_TRUE(opened.empty());
    // Looks at the bindings themselves as well, since the keys above try only some modifiers:
    // "-a>" would match `<Control-Key-a>` and any other modified a.
    for (const char* tag : {".", "all"}) {
        const std::string bindings = tk::call({"bind", tag});
        EXPECT_EQ(bindings.find("-a>"), std::string::npos) << bindings;
        EXPECT_EQ(bindings.find("-f>"), std::string::npos) << bindings;
    }
}

}  // namespace
