// Lenient XML input: documents as published (any encoding, often not
// well-formed) to a clean UTF-8 document that libxml2 parses without losing
// anything, then to its events. All leniency lives behind this header: the
// encoding choice, stray bytes and control characters, undeclared entities
// and bare '&', broken tags and nesting.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "xml/event_reader.hpp"
#include "xml/root_element.hpp"

namespace xml {

struct LenientOptions {
    RootTest is_root;  // which start tag begins the document
    // Elements written empty, their end tags dropped: what they nest
    // becomes a flat sequence, however deep and however closed.
    std::span<const std::string_view> empty_elements = {};
};

struct CleanDocument {
    std::string text;       // well-formed UTF-8 XML from the root on; empty: no root
    std::string root_name;  // the root's qualified name; empty: no root
    bool complete = true;   // false: the text ended with elements still open
};

CleanDocument read_lenient_xml(std::string_view bytes, const LenientOptions& options);

}  // namespace xml
