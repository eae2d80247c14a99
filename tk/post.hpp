// Hand work from any thread to the UI thread through Tcl's event queue.
#pragma once

#include <functional>

namespace tk {

// May be called from any thread, also before the event loop starts; `fn`
// runs on the UI thread when it next handles events.
void post_to_ui(std::function<void()> fn);

namespace detail {
void set_ui_thread();
// Whether the caller is the UI thread.
bool on_ui_thread();
}  // namespace detail

}  // namespace tk
