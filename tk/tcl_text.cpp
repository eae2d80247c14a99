#include "tk/tcl_text.hpp"

#include <algorithm>

namespace tk::detail {
namespace {

// Only the UI thread talks to Tcl; the encoding is looked up once.
Tcl_Encoding utf8_encoding() {
    static const Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
    return encoding;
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
    // C0 starts Tcl's NUL, ED a surrogate half (or a Hangul syllable).
    const bool same = std::none_of(view.begin(), view.end(), [](char c) {
        return static_cast<unsigned char>(c) == 0xC0 || static_cast<unsigned char>(c) == 0xED;
    });
    if (same)
        return std::string(view);
    DString utf8;
    Tcl_UtfToExternalDString(utf8_encoding(), text, length, &utf8.value);
    return std::string(Tcl_DStringValue(&utf8.value),
                       static_cast<std::size_t>(Tcl_DStringLength(&utf8.value)));
}

}  // namespace tk::detail
