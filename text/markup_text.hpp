// Markup to plain text, as a news card shows a summary: tags go, blocks
// leave a blank, script and style contents are dropped, references decoded.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>

namespace txt {

// A tag: from "<" to the first ">" after it on the same line.
extern const re2::RE2 CLEANR;

// The text as shown: tags removed (a block or line-break tag between two
// non-blank characters leaves one blank), script and style contents dropped,
// then character references decoded. A name HTML does not know stays.
std::string cleanhtml(std::string_view raw_html);

}  // namespace txt
