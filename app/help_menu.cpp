// The Help menu: About window and the maker's website.
#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "platform/browser.hpp"
#include "product/identity.hpp"
#include "tk/accessible.hpp"
#include "tk/shaped_label.hpp"

namespace app {
namespace {

constexpr std::string_view ABOUT_TEXT =
    "RSS Reader\n"
    "A small desktop reader for RSS and Atom feeds,\n"
    "made by Brimvale Software for the 2021 Brimvale hack week.\n"
    "\n"
    "\u00A9 2021 Brimvale Software. All rights reserved.";

}  // namespace

void NewsReaderApp::setup_menubar() {
    menubar = create("menu", parent);
    mn_Help = create("menu", menubar, {"-tearoff", "0"});
    mn_Help({"add", "command", "-label", "About", "-accelerator", "Command-A", "-command",
             mn_Help.command([this](auto) { about(); })});
    mn_Help({"add", "command", "-label", "Website", "-accelerator", "Command-f", "-command",
             mn_Help.command([this](auto) { openurl(); })});
    menubar({"add", "cascade", "-label", "Help", "-menu", mn_Help.path()});
    parent.configure({"-menu", menubar.path()});
    tk::describe(menubar, {.role = tk::Role::MenuBar});
    tk::describe(mn_Help, {.role = tk::Role::Menu});
}

void NewsReaderApp::about() {
    auto wn_about = create("toplevel", *this);
    tk::call({"wm", "title", wn_about.path(), "About"});
    tk::call({"wm", "resizable", wn_about.path(), "0", "0"});
    tk::describe(wn_about, {.role = tk::Role::Dialog});
    auto lbl_about_title =
        create(tk::label_kind(ABOUT_TEXT), wn_about,
               {"-text", std::string(ABOUT_TEXT), "-font", Font{"Apple SF Pro", 16, ""}.tcl()});
    lbl_about_title.grid(
        {"-row", "0", "-column", "0", "-sticky", "nsew", "-padx", px(20), "-pady", px(20)});
    tk::describe(lbl_about_title, {.role = tk::Role::Label});
    // Escape closes it, as it closes Settings: without a window manager's
    // shortcut, a keyboard user has no other way. The window takes the
    // focus so that the key reaches it; the focus then goes back to where
    // it was, moved while the application still holds it.
    const tk::Widget focus_before(tk::call({"focus"}));
    wn_about.bind("<Escape>", [this, wn_about, focus_before](auto) {
        const bool back = !focus_before.empty() && focus_before.exists();
        tk::call({"focus", back ? focus_before.path() : tk::call({"winfo", "toplevel", path()})});
        wn_about.destroy();
    });
    tk::call({"focus", wn_about.path()});
}

void NewsReaderApp::openurl() {
    platform::open_browser(std::string(product::HOME_PAGE), platform::BrowserTarget::NewWindow);
}

}  // namespace app
