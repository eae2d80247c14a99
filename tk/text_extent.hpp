// The size of a text wrapped at a width, from one shaping pass. Pango's
// own line breaker shapes the rest of a paragraph again after every break,
// which costs about twice one pass for a summary of six lines; a column of
// hundreds of labels measures every text once and draws only a screenful.
#pragma once

#include <pango/pango.h>

#include <optional>

namespace tk::detail {

// Pango units.
struct TextExtent {
    int width = 0;   // the widest line, a space hanging at a break included
    int height = 0;  // all lines
};

// `layout` holds the text and its font, without a width; it is not laid
// out here (the layout's own pass would measure every glyph once more,
// which the lines below have no use for). The lines are broken as Pango
// breaks them with PANGO_WRAP_WORD_CHAR at `wrap_width`: the most words
// that fit, a space at the break hanging past the width. Empty when a line
// needs what only Pango's breaker does (breaking inside a word, a hyphen
// at the break, a tab, a paragraph that fits only with its last space
// hanging): lay the text out wrapped then.
std::optional<TextExtent> wrapped_extent(PangoLayout* layout, int wrap_width);

}  // namespace tk::detail
