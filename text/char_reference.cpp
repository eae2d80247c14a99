/*
 * Parses the one character reference that begins at a given position and returns its length with
 * either a code point or a name. A '#' after the first character selects the numeric branch, where
 * digit_value supplies each digit; otherwise an alphanumeric name is scanned but not looked up. A
 * length of 0 reports that no reference was recognised.
 */
#include "text/char_reference.hpp"

#include <algorithm>

#include "text/text_helpers.hpp"

namespace txt {
namespace {

constexpr std::size_t kMaxXmlDigits = 8;
constexpr std::size_t kMaxXmlName = 41;
constexpr char32_t kBeyondUnicode = 0x110000;

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

CharacterReference read_character_reference(std::string_view text, std::size_t pos,
                                            ReferenceSyntax syntax) {
    const bool xml = syntax == ReferenceSyntax::Xml;
    const std::size_t n = text.size();
    std::size_t i = pos + 1;
    CharacterReference ref;
    if (i < n && text[i] == '#') {
        ++i;
        const bool hex = i < n && (text[i] == 'x' || text[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digits = i;
        char32_t value = 0;
        for (int d; i < n && (d = digit_value(text[i], hex)) >= 0; ++i) {
            if (xml) {
                // Position decides here, so leading zeros count: the ninth digit gives 0x110000
                // whatever came before. Eight hex digits just fill 32 bits, so the product cannot
                // overflow.
                value = i - digits < kMaxXmlDigits ? value * (hex ? 16 : 10) + d : kBeyondUnicode;
            } else {
                // Saturate: any number beyond Unicode means the same U+FFFD.
                value = std::min<char32_t>(value * (hex ? 16 : 10) + d, kBeyondUnicode);
            }
        }
        if (i == digits)
            return ref;
        if (i < n && text[i] == ';') {
            ++i;
        } else if (!xml) {
            return ref;
        }
        ref.numeric = true;
        ref.value = value;
        ref.length = i - pos;
        return ref;
    }
    const std::size_t name_begin = i;
    while (i < n && (!xml || i - name_begin < kMaxXmlName) && is_ascii_alnum(text[i]))
        ++i;
    if (i == name_begin || i >= n || text[i] != ';')
        return ref;
    ref.name = text.substr(name_begin, i - name_begin);
    // At this point i stands on the ';', so "&eacute;" at 0 has i = 7 and length 8.
    ref.length = i + 1 - pos;
    return ref;
}

}  // namespace txt
