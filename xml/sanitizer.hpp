// The leniency stage. Feeds in the wild are often not well-formed XML; this
// stage turns their text into a document that libxml2 parses without losing
// anything, so the per-format code only ever sees clean events.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace xml {

// Rewrites UTF-8 text (which may hold invalid sequences) that begins at the
// document's root element (see root_element.hpp) into a well-formed document:
// - invalid UTF-8 bytes are read as windows-1252; control characters that
//   XML forbids are dropped;
// - HTML named entities become their characters; unknown entities and bare
//   '&' stay as literal text; no entity is ever expanded from a DTD;
// - unquoted and repeated attributes are repaired, stray '<' and '>' escaped;
// - end tags close the open element they name (closing those inside it),
//   stray end tags are dropped, and elements still open at the end of the
//   text are closed, so a truncated document keeps what it holds;
// - nesting deeper than a fixed limit is flattened (its text kept);
// - elements named in `empty_elements` are written empty and their end tags
//   dropped, so that what they nest becomes a flat sequence.
struct SanitizedXml {
    std::string text;
    bool complete = true;  // false: the text ended with elements still open
};

SanitizedXml sanitize_xml(std::string_view text, std::span<const std::string_view> empty_elements);

}  // namespace xml
