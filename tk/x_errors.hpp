// Internal to tk/: X protocol errors never end the program.
#pragma once

struct Tcl_Interp;

namespace tk::detail {

// Absorbs every X protocol error on the interpreter's display, writing one
// line on standard error for the first error of each kind (error code and
// request) and nothing for its repetitions.
void absorb_x_errors(Tcl_Interp* interp);

}  // namespace tk::detail
