#include "tk/shaped_label.hpp"

#include <tcl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/module.hpp"
#include "text/text_helpers.hpp"
#include "tk/error.hpp"
#include "tk/obj.hpp"
#include "tk/shaped_label_module.hpp"
#include "tk/tcl_interp.hpp"

namespace tk {
namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Blocks of right-to-left scripts and of scripts whose letters change shape
// or order with their neighbours, and the controls that open a
// right-to-left run. Latin, Greek, Cyrillic, CJK and the like are absent:
// Tk draws them correctly.
constexpr CodeRange SHAPED_RANGES[] = {
    {0x0590, 0x08FF},    // Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic
    {0x0900, 0x0DFF},    // Devanagari to Sinhala
    {0x0E00, 0x0FFF},    // Thai, Lao, Tibetan
    {0x1000, 0x109F},    // Myanmar
    {0x1100, 0x11FF},    // Hangul conjoining jamo
    {0x1700, 0x18AF},    // Philippine scripts, Khmer, Mongolian
    {0x1900, 0x1AFF},    // Limbu, Tai Le, New Tai Lue, Buginese, Tai Tham
    {0x1B00, 0x1C4F},    // Balinese, Sundanese, Batak, Lepcha
    {0x1CD0, 0x1CFF},    // Vedic extensions
    {0x200F, 0x200F},    // right-to-left mark
    {0x202B, 0x202B},    // right-to-left embedding
    {0x202E, 0x202E},    // right-to-left override
    {0x2067, 0x2067},    // right-to-left isolate
    {0xA800, 0xA8FF},    // Syloti Nagri, Phags-pa, Saurashtra, Devanagari extended
    {0xA900, 0xAAFF},    // Kayah Li, Rejang, Javanese, Cham, Myanmar ext., Tai Viet
    {0xABC0, 0xABFF},    // Meetei Mayek
    {0xFB1D, 0xFDFF},    // Hebrew and Arabic presentation forms
    {0xFE70, 0xFEFE},    // Arabic presentation forms B
    {0x10800, 0x10FFF},  // historic right-to-left scripts
    {0x11000, 0x11FFF},  // Brahmi and the other historic Indic scripts
    {0x1E800, 0x1EFFF},  // Mende Kikakui, Adlam, Arabic mathematical symbols
};

bool shaped(char32_t c) {
    return std::any_of(std::begin(SHAPED_RANGES), std::end(SHAPED_RANGES),
                       [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

// The module, loaded at the first shaped label; null when it cannot be
// (reported once).
const detail::ShapedLabelApi* module() {
    static const detail::ShapedLabelApi* const api = []() -> const detail::ShapedLabelApi* {
        try {
            // Its widgets live until the process ends.
            return platform::load_module_api<detail::ShapedLabelApi>(NR_SHAPED_LABEL_MODULE,
                                                                     "nr_shaped_label_module_api");
        } catch (const std::runtime_error& e) {
            detail::report(std::string("texts that need shaping are drawn by Tk: ") + e.what());
            return nullptr;
        }
    }();
    return api;
}

int create_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (const detail::ShapedLabelApi* api = module())
        return api->create(nullptr, interp, objc, objv);
    // Without the module the text still shows, in Tk's label.
    detail::ObjRef label(std::string_view("label"));
    std::vector<Tcl_Obj*> args(objv, objv + objc);
    args.at(0) = label.get();
    return Tcl_EvalObjv(interp, objc, args.data(), TCL_EVAL_GLOBAL);
}

}  // namespace

bool needs_shaping(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Every shaped range lies at U+0590 or above: two-byte sequences from
        // D6 on, and all longer ones.
        if (lead < 0xD6 || (lead & 0xC0) == 0x80)
            continue;
        const txt::CodePoint c = txt::decode_utf8(text, i);
        if (c.length == 0)
            continue;
        if (shaped(c.value))
            return true;
        i += c.length - 1;
    }
    return false;
}

std::string_view label_kind(std::string_view text) {
    return needs_shaping(text) ? SHAPED_LABEL : std::string_view("label");
}

std::string shaped_font_description(std::string_view font) {
    const detail::ShapedLabelApi* api = module();
    if (!api)
        throw TkError("the shaped label's module is missing");
    Tcl_Interp* interp = detail::tcl_interp();
    if (api->font_description(interp, std::string(font).c_str()) != TCL_OK)
        throw TkError(Tcl_GetStringResult(interp));
    return detail::utf8_of(Tcl_GetObjResult(interp));
}

void detail::create_shaped_label_command(Tcl_Interp* interp) {
    Tcl_CreateObjCommand(interp, std::string(SHAPED_LABEL).c_str(), create_command, nullptr,
                         nullptr);
}

}  // namespace tk
