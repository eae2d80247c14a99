#include "xml/characters.hpp"

#include "text/text_helpers.hpp"
#include "xml/encoding.hpp"

namespace xml {

std::size_t append_non_ascii(std::string_view in, std::size_t pos, std::string& out) {
    const txt::CodePoint cp = txt::decode_utf8(in, pos);
    if (cp.length == 0) {
        append_windows_1252(out, static_cast<unsigned char>(in[pos]));
        return pos + 1;
    }
    if (cp.value == 0xFFFE || cp.value == 0xFFFF) {
        out += txt::REPLACEMENT_CHARACTER;
    } else {
        out.append(in, pos, cp.length);
    }
    return pos + cp.length;
}

void append_referenced_character(std::string& out, char32_t value) {
    if (value == '\t' || value == '\n' || value == '\r') {
        // Kept as references: literal ones would be normalised away in
        // attribute values.
        out += "&#";
        out += std::to_string(static_cast<unsigned>(value));
        out += ';';
    } else if (value < 0x20) {
        // control characters XML forbids are dropped
    } else if (value >= 0x80 && value < 0xA0) {
        // what the author meant, as browsers read it
        append_windows_1252(out, static_cast<unsigned char>(value));
    } else if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE ||
               value == 0xFFFF) {
        out += txt::REPLACEMENT_CHARACTER;
    } else if (value < 0x80) {
        const char c = static_cast<char>(value);
        txt::append_xml_escaped(out, std::string_view(&c, 1), txt::EscapeQuotes::Double);
    } else {
        txt::append_utf8(out, value);
    }
}

}  // namespace xml
