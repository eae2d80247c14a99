#pragma once

#include <stdexcept>

namespace tk {

// A Tcl/Tk call that returned TCL_ERROR: a programming error, carrying Tcl's message.
class TkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tk
