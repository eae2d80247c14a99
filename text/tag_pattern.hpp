// The compiled tag pattern that cleanhtml (markup_text.hpp) removes tags
// with, for code that names it. It is kept out of markup_text.hpp so that
// RE2 stays private to the text library: only a user of this header needs
// RE2's headers (link PkgConfig::RE2).
#pragma once

#include <re2/re2.h>

namespace txt {

// A tag: from "<" to the first ">" after it on the same line. Compiled once.
const re2::RE2& tag_pattern();

}  // namespace txt
