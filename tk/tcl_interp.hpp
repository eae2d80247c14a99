// Internal to tk/: the C interpreter behind tk::interp(), for the layer's
// own calls into the Tcl/Tk C API. Code outside tk/ uses Interp.
#pragma once

#include <tcl.h>

namespace tk::detail {

// Throws TkError when no interpreter exists.
Tcl_Interp* tcl_interp();

}  // namespace tk::detail
