#include "tk/interp.hpp"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "tk/error.hpp"
#include "tk/obj.hpp"
#include "tk/post.hpp"
#include "tk/tcl_interp.hpp"
#include "tk/x_errors.hpp"

namespace tk {
namespace {

// Command names are never reused within the process.
std::atomic<unsigned long> next_id{0};

// Errors in callbacks that Tk invokes: one line on standard error instead
// of Tk's modal error dialog.
int report_background_error(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    if (objc >= 2)
        detail::report(Tcl_GetString(objv[1]));
    return TCL_OK;
}

int run_callback(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* fn = static_cast<Callback*>(data);
    std::vector<std::string> args;
    args.reserve(objc > 0 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i)
        args.push_back(detail::utf8_of(objv[i]));
    try {
        (*fn)(args);
        return TCL_OK;
    } catch (const std::exception& e) {
        // Never let a C++ exception cross Tcl's C frames; Tk reports it.
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        return TCL_ERROR;
    }
}

void delete_callback(ClientData data) {
    delete static_cast<Callback*>(data);
}

std::string eval(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL) != TCL_OK) {
        throw TkError(Tcl_GetStringResult(interp));
    }
    return detail::utf8_of(Tcl_GetObjResult(interp));
}

template <typename Range>
std::string call_range(Tcl_Interp* interp, const Range& args) {
    std::vector<detail::ObjRef> refs;
    refs.reserve(args.size());
    std::vector<Tcl_Obj*> objv;
    objv.reserve(args.size());
    for (const auto& a : args) {
        refs.emplace_back(std::string_view(a));
        objv.push_back(refs.back().get());
    }
    return eval(interp, static_cast<int>(objv.size()), objv.data());
}

}  // namespace

// Commands owned by one widget, deleted when Tk reports its destruction.
struct Interp::CommandOwner {
    Interp* owner_of;
    Tk_Window window;
    std::string path;
    std::vector<std::string> commands;

    static void delete_commands(ClientData data) {
        auto* owner = static_cast<CommandOwner*>(data);
        for (const auto& name : owner->commands)
            Tcl_DeleteCommand(owner->owner_of->interp_, name.c_str());
        delete owner;
    }

    static void on_event(ClientData data, XEvent* event) {
        if (event->type != DestroyNotify)
            return;
        auto* owner = static_cast<CommandOwner*>(data);
        // Only the owner's own destruction counts, not a child's.
        if (event->xdestroywindow.window != Tk_WindowId(owner->window))
            return;
        owner->owner_of->owners_.erase(owner->path);
        // Tk runs the widget's own <Destroy> bindings after this handler, and
        // they may call these commands: delete them once the destruction is over.
        Tcl_DoWhenIdle(delete_commands, owner);
    }
};

// A widget that create_widget made: its name goes back to its pool, and its
// identity is forgotten, when Tk reports its destruction.
struct Interp::MadeWidget {
    Interp* owner_of;
    Tk_Window window;
    std::string pool;
    unsigned number;
    std::string path;

    static void on_event(ClientData data, XEvent* event) {
        if (event->type != DestroyNotify)
            return;
        auto* made = static_cast<MadeWidget*>(data);
        // Only the widget's own destruction counts, not a child's.
        if (event->xdestroywindow.window != Tk_WindowId(made->window))
            return;
        // Tk frees the handler with the window; an interpreter being deleted
        // keeps no pools.
        if (current_ == made->owner_of)
            made->owner_of->release(*made);
        delete made;
    }
};

Interp* Interp::current_ = nullptr;

Interp::Interp(std::string_view app_name) : app_name_(app_name) {
    Tcl_FindExecutable(nullptr);
    interp_ = Tcl_CreateInterp();
    const std::string& name = app_name_;
    // Tk takes the application's name from argv0.
    if (!name.empty())
        Tcl_SetVar2(interp_, "argv0", nullptr, name.c_str(), TCL_GLOBAL_ONLY);
    if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
        std::string message = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        throw TkError("cannot start the toolkit: " + message);
    }
    // Tk would capitalise the name into the class ("News_reader"); the class
    // is written to WM_CLASS when the window is first mapped.
    if (!name.empty())
        Tk_SetClass(Tk_MainWindow(interp_), name.c_str());
    current_ = this;
    detail::set_ui_thread();
    detail::absorb_x_errors(interp_);
    detail::create_shaped_label_command(interp_);
    // The notifier starts its thread and creates its wake-up pipe at the first
    // wait for events. Do it now, while descriptors are few: once downloads
    // hold many, the pipe could land at FD_SETSIZE or beyond, where select()
    // cannot watch it. A zero wait handles no event.
    Tcl_Time no_wait{0, 0};
    Tcl_WaitForEvent(&no_wait);
    Tcl_CreateObjCommand(interp_, "::nr_bgerror", report_background_error, nullptr, nullptr);
    call({"interp", "bgerror", "", "::nr_bgerror"});
    // Other programs on the display must not run commands in ours.
    if (!call({"info", "commands", "send"}).empty())
        call({"rename", "send", ""});
}

Interp::~Interp() {
    // Widgets destroyed with the interpreter find no pools to go back to.
    if (current_ == this)
        current_ = nullptr;
    Tcl_DeleteInterp(interp_);
}

std::string Interp::call(std::initializer_list<std::string_view> args) {
    return call_range(interp_, args);
}

std::string Interp::call(std::span<const std::string> args) {
    return call_range(interp_, args);
}

std::pair<std::string, std::uint64_t> Interp::create_widget(std::string_view kind,
                                                            std::string_view parent,
                                                            std::string_view prefix,
                                                            const Args& options) {
    std::string stem(parent == "." ? "" : parent);
    stem += '.';
    stem += prefix;
    NamePool& pool = name_pools_[stem];
    const Tk_Window main = Tk_MainWindow(interp_);
    // A name still held is passed over and stays free: a <Destroy> binding
    // runs while its widget holds the name it has already given back, and a
    // script may have made a widget of that name itself.
    auto candidate = pool.free.begin();
    unsigned number = 0;
    std::string path;
    while (true) {
        number = candidate != pool.free.end() ? *candidate : pool.next;
        path = stem + std::to_string(number);
        if (!Tk_NameToWindow(nullptr, path.c_str(), main))
            break;
        if (candidate != pool.free.end()) {
            ++candidate;
        } else {
            pool.free.insert(pool.next);
            ++pool.next;
        }
    }
    if (candidate != pool.free.end())
        pool.free.erase(candidate);
    else
        ++pool.next;

    Args call{std::string(kind), path};
    call.insert(call.end(), options.begin(), options.end());
    Tk_Window window = nullptr;
    try {
        call_range(interp_, call);
        window = Tk_NameToWindow(interp_, path.c_str(), main);
        if (!window)
            throw TkError(Tcl_GetStringResult(interp_));
    } catch (...) {
        release(MadeWidget{this, nullptr, stem, number, path});
        throw;
    }
    auto* made = new MadeWidget{this, window, std::move(stem), number, path};
    Tk_CreateEventHandler(window, StructureNotifyMask, MadeWidget::on_event, made);
    const std::uint64_t identity = ++last_identity_;
    identities_[path] = identity;
    return {std::move(path), identity};
}

void Interp::release(const MadeWidget& made) {
    identities_.erase(made.path);
    auto pool = name_pools_.find(made.pool);
    if (pool == name_pools_.end())
        return;
    pool->second.free.insert(made.number);
    if (pool->second.free.size() == pool->second.next)
        name_pools_.erase(pool);
}

std::uint64_t Interp::identity_of(const std::string& path) const {
    const auto it = identities_.find(path);
    return it == identities_.end() ? 0 : it->second;
}

std::string Interp::create_command(Callback fn, const std::string& owner_path) {
    std::string name = "::nr_cb" + std::to_string(next_id++);
    Tcl_CreateObjCommand(interp_, name.c_str(), run_callback, new Callback(std::move(fn)),
                         delete_callback);
    if (owner_path.empty())
        return name;

    auto it = owners_.find(owner_path);
    if (it == owners_.end()) {
        Tk_Window win = Tk_NameToWindow(interp_, owner_path.c_str(), Tk_MainWindow(interp_));
        if (!win) {
            Tcl_DeleteCommand(interp_, name.c_str());
            throw TkError(Tcl_GetStringResult(interp_));
        }
        auto* owner = new CommandOwner{this, win, owner_path, {}};
        Tk_CreateEventHandler(win, StructureNotifyMask, CommandOwner::on_event, owner);
        it = owners_.emplace(owner_path, owner).first;
    }
    it->second->commands.push_back(name);
    return name;
}

void Interp::main_loop() {
    Tk_MainLoop();
}

void Interp::update() {
    while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS)) {
    }
}

Interp& interp() {
    if (!Interp::current_)
        throw TkError("no toolkit interpreter");
    return *Interp::current_;
}

Tcl_Interp* detail::tcl_interp() {
    return interp().interp_;
}

std::uint64_t detail::identity_of(const std::string& path) {
    return Interp::current_ ? Interp::current_->identity_of(path) : 0;
}

void detail::report(std::string_view message) {
    std::string line;
    if (Interp::current_ && !Interp::current_->app_name_.empty())
        line = Interp::current_->app_name_ + ": ";
    line += message;
    line += '\n';
    std::cerr << line;
}

std::string call(std::initializer_list<std::string_view> args) {
    return interp().call(args);
}
std::string call(std::span<const std::string> args) {
    return interp().call(args);
}

std::string make_list(std::initializer_list<std::string_view> elements) {
    detail::ObjRef list(Tcl_NewListObj(0, nullptr));
    for (auto e : elements) {
        Tcl_ListObjAppendElement(nullptr, list.get(), detail::new_string_obj(e));
    }
    return detail::utf8_of(list.get());
}

}  // namespace tk
