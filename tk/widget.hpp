// Handles on Tk widgets. A handle is a path name: copying it does not copy
// the widget, and the widget lives until it (or an ancestor) is destroyed.
// Path names are reused once their widget is gone, so a handle also keeps the
// identity of its widget, and never answers for a newer one under its name.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace tk {

class Widget {
  public:
    Widget() = default;
    // The widget that has `path` now. Made on the UI thread, the handle
    // keeps that widget's identity; elsewhere it knows the name alone.
    explicit Widget(std::string path);

    // Creates a widget of Tk command `kind` ("frame", "label"...) as a new
    // child of `parent` with the given option/value pairs.
    static Widget create(std::string_view kind, const Widget& parent, const Args& options = {});

    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }

    void configure(const Args& options) const;
    std::string cget(std::string_view option) const;
    void grid(const Args& options = {}) const;
    void pack(const Args& options = {}) const;
    void grid_columnconfigure(int column, const Args& options) const;
    void grid_rowconfigure(int row, const Args& options) const;
    // Binds `sequence` on this widget to `fn`; `fields` are Tk's %-fields
    // handed to fn as arguments (e.g. "%w").
    void bind(std::string_view sequence, Callback fn, const Args& fields = {}) const;
    // A Tcl command name that calls fn and dies with this widget.
    std::string command(Callback fn) const;
    // Calls the widget's own subcommand: `widget(args...)`.
    std::string operator()(std::initializer_list<std::string_view> args) const;
    void destroy() const;
    // Whether the handle's own widget still exists: false once it is
    // destroyed, also when a newer widget has taken its path name since.
    // UI thread; other threads may hold and copy handles.
    bool exists() const;

    // The same path name and the same widget.
    bool operator==(const Widget&) const = default;

  private:
    Widget(std::string path, std::uint64_t identity)
        : path_(std::move(path)), identity_(identity) {}

    std::string path_;
    // 0 for a widget that this layer did not make, known by its name alone.
    std::uint64_t identity_ = 0;
};

// The root window ".".
Widget root();

// A plain frame; classes that "are" a frame derive from it.
class Frame : public Widget {
  public:
    explicit Frame(const Widget& parent, const Args& options = {})
        : Widget(create("frame", parent, options)) {}
};

}  // namespace tk
