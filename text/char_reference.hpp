// Character references ("&#233;", "&#xE9;", "&eacute;") as the XML input and
// the card text read them, and the windows-1252 meaning of the C1 range that
// both give to stray bytes and numeric references.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "text/text_helpers.hpp"

namespace txt {

// windows-1252 at 0x80..0x9F; its five unassigned bytes keep their C1 code
// points, as browsers do.
inline constexpr char16_t WINDOWS_1252_C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of a byte >= 0x80 read as windows-1252.
constexpr char32_t windows_1252_character(unsigned char byte) {
    return byte >= 0xA0 ? char32_t{byte} : char32_t{WINDOWS_1252_C1[byte & 0x1F]};
}

enum class ReferenceSyntax : unsigned char {
    // Feeds as written: a numeric reference may lack its ';', one with more
    // than eight digits is out of range, and names stop at 41 characters.
    Xml,
    // Text inside markup: every reference ends with ';' and leading zeros do
    // not count.
    Html,
};

namespace reference_detail {

inline constexpr std::size_t kMaxXmlDigits = 8;
inline constexpr std::size_t kMaxXmlName = 41;
inline constexpr char32_t kBeyondUnicode = 0x110000;

constexpr int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace reference_detail

struct CharacterReference {
    std::size_t length = 0;  // 0: no reference here
    bool numeric = false;
    char32_t value = 0;     // numeric: as written, 0x110000 for anything beyond Unicode
    std::string_view name;  // named: between '&' and ';', known or not
};

// The reference that starts at text[pos] ('&' there). Inline: the XML
// input reads every reference of a document with it.
inline CharacterReference read_character_reference(std::string_view text, std::size_t pos,
                                                   ReferenceSyntax syntax) {
    using namespace reference_detail;
    const bool xml = syntax == ReferenceSyntax::Xml;
    const std::size_t n = text.size();
    std::size_t i = pos + 1;
    if (i < n && text[i] == '#') {
        ++i;
        const bool hex = i < n && (text[i] == 'x' || text[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digits = i;
        char32_t value = 0;
        for (int d; i < n && (d = digit_value(text[i], hex)) >= 0; ++i) {
            if (xml) {
                value = i - digits < kMaxXmlDigits ? value * (hex ? 16 : 10) + d : kBeyondUnicode;
            } else {
                // Saturate: any number beyond Unicode means the same U+FFFD.
                value = std::min<char32_t>(value * (hex ? 16 : 10) + d, kBeyondUnicode);
            }
        }
        if (i == digits)
            return {};
        if (i < n && text[i] == ';') {
            ++i;
        } else if (!xml) {
            return {};
        }
        return {i - pos, true, value, {}};
    }
    const std::size_t name_begin = i;
    while (i < n && (!xml || i - name_begin < kMaxXmlName) && is_ascii_alnum(text[i]))
        ++i;
    if (i == name_begin || i >= n || text[i] != ';')
        return {};
    return {i + 1 - pos, false, 0, std::string_view(text.data() + name_begin, i - name_begin)};
}

// What HTML makes of a numeric reference: nothing, surrogates and values
// beyond Unicode are U+FFFD; C1 controls name the windows-1252 characters
// that pages meant by them.
constexpr char32_t html_numeric_character(char32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return windows_1252_character(static_cast<unsigned char>(value));
    return value;
}

}  // namespace txt
