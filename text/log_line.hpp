// Diagnostics name addresses and reasons that come from outside (feed lists,
// other programs' files, libraries' messages): each must stay one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace txt {

// Longest piece of outside text in a diagnostic, in code points.
inline constexpr std::size_t LOG_FIELD_MAX_CODE_POINTS = 300;

// `text` fit for one log line: every control character (line breaks
// included, and DEL) written as \xNN, so none is lost and none starts a
// line; longer than LOG_FIELD_MAX_CODE_POINTS, cut there with "...".
std::string one_line(std::string_view text);

}  // namespace txt
