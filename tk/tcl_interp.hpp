// Internal to tk/: the C interpreter behind tk::interp(), for the layer's
// own calls into the Tcl/Tk C API, and its diagnostics. Code outside tk/
// uses Interp.
#pragma once

#include <tcl.h>

#include <string_view>

namespace tk::detail {

// Throws TkError when no interpreter exists.
Tcl_Interp* tcl_interp();

// One line on standard error, begun by the application's name (Interp's
// app_name) when it has one: how the layer reports what it absorbs.
void report(std::string_view message);

// Makes the shaped label's command (tk/shaped_label.hpp) in `interp`.
void create_shaped_label_command(Tcl_Interp* interp);

}  // namespace tk::detail
