/*
 * Reads UTF-8 in a byte string by offset, keeping no state between calls. decode_utf8 is the base:
 * validation and name scanning step forward by the length it returns and take length 0 as the
 * place to stop. The name tests work on code points, so the scanner decodes before asking them.
 * append_utf8 and append_xml_escaped go the other way, adding to the end of the caller's string.
 */
#include "feeds/text_helpers.hpp"

#include <algorithm>

namespace feeds {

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
    // Text that is all white space is used up by this loop, so the second one needs its own empty
    // test before back().
    while (!s.empty() && is_xml_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_xml_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

CodePoint decode_utf8(std::string_view s, std::size_t i) {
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
    // 0x80 to 0xBF only continue a sequence, and 0xC0 or 0xC1 could only lead overlong forms of
    // ASCII.
    if (c < 0xC2) {
        return {};
    } else if (c < 0xE0) {
        length = 2;
        value = c & 0x1F;
    } else if (c < 0xF0) {
        length = 3;
        value = c & 0x0F;
        // After E0, a second byte below A0 would give a value under 0x800; after ED, one above 9F
        // would give a surrogate.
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
    // The length test must come first, as it keeps at(i + 1) inside s.
    if (s.size() - i < length || at(i + 1) < low || at(i + 1) > high) {
        return {};
    }
    // Each step adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return {};
        }
        value = (value << 6) | (at(i + k) & 0x3F);
    }
    return {value, length};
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

// The code point is not checked: a surrogate would come out as three bytes that decode_utf8
// refuses.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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

// The colon is left out because scan_xml_name handles it as the separator.
bool is_name_start(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool xml_name_starts_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) {
        return false;
    }
    const CodePoint cp = decode_utf8(s, i);
    return cp.length > 0 && is_name_start(cp.value);
}

namespace {

// Counted in bytes, over prefix, colon and local part together.
constexpr std::size_t kMaxNameLength = 1000;

// End of the name part (no colon) that starts at i.
std::size_t scan_name_part(std::string_view s, std::size_t i, std::size_t limit) {
    // A character that begins before the limit is taken whole, so the result may pass the limit by
    // up to three bytes but splits no sequence.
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
    const std::size_t limit = std::min(s.size(), i + kMaxNameLength);
    const std::size_t end = scan_name_part(s, i, limit);
    // For "a:b:c" the scan ends before the second colon, at 3; for "a:1" it ends at 1, since a
    // digit starts no name.
    if (end < limit && s[end] == ':' && xml_name_starts_at(s, end + 1)) {
        return scan_name_part(s, end + 1, limit);
    }
    return end;
}

void append_xml_escaped(std::string& out, std::string_view text, EscapeQuotes quotes) {
    const std::string_view specials = quotes == EscapeQuotes::None     ? "&<>"
                                      : quotes == EscapeQuotes::Double ? "&<>\""
                                                                       : "&<>\"'";
    // Copies the run before each special character in one piece. After a special at the very end,
    // the last append adds an empty piece.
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
            // Only the apostrophe gets here, and only with EscapeQuotes::Both.
            default:
                out += "&apos;";
        }
        at = hit + 1;
    }
}

}  // namespace feeds
