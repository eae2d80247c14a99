// Where a document's root element begins: the first start tag that can be
// the root, past the XML declaration, DOCTYPE, comments and any junk before
// it. Works on UTF-8 and on any ASCII-compatible encoding.
#pragma once

#include <cstddef>
#include <string_view>

namespace xml {

// Whether a start tag of that qualified name can be the document's root.
using RootTest = bool (*)(std::string_view qualified_name);

// The offset of the root's '<', or npos.
std::size_t find_root_element(std::string_view text, RootTest is_root);

}  // namespace xml
