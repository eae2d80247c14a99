// Internal to tk/: the entry of the shaped label's module (see
// shaped_label_widget.cpp), looked up by one C name.
#pragma once

#include <tcl.h>

namespace tk::detail {

struct ShapedLabelApi {
    // The widget's creation command: shaped_label pathName ?-option value ...?
    Tcl_ObjCmdProc* create;
    // Sets the interpreter's result to the Pango font description that
    // shaped labels draw Tk font `font` with.
    int (*font_description)(Tcl_Interp* interp, const char* font);
};

}  // namespace tk::detail

// The one symbol the module exports.
extern "C" const tk::detail::ShapedLabelApi* nr_shaped_label_module_api();
