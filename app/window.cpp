// The main view's skeleton: window settings, news area and status bar.
#include <string>

#include "app/News_Reader.hpp"

namespace app {

std::string Font::tcl() const {
    const std::string points = std::to_string(size);
    return style.empty() ? tk::make_list({family, points}) : tk::make_list({family, points, style});
}

NewsReaderApp::NewsReaderApp(const tk::Widget& parent_widget, const tk::Args& options)
    : tk::Frame(parent_widget, options), parent(parent_widget) {
    // Only the root window itself is set up; any other host keeps its own.
    if (parent.path() == ".") {
        tk::call({"wm", "geometry", ".", "800x600+100+100"});
        tk::call({"wm", "title", ".", "RSS Reader"});
        tk::call({"wm", "resizable", ".", "0", "0"});
    }
    create_widgets();
    setup_feed();
    setup_menubar();
}

NewsReaderApp::~NewsReaderApp() {
    alive_.reset();
    column_gone_->store(true);
    article_images.clear();
    try {
        news_frame_wrapper.reset();
        if (exists()) destroy();
        if (!menubar.empty() && menubar.exists()) {
            if (parent.exists()) tk::call({parent.path(), "configure", "-menu", ""});
            menubar.destroy();
        }
    } catch (const std::exception&) {
        // The interpreter is gone, and the widgets with it.
    }
}

void NewsReaderApp::create_widgets() {
    grid_columnconfigure(0, {"-weight", "1"});
    grid_rowconfigure(1, {"-weight", "1"});

    news_frame_wrapper = std::make_unique<widgets::ScrollFrame>(*this);
    news_frame_wrapper->grid({"-row", "1", "-column", "0", "-sticky", "nsew", "-pady", "10",
                              "-ipadx", "5", "-ipady", "5"});

    frm_status = create("frame", *this);
    frm_status.grid({"-row", "2", "-column", "0", "-sticky", "ew"});
    frm_status.grid_columnconfigure(0, {"-weight", "1"});
    frm_status.grid_columnconfigure(1, {"-weight", "1"});

    btn_settings = create("button", frm_status, {"-text", "Settings"});
    btn_settings.configure({"-command", btn_settings.command([this](auto) { open_settings(); })});
    btn_settings.grid({"-row", "0", "-column", "0", "-padx", "10", "-sticky", "w"});

    auto notice = create("label", frm_status,
                         {"-text", std::string(NOTICE), "-font",
                          Font{"Helvetica Neue", 13, ""}.tcl(), "-anchor", "e"});
    notice.grid({"-row", "0", "-column", "1", "-sticky", "ew", "-padx", "5", "-pady", "5"});

    news_frames.clear();
    article_images.clear();
}

}  // namespace app
