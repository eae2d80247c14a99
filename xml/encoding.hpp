// Character encoding stage: a document's bytes to UTF-8 text. The encoding
// comes from the document alone: byte-order mark, then XML declaration, then
// UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "xml/root_element.hpp"

namespace xml {

struct DecodedDocument {
    // The document as UTF-8. Text that already claims to be UTF-8 is a view
    // into the bytes (byte-order mark removed) and may still hold invalid
    // sequences; anything converted lives in the caller's storage.
    std::string_view text;
    std::size_t root = std::string_view::npos;  // of the root element in `text`
};

// The root is found in the same pass over the prolog that looks for the
// encoding declaration.
DecodedDocument decode_document(std::string_view bytes, std::string& storage, RootTest is_root);

// Appends a byte >= 0x80 read as windows-1252, the usual meaning of stray
// high bytes in feeds.
void append_windows_1252(std::string& out, unsigned char byte);

}  // namespace xml
