// Character helpers shared by the parser stages, the OPML reader and the
// text-file reader: UTF-8, XML white space and names, ASCII case, escaping.
// Plain functions over bytes; no library behind them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace feeds {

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
// are not valid.
CodePoint decode_utf8(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Names as the namespace-aware XML parser takes them (NCName characters).
bool is_name_start(char32_t c);
bool is_name_char(char32_t c);

// Whether an XML name starts at s[i] (false past the end).
bool xml_name_starts_at(std::string_view s, std::size_t i);

// End of the qualified name (prefix:local or local) that starts at s[i]. A
// second colon, or one not followed by a name, ends the name before it:
// libxml2 would stop there too, but with an error that loses the element.
// Names stop at a length far below libxml2's own limit, so that the parser
// and the stages before it always agree on where a name ends.
std::size_t scan_xml_name(std::string_view s, std::size_t i);

// Which quotes are written as references besides '&', '<' and '>'.
enum class EscapeQuotes : unsigned char { None, Double, Both };

void append_xml_escaped(std::string& out, std::string_view text, EscapeQuotes quotes);

}  // namespace feeds
