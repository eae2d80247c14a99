/*
 * Settles one '&' per call: a reference is checked, kept or replaced, and the returned position
 * tells the caller's scan where to go on.
 */
#include "xml/references.hpp"

#include "text/char_reference.hpp"
#include "text/html_entities.hpp"
#include "text/text_helpers.hpp"
#include "xml/characters.hpp"

namespace xml {

std::size_t append_reference(std::string_view in, std::size_t pos, std::string& out) {
    const txt::CharacterReference ref =
        txt::read_character_reference(in, pos, txt::ReferenceSyntax::Xml);
    if (ref.numeric) {
        append_referenced_character(out, ref.value);
        return pos + ref.length;
    }
    if (ref.length > 0) {
        const std::string_view name = ref.name;
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
            out.append(in, pos, ref.length);
            return pos + ref.length;
        }
        if (const auto text = txt::html_entity_text(name)) {
            // Quotes are escaped too because the sanitizer also calls this inside attribute
            // values, which it writes in double quotes.
            txt::append_xml_escaped(out, *text, txt::EscapeQuotes::Double);
            return pos + ref.length;
        }
    }
    // Only the '&' is consumed: an unknown "&foo;" yields "&amp;", and the caller then reads
    // "foo;" as text.
    out += "&amp;";
    return pos + 1;
}

}  // namespace xml
