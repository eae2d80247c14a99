// Hand work from any thread to the UI thread through Tcl's event queue.
#pragma once

#include <functional>

namespace tk {

// May be called from any thread, also before the event loop starts; `fn`
// runs on the UI thread when it next handles events.
void post_to_ui(std::function<void()> fn);

// Ends the process after the event loop: flushes standard output and error
// and skips static destructors and library teardown, so that detached
// workers never touch anything being torn down.
[[noreturn]] void exit_process(int status);

namespace detail {
void set_ui_thread();
}

}  // namespace tk
