// A label for texts that Tk cannot draw. Tk 8.6 puts characters one after
// another: no bidirectional reordering, no shaping, so Arabic and Hebrew
// come out backwards and Indic scripts lose their conjuncts. This label
// draws with Pango (HarfBuzz shapes, FriBidi reorders) on Xft, and keeps
// what the program reads from a Tk label: -text, -font, -foreground,
// -background, -wraplength, -justify, -anchor, -cursor, -padx/-pady,
// -borderwidth, -relief, bindings and the size request from the text
// wrapped at the wrap width. Texts that need neither stay Tk labels, drawn
// exactly as Tk draws them.
#pragma once

#include <string>
#include <string_view>

namespace tk {

// The Tk command that makes a shaped label ("shaped_label pathName ?options?").
inline constexpr std::string_view SHAPED_LABEL = "shaped_label";

// True when `text` (UTF-8) holds a right-to-left character or a character
// of a script that needs shaping (Arabic, Hebrew, Syriac, Thaana, N'Ko, the
// Indic scripts, Sinhala, Thai, Lao, Tibetan, Myanmar, Khmer, ...).
bool needs_shaping(std::string_view text);

// The widget kind for a label showing `text`: Tk's "label", or SHAPED_LABEL
// when the text needs shaping or reordering.
std::string_view label_kind(std::string_view text);

// The Pango font description (its text form) that a shaped label draws Tk's
// font `font` with: the family, weight and slant Tk resolved, at the pixel
// size Tk's own Xft font has, whatever the desktop's resolution.
std::string shaped_font_description(std::string_view font);

}  // namespace tk
