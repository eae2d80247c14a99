// HTML named character references, which feeds use without declaring them.
#pragma once

#include <optional>
#include <string_view>

namespace txt {

// The UTF-8 text of the HTML entity `name` (given without '&' and ';'), if
// there is one.
std::optional<std::string_view> html_entity_text(std::string_view name);

}  // namespace txt
