/*
 * Rewrites one reference, whose ampersand is at pos, into text that can stand in XML, and returns
 * where reading goes on. What cannot be resolved becomes an escaped ampersand, and the characters
 * after it are then read as ordinary text.
 */
#include "feeds/xml_references.hpp"

#include "feeds/text_helpers.hpp"
#include "feeds/xml_characters.hpp"
#include "feeds/xml_html_entities.hpp"

namespace feeds {
namespace {

constexpr std::size_t kMaxEntityName = 40;
constexpr std::size_t kMaxCharRefDigits = 8;

}  // namespace

std::size_t append_reference(std::string_view in, std::size_t pos, std::string& out) {
    const std::size_t n = in.size();
    std::size_t i = pos + 1;
    if (i < n && in[i] == '#') {
        ++i;
        const bool hex = i < n && (in[i] == 'x' || in[i] == 'X');
        if (hex) {
            ++i;
        }
        const std::size_t digits = i;
        char32_t value = 0;
        while (i < n) {
            const char c = in[i];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (hex && c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (hex && c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                break;
            }
            // Eight hex digits just fit 32 bits. From the ninth digit on, the value is pinned to
            // 0x110000, one past the last code point, so a long number cannot wrap round to a
            // valid character.
            value = i - digits < kMaxCharRefDigits ? value * (hex ? 16 : 10) + d : 0x110000;
            ++i;
        }
        if (i == digits) {
            out += "&amp;";
            return pos + 1;
        }
        // The semicolon is optional after a number, but a name without one is not taken as a
        // reference.
        if (i < n && in[i] == ';') {
            ++i;
        }
        append_referenced_character(out, value);
        return i;
    }
    const std::size_t name_begin = i;
    while (i < n && i - name_begin <= kMaxEntityName && is_ascii_alnum(in[i])) {
        ++i;
    }
    if (i > name_begin && i < n && in[i] == ';') {
        const std::string_view name = in.substr(name_begin, i - name_begin);
        // Kept as written, because decoding "&lt;" here would turn text into markup.
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
            out.append(in, pos, i + 1 - pos);
            return i + 1;
        }
        if (const auto text = html_entity_text(name)) {
            append_xml_escaped(out, *text, EscapeQuotes::Double);
            return i + 1;
        }
    }
    out += "&amp;";
    return pos + 1;
}

}  // namespace feeds
