#include "tk/post.hpp"

#include <tcl.h>

#include <exception>

#include "tk/tcl_interp.hpp"

namespace tk {
namespace {

// Written once by the UI thread before any worker exists.
Tcl_ThreadId ui_thread{};

struct PostedEvent {
    Tcl_Event header;  // must come first: Tcl frees the event with ckfree
    std::function<void()>* fn;
};

int run_posted(Tcl_Event* event, int /*flags*/) {
    auto* posted = reinterpret_cast<PostedEvent*>(event);
    std::function<void()>* fn = posted->fn;
    posted->fn = nullptr;
    try {
        (*fn)();
    } catch (const std::exception& e) {
        detail::report(e.what());
    }
    delete fn;
    return 1;
}

}  // namespace

void detail::set_ui_thread() {
    ui_thread = Tcl_GetCurrentThread();
}

bool detail::on_ui_thread() {
    return ui_thread != Tcl_ThreadId{} && Tcl_GetCurrentThread() == ui_thread;
}

void post_to_ui(std::function<void()> fn) {
    auto* event = reinterpret_cast<PostedEvent*>(ckalloc(sizeof(PostedEvent)));
    event->header.proc = run_posted;
    event->header.nextPtr = nullptr;
    event->fn = new std::function<void()>(std::move(fn));
    Tcl_ThreadQueueEvent(ui_thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(ui_thread);
}

}  // namespace tk
