/*
 * Turns raw element text and attribute values into the strings the record keeps. finished_text
 * trims and fixes line ends, and address_attribute applies it to an attribute it looks up, so an
 * absent attribute stays nullopt while a blank one becomes an empty string. The functions share no
 * state.
 */
#include "feeds/field_text.hpp"

#include <cctype>

#include "text/text_helpers.hpp"

namespace feeds {
namespace {

using Attributes = std::span<const xml::XmlAttribute>;

// White space as feed readers commonly strip it (Unicode's, not only XML's).
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::string_view> attribute(Attributes attributes, std::string_view local) {
    for (const xml::XmlAttribute& a : attributes) {
        if (a.name.local == local && a.name.prefix.empty()) {
            return a.value;
        }
    }
    return std::nullopt;
}

std::string finished_text(std::string_view s) {
    // Gives the byte length of the white space character at i, or 0 for anything else, which ends
    // the trimming.
    const auto space_at = [&](std::size_t i) {
        const txt::CodePoint cp = txt::decode_utf8(s, i);
        return cp.length > 0 && is_unicode_space(cp.value) ? cp.length : 0;
    };
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        const std::size_t length = space_at(begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    while (end > begin) {
        std::size_t last = end - 1;
        // Steps back over continuation bytes to the character's first byte: a no-break space, C2
        // A0, is found at A0 and decoded from C2.
        while (last > begin && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) {
            --last;
        }
        if (space_at(last) == 0) {
            break;
        }
        end = last;
    }
    s = s.substr(begin, end - begin);
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0;;) {
        const std::size_t crlf = s.find("\r\n", at);
        if (crlf == std::string_view::npos) {
            out.append(s.substr(at));
            return out;
        }
        out.append(s.substr(at, crlf - at));
        // For "a\r\nb" this copies "a" and goes on at the LF, giving "a\nb"; a CR without an LF
        // after it stays.
        at = crlf + 1;  // keeps the LF
    }
}

std::optional<std::string> address_attribute(Attributes attributes, std::string_view local) {
    if (auto value = attribute(attributes, local)) {
        return finished_text(*value);
    }
    return std::nullopt;
}

bool has_scheme(std::string_view reference) {
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference[0]))) {
        return false;
    }
    // Only a colon reached through scheme characters counts: "mailto:x" has a scheme, "a/b:c" does
    // not, since the slash comes first.
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':') {
            return true;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

}  // namespace feeds
