// Character encoding stage: a document's bytes to UTF-8 text. The encoding
// comes from the document alone: byte-order mark, then XML declaration, then
// UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "feeds/feed_root.hpp"

namespace feeds {

// The document as UTF-8. Text that already claims to be UTF-8 comes back as
// a view into `bytes` (byte-order mark removed) and may still hold invalid
// sequences; anything converted lives in `storage`.
std::string_view decode_document(std::string_view bytes, std::string& storage);

struct DecodedFeed {
    std::string_view text;  // as decode_document gives it
    FeedRoot root;          // in `text`
};

// decode_document, with the feed root found in the same pass over the
// prolog that looked for the encoding declaration.
DecodedFeed decode_feed_document(std::string_view bytes, std::string& storage);

// Appends a byte >= 0x80 read as windows-1252, the usual meaning of stray
// high bytes in feeds.
void append_windows_1252(std::string& out, unsigned char byte);

}  // namespace feeds
