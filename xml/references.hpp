// References in the leniency stage: character references are checked, the
// five XML entities kept, HTML named ones replaced by their text; anything
// else is a literal '&'. No entity is ever expanded from a DTD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xml {

// At '&' in `in`: appends the reference's clean form to `out` and returns
// the position after what was read.
std::size_t append_reference(std::string_view in, std::size_t pos, std::string& out);

}  // namespace xml
