// Caps on the text of every card label, so that no label asks the X server
// for more than it allows (16-bit sides). Ordinary texts are far below them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cards {

inline constexpr std::size_t LABEL_MAX_CODE_POINTS = 10'000;
inline constexpr std::size_t LABEL_MAX_LINES = 100;
// What a shortened text ends with.
inline constexpr std::string_view CUT_MARK = "...";

// `text` within LABEL_MAX_CODE_POINTS and LABEL_MAX_LINES; a cut text ends
// with CUT_MARK. The cut falls between code points.
std::string label_text(std::string_view text);

}  // namespace cards
