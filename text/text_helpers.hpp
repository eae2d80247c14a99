// Character helpers shared by the parser stages, the OPML reader and the
// text-file reader: UTF-8, XML white space and names, ASCII case, escaping.
// Plain functions over bytes; no library behind them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace txt {

// U+FFFD as UTF-8: what undecodable input becomes.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// White space as XML counts it.
constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `s` without XML white space at either end.
std::string_view trim_xml_space(std::string_view s);

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // 0: not valid UTF-8
};

// The code point whose UTF-8 sequence starts at s[i] (i < s.size()).
// Overlong forms, surrogates, values past U+10FFFF and truncated sequences
// are not valid. Inline: the input stages call it for every character.
inline CodePoint decode_utf8(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) {
        return {c, 1};
    }
    std::size_t length;
    // The second byte's range also rules out overlong forms, surrogates and
    // values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    char32_t value;
    if (c < 0xC2) {
        return {};
    } else if (c < 0xE0) {
        length = 2;
        value = c & 0x1F;
    } else if (c < 0xF0) {
        length = 3;
        value = c & 0x0F;
        if (c == 0xE0) {
            low = 0xA0;
        } else if (c == 0xED) {
            high = 0x9F;
        }
    } else if (c < 0xF5) {
        length = 4;
        value = c & 0x07;
        if (c == 0xF0) {
            low = 0x90;
        } else if (c == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {};
    }
    if (s.size() - i < length || at(i + 1) < low || at(i + 1) > high) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return {};
        }
        value = (value << 6) | (at(i + k) & 0x3F);
    }
    return {value, length};
}

bool is_valid_utf8(std::string_view s);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Every byte but a continuation byte starts a code point.
constexpr bool starts_code_point(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t count_code_points(std::string_view text);

// The first `count` code points of UTF-8 `text`; all of it when it has no more.
std::string_view first_code_points(std::string_view text, std::size_t count);

// Names as the namespace-aware XML parser takes them (NCName characters).
inline bool is_name_start(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

inline bool is_name_char(char32_t c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Whether an XML name starts at s[i] (false past the end).
bool xml_name_starts_at(std::string_view s, std::size_t i);

// End of the qualified name (prefix:local or local) that starts at s[i]. A
// second colon, or one not followed by a name, ends the name before it:
// libxml2 would stop there too, but with an error that loses the element.
// Names stop at a length far below libxml2's own limit, so that the parser
// and the stages before it always agree on where a name ends.
std::size_t scan_xml_name(std::string_view s, std::size_t i);

// Which quotes are written as references besides '&', '<' and '>'.
// DoubleAndWhiteSpace also writes tab, line feed and carriage return as
// references, which attribute-value normalisation leaves alone, so that an
// attribute value reads back exactly.
enum class EscapeQuotes : unsigned char { None, Double, Both, DoubleAndWhiteSpace };

void append_xml_escaped(std::string& out, std::string_view text, EscapeQuotes quotes);

}  // namespace txt
