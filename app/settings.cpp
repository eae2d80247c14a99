// The Settings dialog: edit the feed list as text; Save writes and refreshes.
#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "platform/text_file.hpp"
#include "tk/accessible.hpp"

namespace app {

void NewsReaderApp::open_settings() {
    auto window = create("toplevel", tk::root());
    wn_settings = window;
    tk::call({"wm", "title", window.path(), "RSS Reader Settings"});
    tk::call({"wm", "geometry", window.path(), geometry(600, 300, 300, 100)});
    tk::call({"wm", "transient", window.path(), tk::call({"winfo", "toplevel", path()})});
    tk::call({"grab", "set", window.path()});
    tk::call({"wm", "resizable", window.path(), "0", "0"});
    window.grid_rowconfigure(1, {"-weight", "1"});
    window.grid_columnconfigure(0, {"-weight", "1"});
    tk::describe(window, {.role = tk::Role::Dialog});
    // Escape is the window manager's close control: nothing is written. Bound
    // on the window, it reaches it from every child after their own bindings,
    // so the text box keeps all its keys (its class ignores Escape). The focus
    // goes back to where it was, moved while the application still holds it:
    // once the dialog is gone, Tk would only note it for later.
    const std::string focus_before = tk::call({"focus", "-lastfor", path()});
    window.bind("<Escape>", [this, window, focus_before](auto) {
        const tk::Widget before(focus_before);
        tk::call({"focus", before.exists() ? before.path() : btn_settings.path()});
        window.destroy();
    });

    auto label = create("label", window,
                        {"-text", "Insert Feed URL List (one feed per line)", "-anchor", "w"});
    label.grid({"-row", "0", "-column", "0", "-sticky", "ew", "-padx", px(5), "-pady", px(5)});
    tk::describe(label, {.role = tk::Role::Label});

    auto txt_feeds = create("text", window);
    txt_feeds.grid(
        {"-row", "1", "-column", "0", "-sticky", "nsew", "-padx", px(5), "-pady", px(5)});
    tk::describe(txt_feeds, {.role = tk::Role::Text, .name_from = label});
    // Tab leaves the box for the Save button, as in a form: a tab character
    // has no place in a list of addresses (Tk's text box would insert one).
    // Shift-Tab and Control-Tab keep Tk's traversal.
    const std::string tab_out = txt_feeds.command([](auto args) {
        if (!args.empty())
            tk::call({"focus", tk::call({"tk_focusNext", args[0]})});
    });
    tk::call({"bind", txt_feeds.path(), "<Key-Tab>", tab_out + " %W; break"});

    auto btn_save_setting = create("button", window, {"-text", "Save"});
    btn_save_setting.configure({"-command", btn_save_setting.command([this, txt_feeds](auto) {
                                    save_feed_file(txt_feeds);
                                })});
    btn_save_setting.grid({"-row", "2", "-column", "0"});
    tk::describe(btn_save_setting, {.role = tk::Role::PushButton});
    press_with_enter(btn_save_setting);

    try {
        txt_feeds({"insert", "end", read_feed_file()});
    } catch (const platform::FileError& e) {
        // An empty box saved over an unreadable file would lose its content.
        window.destroy();
        show_error("cannot read the feed list", e.what(), tk::root());
        return;
    }
    // Ready to type into; Tk gives it the keys once the dialog has the focus.
    tk::call({"focus", txt_feeds.path()});
}

void NewsReaderApp::save_feed_file(const tk::Widget& feed_field) {
    // Without the line break that the text box itself keeps after the last line.
    const std::string text = feed_field({"get", "1.0", "end - 1 chars"});
    // A failed step ends the flow: the dialog stays open with its text and grab.
    const tk::Widget dialog = wn_settings.value_or(feed_field);
    try {
        write_feed_file(text);
    } catch (const platform::FileError& e) {
        show_error("cannot save the feed list", e.what(), dialog);
        return;
    }
    try {
        setup_feed();
    } catch (const platform::FileError& e) {
        show_error("cannot read the feed list", e.what(), dialog);
        return;
    }
    // The old titles are gone: the focus goes back to the button that opened
    // the dialog, moved while the application still holds it.
    tk::call({"focus", btn_settings.path()});
    if (wn_settings && wn_settings->exists())
        wn_settings->destroy();
}

}  // namespace app
