/*
 * Byte-level helpers for UTF-8, XML names and XML escaping, without state of their own. Validation
 * and name scanning step through the text by the length decode_utf8 reports and treat length 0 as
 * the end of what is valid. Counting and cutting look only at which bytes start a code point, so
 * they also give an answer for malformed text. The appending functions add to the caller's string
 * and leave its earlier contents alone.
 */
#include "text/text_helpers.hpp"

#include <algorithm>

namespace txt {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim_xml_space(std::string_view s) {
    while (!s.empty() && is_xml_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_xml_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const CodePoint cp = decode_utf8(s, i);
        if (cp.length == 0) {
            return false;
        }
        i += cp.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits, 3, go into the lead byte and the lower six, 0x29,
        // into the continuation byte.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t count_code_points(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        n += starts_code_point(c);
    return n;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The count is compared before it is raised, so the cut falls just before code point count
        // + 1 and continuation bytes stay with their character. With count 1, "éa" is cut at byte
        // 2.
        if (starts_code_point(text[i]) && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

bool xml_name_starts_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) {
        return false;
    }
    const CodePoint cp = decode_utf8(s, i);
    return cp.length > 0 && is_name_start(cp.value);
}

namespace {

constexpr std::size_t kMaxNameLength = 1000;

// End of the name part (no colon) that starts at i.
std::size_t scan_name_part(std::string_view s, std::size_t i, std::size_t limit) {
    while (i < limit) {
        const CodePoint cp = decode_utf8(s, i);
        if (cp.length == 0 || !is_name_char(cp.value)) {
            break;
        }
        i += cp.length;
    }
    return i;
}

}  // namespace

std::size_t scan_xml_name(std::string_view s, std::size_t i) {
    // One limit covers prefix, colon and local part together. It is tested before each character,
    // so a multi-byte character that starts below it is still taken whole.
    const std::size_t limit = std::min(s.size(), i + kMaxNameLength);
    const std::size_t end = scan_name_part(s, i, limit);
    // "a:b" gives 3, while "a:1" gives 1 because a digit cannot start the local part. "a:b:c" also
    // stops at 3, as the second part is scanned only once.
    if (end < limit && s[end] == ':' && xml_name_starts_at(s, end + 1)) {
        return scan_name_part(s, end + 1, limit);
    }
    return end;
}

void append_xml_escaped(std::string& out, std::string_view text, EscapeQuotes quotes) {
    const std::string_view specials = quotes == EscapeQuotes::None     ? "&<>"
                                      : quotes == EscapeQuotes::Double ? "&<>\""
                                      : quotes == EscapeQuotes::Both   ? "&<>\"'"
                                                                       : "&<>\"\t\n\r";
    for (std::size_t at = 0;;) {
        const std::size_t hit = text.find_first_of(specials, at);
        if (hit == std::string_view::npos) {
            out.append(text.substr(at));
            return;
        }
        out.append(text.substr(at, hit - at));
        switch (text[hit]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            default:
                out += "&#13;";
        }
        // Continues after the special character in the source, so the '&' of a reference just
        // written is never escaped again.
        at = hit + 1;
    }
}

}  // namespace txt
