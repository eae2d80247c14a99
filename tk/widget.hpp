// Handles on Tk widgets. A handle is a path name: copying it does not copy
// the widget, and the widget lives until it (or an ancestor) is destroyed.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace tk {

class Widget {
  public:
    Widget() = default;
    explicit Widget(std::string path) : path_(std::move(path)) {}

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
    bool exists() const;

    bool operator==(const Widget&) const = default;

  private:
    std::string path_;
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
