#include "tk/text_extent.hpp"

#include <algorithm>
#include <cstring>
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

// The characters of one paragraph, as Pango shaped them in one line.
struct Shaped {
    std::vector<int> widths;   // logical width of each character
    std::vector<int> run;      // the run each character belongs to
    std::vector<Reach> reach;  // of each run
};

}  // namespace

std::optional<TextExtent> wrapped_extent(PangoLayout* layout, int wrap_width) {
    const char* text = pango_layout_get_text(layout);
    const std::size_t bytes = std::strlen(text);
    // Pango lays tabs out at tab stops, which the widths below do not know.
    if (std::memchr(text, '\t', bytes))
        return std::nullopt;
    int attr_count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attr_count);

    // The character that starts at each byte.
    std::vector<int> char_at(bytes + 1, 0);
    int chars = 0;
    for (const char* p = text; p < text + bytes; p = g_utf8_next_char(p))
        char_at[static_cast<std::size_t>(p - text)] = chars++;
    char_at[bytes] = chars;
    if (attr_count != chars + 1)
        return std::nullopt;

    Shaped shaped{std::vector<int>(static_cast<std::size_t>(chars), 0),
                  std::vector<int>(static_cast<std::size_t>(chars), -1),
                  {}};
    TextExtent extent;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        const int first = char_at[static_cast<std::size_t>(line->start_index)];
        const int end = char_at[static_cast<std::size_t>(line->start_index + line->length)];
        if (!line->runs) {
            PangoRectangle logical;
            pango_layout_line_get_extents(line, nullptr, &logical);
            extent.height += logical.height;
            continue;
        }
        for (GSList* r = line->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            const int start = char_at[static_cast<std::size_t>(run->item->offset)];
            pango_glyph_item_get_logical_widths(run, text, shaped.widths.data() + start);
            PangoRectangle logical;
            pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
            const int index = static_cast<int>(shaped.reach.size());
            shaped.reach.push_back({-logical.y, logical.y + logical.height});
            std::fill_n(shaped.run.begin() + start, run->item->num_chars, index);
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
    }
    return extent;
}

}  // namespace tk::detail
