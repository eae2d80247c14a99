// Internal to the accessibility modules: GLib's default main context run
// inside Tcl's event loop, on its own descriptors and time-outs, so that
// GDBus and atk-bridge are served on the UI thread without a loop of their
// own and without polling.
#pragma once

namespace tk::detail {

// Installs the event source once; later calls do nothing. UI thread only.
void run_glib_in_tcl_loop();

}  // namespace tk::detail
