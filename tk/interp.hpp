// The one Tcl/Tk interpreter of the process, owned by the UI thread.
// Data always travels as separate argument objects, never spliced into a
// script, so feed text such as "[exec rm x]" is shown literally.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct Tcl_Interp;

namespace tk {

class Interp;
Interp& interp();
namespace detail {
Tcl_Interp* tcl_interp();
void report(std::string_view message);
// Interp::identity_of of this process's interpreter; 0 when there is none.
std::uint64_t identity_of(const std::string& path);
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

    // Creates a widget of Tk command `kind` as a child of `parent`, with the
    // given option/value pairs, named `prefix` and the lowest number that no
    // live sibling of that prefix holds. Tk keeps every name it has seen for
    // the life of the process, so names come from a bounded set: a name is
    // free again once its widget is destroyed. Returns the path name and the
    // widget's identity, which no other widget of the process ever has.
    std::pair<std::string, std::uint64_t> create_widget(std::string_view kind,
                                                        std::string_view parent,
                                                        std::string_view prefix,
                                                        const Args& options);
    // The identity of the live widget `path` if create_widget made it, else 0.
    std::uint64_t identity_of(const std::string& path) const;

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
    struct MadeWidget;
    // Numbers of one parent's children of one prefix.
    struct NamePool {
        // Numbers below `next` that no live widget holds, lowest first.
        std::set<unsigned> free;
        unsigned next = 0;
    };
    void release(const MadeWidget& made);
    // The layer's own code reaches the C interpreter through tk/tcl_interp.hpp.
    friend Tcl_Interp* detail::tcl_interp();
    friend void detail::report(std::string_view message);
    friend std::uint64_t detail::identity_of(const std::string& path);
    friend Interp& interp();

    // The interpreter of this process, set by the constructor.
    static Interp* current_;
    Tcl_Interp* interp_ = nullptr;
    std::string app_name_;
    // Widgets whose destruction deletes commands, by path name.
    std::unordered_map<std::string, CommandOwner*> owners_;
    // By parent path name and prefix (".frame3.canvas"); a pool goes when
    // all its numbers are free.
    std::unordered_map<std::string, NamePool> name_pools_;
    // Live widgets that create_widget made, by path name.
    std::unordered_map<std::string, std::uint64_t> identities_;
    std::uint64_t last_identity_ = 0;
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

}  // namespace tk
