// The one Tcl/Tk interpreter of the process, owned by the UI thread.
// Data always travels as separate argument objects, never spliced into a
// script, so feed text such as "[exec rm x]" is shown literally.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Tcl_Interp;

namespace tk {

class Interp;
Interp& interp();
namespace detail {
Tcl_Interp* tcl_interp();
void report(std::string_view message);
}  // namespace detail

using Args = std::vector<std::string>;
// A C++ callable registered as a Tcl command; receives the command's arguments.
using Callback = std::function<void(std::span<const std::string> args)>;

class Interp {
  public:
    // Creates the interpreter and Tk's root window "." (not shown until the
    // event loop runs), and removes `send`. `app_name` names the program to
    // the window manager (both parts of WM_CLASS, which desktop entries match)
    // and is the root window's default title; empty keeps Tk's "tk".
    explicit Interp(std::string_view app_name = {});
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    // Calls one command with each element as one argument object; returns
    // the result as text. Throws TkError on TCL_ERROR.
    std::string call(std::initializer_list<std::string_view> args);
    std::string call(std::span<const std::string> args);

    // Registers `fn` under a new unique command name and returns the name.
    // The command is deleted when the widget `owner` is destroyed (or with
    // the interpreter when owner is empty).
    std::string create_command(Callback fn, const std::string& owner);

    // Runs the event loop until the root window is destroyed.
    void main_loop();
    // Handles every pending event, idle tasks included (tests and tools).
    void update();

    // The name given at construction; it also begins the layer's diagnostics.
    const std::string& app_name() const { return app_name_; }

  private:
    struct CommandOwner;
    // The layer's own code reaches the C interpreter through tk/tcl_interp.hpp.
    friend Tcl_Interp* detail::tcl_interp();
    friend void detail::report(std::string_view message);
    friend Interp& interp();

    // The interpreter of this process, set by the constructor.
    static Interp* current_;
    Tcl_Interp* interp_ = nullptr;
    std::string app_name_;
    // Widgets whose destruction deletes commands, by path name.
    std::unordered_map<std::string, CommandOwner*> owners_;
};

// The interpreter of this process; Interp's constructor installs it.
// Throws TkError when there is none.
Interp& interp();

// Convenience over interp().call.
std::string call(std::initializer_list<std::string_view> args);
std::string call(std::span<const std::string> args);

// A Tcl list of the given elements, properly quoted (for option values
// such as fonts that Tk reads as lists).
std::string make_list(std::initializer_list<std::string_view> elements);

// A path name for a new child of `parent` that no widget of this process
// has had before, so that a stale reference never finds a newer widget.
std::string unique_path(std::string_view parent, std::string_view prefix);

}  // namespace tk
