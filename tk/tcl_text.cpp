#include "tk/tcl_text.hpp"

#include <algorithm>

#include "text/text_helpers.hpp"

namespace tk::detail {
namespace {

// Only the UI thread talks to Tcl; the encoding is looked up once.
Tcl_Encoding utf8_encoding() {
    static const Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
    return encoding;
}

constexpr unsigned char byte(char c) {
    return static_cast<unsigned char>(c);
}

// The UTF-16 surrogate half whose three-byte form (ED A0..BF xx) starts at
// s[i], or 0 where none does.
char32_t surrogate_at(std::string_view s, std::size_t i) {
    if (i + 3 > s.size() || byte(s[i]) != 0xED || byte(s[i + 1]) < 0xA0 || byte(s[i + 1]) > 0xBF ||
        (byte(s[i + 2]) & 0xC0) != 0x80) {
        return 0;
    }
    return 0xD000 | (char32_t(byte(s[i + 1]) & 0x3F) << 6) | char32_t(byte(s[i + 2]) & 0x3F);
}

// Header-only parts of the text layer: the shaped-label module builds this
// file too and links nothing else of it.
bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = byte(s[i]) < 0x80 ? 1 : txt::decode_utf8(s, i).length;
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void append_beyond_bmp(std::string& out, char32_t cp) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

// RAII for Tcl_DString.
struct DString {
    Tcl_DString value;
    DString() { Tcl_DStringInit(&value); }
    ~DString() { Tcl_DStringFree(&value); }
    DString(const DString&) = delete;
    DString& operator=(const DString&) = delete;
};

}  // namespace

Tcl_Obj* new_string_obj(std::string_view text) {
    // Most text has neither NUL nor a four-byte character and is the same in both forms.
    const bool same = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '\0' || static_cast<unsigned char>(c) >= 0xF0;
    });
    if (same)
        return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    DString tcl;
    Tcl_ExternalToUtfDString(utf8_encoding(), text.data(), static_cast<int>(text.size()),
                             &tcl.value);
    return Tcl_NewStringObj(Tcl_DStringValue(&tcl.value), Tcl_DStringLength(&tcl.value));
}

std::string utf8_of(Tcl_Obj* obj) {
    int length = 0;
    const char* text = Tcl_GetStringFromObj(obj, &length);
    const std::string_view view(text, static_cast<std::size_t>(length));
    // Valid UTF-8 holds neither C0 80 nor a surrogate half: nothing to change.
    if (is_valid_utf8(view))
        return std::string(view);
    std::string utf8;
    utf8.reserve(view.size());
    for (std::size_t i = 0; i < view.size();) {
        if (byte(view[i]) < 0x80) {
            utf8 += view[i++];
        } else if (byte(view[i]) == 0xC0 && i + 1 < view.size() && byte(view[i + 1]) == 0x80) {
            utf8 += '\0';
            i += 2;
        } else if (const char32_t half = surrogate_at(view, i); half != 0) {
            const char32_t low = surrogate_at(view, i + 3);
            if (half < 0xDC00 && low >= 0xDC00) {
                append_beyond_bmp(utf8, 0x10000 + ((half - 0xD800) << 10) + (low - 0xDC00));
                i += 6;
            } else {
                utf8 += txt::REPLACEMENT_CHARACTER;
                i += 3;
            }
        } else if (const txt::CodePoint cp = txt::decode_utf8(view, i); cp.length != 0) {
            utf8 += view.substr(i, cp.length);
            i += cp.length;
        } else {
            utf8 += txt::REPLACEMENT_CHARACTER;
            ++i;
        }
    }
    return utf8;
}

}  // namespace tk::detail
