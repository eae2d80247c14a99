#include "tk/desktop_scale.hpp"

#include <X11/Xft/Xft.h>
#include <X11/Xresource.h>
#include <tcl.h>
#include <tk.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <type_traits>

#include "tk/interp.hpp"
#include "tk/tcl_interp.hpp"

namespace tk {
namespace {

Display* display() {
    return Tk_Display(Tk_MainWindow(detail::tcl_interp()));
}

struct DatabaseDeleter {
    void operator()(XrmDatabase db) const { XrmDestroyDatabase(db); }
};

// A default in pixels: a plain whole number (no unit such as "m").
std::optional<int> plain_pixels(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> xft_dpi_resource() {
    const char* resources = XResourceManagerString(display());
    if (resources == nullptr)
        return std::nullopt;
    XrmInitialize();
    const std::unique_ptr<std::remove_pointer_t<XrmDatabase>, DatabaseDeleter> db(
        XrmGetStringDatabase(resources));
    char* type = nullptr;
    XrmValue value{};
    if (!db || !XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) ||
        value.addr == nullptr)
        return std::nullopt;
    return std::string(value.addr);
}

double screen_dpi() {
    const double pixels = std::stod(call({"winfo", "screenheight", "."}));
    const double mm = std::stod(call({"winfo", "screenmmheight", "."}));
    return mm > 0 ? pixels * 25.4 / mm : 0.0;
}

void set_font_dpi(double dpi) {
    call({"tk", "scaling", std::to_string(dpi / 72.0)});
    // Xft takes the resolution from the display's resource database, read
    // once per display: the value goes there, and Xft is made to read it
    // again, keeping every other Xft setting the desktop made.
    Display* dpy = display();
    XrmInitialize();
    // Reading a default loads the display's database if it is not yet.
    XGetDefault(dpy, "Xft", "dpi");
    XrmDatabase db = XrmGetDatabase(dpy);
    const bool had_database = db != nullptr;
    XrmPutStringResource(&db, "Xft.dpi", std::to_string(dpi).c_str());
    // Only a database made here is handed over: XrmSetDatabase destroys the
    // one XGetDefault made, even when given that same one.
    if (!had_database)
        XrmSetDatabase(dpy, db);
    XftDefaultSet(dpy, nullptr);
}

void scale_default_lengths(double scale) {
    struct Default {
        const char* widget_class;
        const char* option;
        const char* database_name;
    };
    static constexpr Default defaults[] = {
        {"frame", "-borderwidth", "borderWidth"},
        {"frame", "-highlightthickness", "highlightThickness"},
        {"toplevel", "-borderwidth", "borderWidth"},
        {"toplevel", "-highlightthickness", "highlightThickness"},
        {"label", "-borderwidth", "borderWidth"},
        {"label", "-highlightthickness", "highlightThickness"},
        {"label", "-padx", "padX"},
        {"label", "-pady", "padY"},
        {"button", "-borderwidth", "borderWidth"},
        {"button", "-highlightthickness", "highlightThickness"},
        {"button", "-padx", "padX"},
        {"button", "-pady", "padY"},
        {"canvas", "-borderwidth", "borderWidth"},
        {"canvas", "-highlightthickness", "highlightThickness"},
        {"text", "-borderwidth", "borderWidth"},
        {"text", "-highlightthickness", "highlightThickness"},
        {"text", "-padx", "padX"},
        {"text", "-pady", "padY"},
        {"scrollbar", "-borderwidth", "borderWidth"},
        {"scrollbar", "-highlightthickness", "highlightThickness"},
        {"scrollbar", "-width", "width"},
        {"menu", "-borderwidth", "borderWidth"},
        {"menu", "-activeborderwidth", "activeBorderWidth"},
    };
    // The built-in defaults, read from a widget made for the purpose; ones
    // in physical units ("3m") already follow the point scaling.
    // Path names are never reused in a process: one new name per probe.
    static int probes = 0;
    for (const auto& d : defaults) {
        const std::string probe = ".nr_default_probe" + std::to_string(probes++);
        call({d.widget_class, probe});
        const std::string option_record = call({probe, "configure", d.option});
        const std::string widget_class = call({"winfo", "class", probe});
        call({"destroy", probe});
        const auto value = plain_pixels(call({"lindex", option_record, "3"}));
        if (!value || *value <= 0)
            continue;
        const long scaled = std::lround(*value * scale);
        call({"option", "add", "*" + widget_class + "." + d.database_name, std::to_string(scaled),
              "widgetDefault"});
    }
}

}  // namespace tk
