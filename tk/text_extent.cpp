#include "tk/text_extent.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tk::detail {
namespace {

// How far a run's font reaches above and below the baseline; a line
// reaches as far as its runs do, and at least to the baseline.
struct Reach {
    int above = 0;
    int below = 0;

    void take(const Reach& other) {
        above = std::max(above, other.above);
        below = std::max(below, other.below);
    }
};

// The characters of the text, each paragraph shaped as one line.
struct Shaped {
    std::vector<int> widths;   // logical width of each character
    std::vector<int> run;      // the run each character belongs to
    std::vector<Reach> reach;  // of each run
};

// How far `run` reaches above and below the baseline. Pango's fonts give
// every glyph the font's ascent and descent as its logical height, so one
// glyph tells what all of them would, at the cost of one lookup instead of
// one per glyph. An empty glyph may carry no height: a run of nothing but
// those is measured whole.
Reach run_reach(const PangoGlyphItem* run) {
    PangoRectangle logical;
    const PangoGlyphString* glyphs = run->glyphs;
    const auto shown =
        std::find_if(glyphs->glyphs, glyphs->glyphs + glyphs->num_glyphs,
                     [](const PangoGlyphInfo& g) { return g.glyph != PANGO_GLYPH_EMPTY; });
    if (shown != glyphs->glyphs + glyphs->num_glyphs)
        pango_font_get_glyph_extents(run->item->analysis.font, shown->glyph, nullptr, &logical);
    else
        pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
    return {-logical.y, logical.y + logical.height};
}

struct ItemsFree {
    void operator()(GList* items) const {
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    }
};
using Items = std::unique_ptr<GList, ItemsFree>;

struct GlyphsFree {
    void operator()(PangoGlyphString* glyphs) const { pango_glyph_string_free(glyphs); }
};
using Glyphs = std::unique_ptr<PangoGlyphString, GlyphsFree>;

struct AttrListUnref {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

// The direction of the first strong character, as the layout finds it.
PangoDirection base_dir(const char* text, int length) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return pango_find_base_dir(text, length);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The height of an empty paragraph: the ascent and descent of the layout's
// font, as the layout gives an empty line.
int empty_line_height(PangoLayout* layout) {
    PangoContext* context = pango_layout_get_context(layout);
    PangoFontDescription* desc =
        pango_font_description_copy_static(pango_context_get_font_description(context));
    if (const PangoFontDescription* own = pango_layout_get_font_description(layout))
        pango_font_description_merge(desc, own, true);
    PangoFont* font = pango_context_load_font(context, desc);
    pango_font_description_free(desc);
    if (!font)
        return 0;
    int height = 0;
    if (PangoFontMetrics* metrics =
            pango_font_get_metrics(font, pango_context_get_language(context))) {
        height = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
        pango_font_metrics_unref(metrics);
    }
    g_object_unref(font);
    return height;
}

}  // namespace

// The text is itemized, broken and shaped paragraph by paragraph with the
// calls PangoLayout makes when it has no width.
std::optional<TextExtent> wrapped_extent(PangoLayout* layout, int wrap_width) {
    const char* text = pango_layout_get_text(layout);
    const int bytes = static_cast<int>(std::strlen(text));
    // Pango lays tabs out at tab stops, which the widths below do not know.
    if (std::memchr(text, '\t', static_cast<std::size_t>(bytes)))
        return std::nullopt;

    // The character that starts at each byte.
    std::vector<int> char_at(static_cast<std::size_t>(bytes) + 1, 0);
    int chars = 0;
    for (const char* p = text; p < text + bytes; p = g_utf8_next_char(p))
        char_at[static_cast<std::size_t>(p - text)] = chars++;
    char_at[static_cast<std::size_t>(bytes)] = chars;

    PangoContext* context = pango_layout_get_context(layout);
    // The layout's font, given as the layout gives it: an attribute over the text.
    const std::unique_ptr<PangoAttrList, AttrListUnref> font_attrs(pango_attr_list_new());
    if (const PangoFontDescription* desc = pango_layout_get_font_description(layout))
        pango_attr_list_insert(font_attrs.get(), pango_attr_font_desc_new(desc));
    const PangoShapeFlags shape_flags = pango_context_get_round_glyph_positions(context)
                                            ? PANGO_SHAPE_ROUND_POSITIONS
                                            : PANGO_SHAPE_NONE;
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    Shaped shaped{std::vector<int>(static_cast<std::size_t>(chars), 0),
                  std::vector<int>(static_cast<std::size_t>(chars), -1),
                  {}};
    // A paragraph without a strong character takes the direction before it.
    PangoDirection direction = base_dir(text, bytes);
    if (direction == PANGO_DIRECTION_NEUTRAL)
        direction = pango_context_get_base_dir(context);

    TextExtent extent;
    for (const char* start = text;;) {
        int delimiter = 0;
        int next = 0;
        pango_find_paragraph_boundary(start, static_cast<int>(text + bytes - start), &delimiter,
                                      &next);
        if (const PangoDirection own = base_dir(start, delimiter); own != PANGO_DIRECTION_NEUTRAL)
            direction = own;
        const Items items(pango_itemize_with_base_dir(context, direction, text,
                                                      static_cast<int>(start - text), delimiter,
                                                      font_attrs.get(), nullptr));
        const int first = char_at[static_cast<std::size_t>(start - text)];
        const int end = char_at[static_cast<std::size_t>(start - text + delimiter)];
        pango_default_break(start, next, nullptr, attrs.data() + first, chars + 1 - first);
        if (!items)
            extent.height += empty_line_height(layout);
        for (GList* l = items.get(); l; l = l->next) {
            auto* item = static_cast<PangoItem*>(l->data);
            const int at = char_at[static_cast<std::size_t>(item->offset)];
            pango_tailor_break(text + item->offset, item->length, &item->analysis, -1,
                               attrs.data() + at, item->num_chars + 1);
        }
        for (GList* l = items.get(); l; l = l->next) {
            auto* item = static_cast<PangoItem*>(l->data);
            const int at = char_at[static_cast<std::size_t>(item->offset)];
            const Glyphs glyphs(pango_glyph_string_new());
            pango_shape_item(item, text, bytes, attrs.data() + at, glyphs.get(), shape_flags);
            PangoGlyphItem run{item, glyphs.get(), 0, 0, 0};
            pango_glyph_item_get_logical_widths(&run, text, shaped.widths.data() + at);
            const int index = static_cast<int>(shaped.reach.size());
            shaped.reach.push_back(run_reach(&run));
            std::fill_n(shaped.run.begin() + at, item->num_chars, index);
        }

        // Lines of [from, to), as Pango's breaker makes them.
        // Pango gives a space at a break no width.
        const auto add_line = [&](int from, int to) {
            int width = 0;
            Reach reach;
            if (to < end && attrs[to - 1].is_white)
                width -= shaped.widths[static_cast<std::size_t>(to - 1)];
            for (int c = from; c < to; ++c) {
                width += shaped.widths[static_cast<std::size_t>(c)];
                reach.take(
                    shaped
                        .reach[static_cast<std::size_t>(shaped.run[static_cast<std::size_t>(c)])]);
            }
            extent.width = std::max(extent.width, width);
            extent.height += reach.above + reach.below;
        };
        int rest = 0;  // the width of [from, end)
        for (int c = first; c < end; ++c)
            rest += shaped.widths[static_cast<std::size_t>(c)];
        int from = first;
        while (rest > wrap_width) {
            // Whether a last space may hang past the width is Pango's call.
            if (attrs[end - 1].is_white &&
                rest - shaped.widths[static_cast<std::size_t>(end - 1)] <= wrap_width)
                return std::nullopt;
            // The last break before which the words fit, a space before the
            // break hanging past the width.
            int width = 0;
            int best = -1;
            int taken = 0;
            for (int b = from + 1; b < end; ++b) {
                const int before = shaped.widths[static_cast<std::size_t>(b - 1)];
                width += before;
                const bool white = attrs[b - 1].is_white;
                if (width - (white ? before : 0) > wrap_width)
                    break;
                if (attrs[b].is_line_break) {
                    best = b;
                    taken = width;
                }
            }
            if (best < 0)
                return std::nullopt;
            const PangoLogAttr& at = attrs[best];
            if (at.break_inserts_hyphen || at.break_removes_preceding)
                return std::nullopt;
            add_line(from, best);
            rest -= taken;
            from = best;
        }
        add_line(from, end);
        if (start + delimiter == text + bytes)
            return extent;
        start += next;
    }
}

}  // namespace tk::detail
