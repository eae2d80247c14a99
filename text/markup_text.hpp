// Markup to plain text, as a news card shows a summary: tags go, blocks
// leave a blank, script and style contents are dropped, references decoded.
#pragma once

#include <string>
#include <string_view>

namespace txt {

// The text as shown: tags removed (a block or line-break tag between two
// non-blank characters leaves one blank), script and style contents dropped,
// then character references decoded. A name HTML does not know stays.
std::string cleanhtml(std::string_view raw_html);

}  // namespace txt
