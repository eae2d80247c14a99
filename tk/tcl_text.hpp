// Internal to tk/: text between our UTF-8 and Tcl's own form of it. Tcl
// keeps NUL as the two bytes C0 80 and characters beyond the BMP as
// surrogate pairs; a raw NUL would cut a string short inside Tk. Every
// string that leaves the toolkit layer passes utf8_of.
#pragma once

#include <tcl.h>

#include <string>
#include <string_view>

namespace tk::detail {

// A new string object (reference count 0) holding UTF-8 `text`.
Tcl_Obj* new_string_obj(std::string_view text);

// The object's string as UTF-8: C0 80 as NUL, a surrogate pair as the one
// character it stands for. A lone surrogate half (Tk keeps text as UTF-16,
// so a broken paste leaves one in a text box) or a byte that starts no
// character becomes U+FFFD, so what leaves is UTF-8 that any reader takes.
std::string utf8_of(Tcl_Obj* obj);

}  // namespace tk::detail
