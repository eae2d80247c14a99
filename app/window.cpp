// The main view's skeleton: window settings, news area and status bar.
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "tk/accessible.hpp"
#include "tk/error.hpp"

namespace app {

std::string Font::tcl() const {
    const std::string points = std::to_string(size);
    // An empty style is left out instead of becoming an empty third element: Font{"Helvetica
    // Neue", 13, ""} gives a list of two, the family and "13".
    return style.empty() ? tk::make_list({family, points}) : tk::make_list({family, points, style});
}

void set_window_icon() {
    // Installed: <prefix>/share/icons beside the resource directory.
    const std::filesystem::path icons =
        (wd.empty() ? std::filesystem::path(NR_DATA_DIR) : wd.parent_path()) / "icons" / "hicolor";
    // These four words come before the images. The size check after the loop compares against
    // them: more than four means that at least one icon was loaded, and without one the command is
    // not sent, as it needs an image.
    tk::Args command{"wm", "iconphoto", ".", "-default"};
    for (const char* size : {"128x128", "48x48", "32x32", "16x16"}) {
        const auto file = icons / size / "apps" / "news_reader.png";
        // With an error code the check reports an unreadable path as false instead of throwing, so
        // a missing size is just skipped.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            continue;
        // A file that Tk cannot read costs only its own size; the other icons are still set.
        try {
            command.push_back(tk::call({"image", "create", "photo", "-file", file.string()}));
        } catch (const tk::TkError& e) {
            std::cerr << "news_reader: icon " << file.string() << ": " << e.what() << '\n';
        }
    }
    if (command.size() > 4)
        tk::call(command);
}

NewsReaderApp::NewsReaderApp(const tk::Widget& parent_widget, const tk::Args& options)
    : tk::Frame(parent_widget, options), parent(parent_widget) {
    // Only the root window itself is set up; any other host keeps its own.
    if (parent.path() == ".") {
        tk::call({"wm", "geometry", ".", geometry(800, 600, 100, 100)});
        tk::call({"wm", "title", ".", "RSS Reader"});
        tk::call({"wm", "resizable", ".", "0", "0"});
    }
    create_widgets();
    // Must follow create_widgets: clearing the column and adding cards both dereference
    // news_frame_wrapper. The feeds are fetched within this call, so the constructor returns only
    // after that.
    setup_feed();
    setup_menubar();
}

NewsReaderApp::~NewsReaderApp() {
    // Pictures already posted to the UI thread hold only a weak reference to this; once it is
    // reset they are dropped instead of calling show_thumbnail on a destroyed view.
    alive_.reset();
    // Jobs on the process-wide pool outlive the view and share this flag: those not yet started
    // return at once, and running downloads see it as their sign to give up.
    column_gone_->store(true);
    article_images.clear();
    try {
        // A binding on a window that outlives this view must not call its
        // commands once they are gone.
        if (!key_toplevel_.empty() && tk::Widget(key_toplevel_).exists()) {
            for (const auto& [sequence, command] : key_bindings_) {
                // The binding is removed only if its script still contains this view's command. If
                // another view has since bound the same key on this window, its binding stays.
                if (tk::call({"bind", key_toplevel_, sequence}).find(command) !=
                    std::string::npos) {
                    tk::call({"bind", key_toplevel_, sequence, ""});
                }
            }
        }
        // Bindings on a tag, unlike those on a widget, do not go away with the widgets that carry
        // it.
        if (!title_tag_.empty()) {
            for (const char* sequence : TITLE_SEQUENCES)
                tk::call({"bind", title_tag_, sequence, ""});
        }
        // The scroll commands hold a reference to this object, so it goes only after their key
        // bindings have been removed.
        news_frame_wrapper.reset();
        if (exists())
            destroy();
        // The option naming the menu is cleared before the menu is destroyed, and only if the
        // parent still exists.
        if (!menubar.empty() && menubar.exists()) {
            if (parent.exists())
                tk::call({parent.path(), "configure", "-menu", ""});
            menubar.destroy();
        }
    } catch (const std::exception&) {
        // The interpreter is gone, and the widgets with it.
    }
}

void NewsReaderApp::create_widgets() {
    grid_columnconfigure(0, {"-weight", "1"});
    // Row 1, the news area, takes all spare height; the status bar in row 2 keeps its own.
    grid_rowconfigure(1, {"-weight", "1"});

    news_frame_wrapper =
        std::make_unique<widgets::ScrollFrame>(*this, scaled(widgets::ScrollFrame::PORT_ORIGIN));
    news_frame_wrapper->grid({"-row", "1", "-column", "0", "-sticky", "nsew", "-pady", px(10),
                              "-ipadx", px(5), "-ipady", px(5)});
    // Needs the scroll area made above, since each key's command keeps a reference to it.
    bind_scroll_keys();
    tk::describe(parent, {.role = tk::Role::Frame});
    tk::describe(*news_frame_wrapper, {.role = tk::Role::ScrollPane});

    frm_status = create("frame", *this);
    frm_status.grid({"-row", "2", "-column", "0", "-sticky", "ew"});
    tk::describe(frm_status, {.role = tk::Role::StatusBar});
    frm_status.grid_columnconfigure(0, {"-weight", "1"});
    frm_status.grid_columnconfigure(1, {"-weight", "1"});

    btn_settings = create("button", frm_status, {"-text", "Settings"});
    btn_settings.configure({"-command", btn_settings.command([this](auto) { open_settings(); })});
    btn_settings.grid({"-row", "0", "-column", "0", "-padx", px(10), "-sticky", "w"});
    tk::describe(btn_settings, {.role = tk::Role::PushButton});
    press_with_enter(btn_settings);
    bind_focus_keys();

    auto notice = create("label", frm_status,
                         {"-text", std::string(NOTICE), "-font",
                          Font{"Helvetica Neue", 13, ""}.tcl(), "-anchor", "e"});
    notice.grid({"-row", "0", "-column", "1", "-sticky", "ew", "-padx", px(5), "-pady", px(5)});
    tk::describe(notice, {.role = tk::Role::Label});

    news_frames.clear();
    article_images.clear();
}

void NewsReaderApp::bind_scroll_keys() {
    // On the view's top-level window: every widget of the main window has it
    // among its binding tags, the Settings dialog (a top-level of its own)
    // does not, so its text box keeps all its keys.
    key_toplevel_ = tk::call({"winfo", "toplevel", path()});
    auto& area = *news_frame_wrapper;
    // Negative counts scroll towards the top. The moveto values are fractions of the whole column:
    // 0 is its start, and 1 is limited by Tk to the last full view.
    const std::pair<const char*, std::function<void()>> keys[] = {
        {"<Up>", [&area] { area.yview_scroll(-1, "units"); }},
        {"<Down>", [&area] { area.yview_scroll(1, "units"); }},
        {"<Prior>", [&area] { area.yview_scroll(-1, "pages"); }},
        {"<Next>", [&area] { area.yview_scroll(1, "pages"); }},
        {"<Home>", [&area] { area.yview_moveto(0); }},
        {"<End>", [&area] { area.yview_moveto(1); }},
    };
    key_bindings_.clear();
    for (const auto& [sequence, scroll] : keys) {
        // The function is captured by copy, because the table of keys is local and gone before any
        // key is pressed.
        const std::string command = this->command([scroll](auto) { scroll(); });
        tk::call({"bind", key_toplevel_, sequence, command});
        // Kept so that the destructor can recognise its own bindings by their command.
        key_bindings_.emplace_back(sequence, command);
    }
}

}  // namespace app
