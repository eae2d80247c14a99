// Character handling of the leniency stage: which characters XML takes,
// what stray bytes and character references become in a clean document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xml {

// Control characters XML forbids; they are dropped.
constexpr bool is_forbidden_control(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// At a byte >= 0x80 of `in`: appends a valid UTF-8 sequence as it is and
// reads any other byte as windows-1252; U+FFFE and U+FFFF, which XML
// forbids, become U+FFFD. Returns the position after what was read.
std::size_t append_non_ascii(std::string_view in, std::size_t pos, std::string& out);

// Appends what the character reference to `value` means, in a form that
// stays the same character inside attribute values too.
void append_referenced_character(std::string& out, char32_t value);

}  // namespace xml
