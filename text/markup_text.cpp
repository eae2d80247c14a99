#include "text/markup_text.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "text/char_reference.hpp"
#include "text/html_entities.hpp"
#include "text/tag_pattern.hpp"
#include "text/text_helpers.hpp"

namespace txt {
namespace {

// A tag: from "<" to the first ">" after it on the same line.
const re2::RE2 CLEANR("<.*?>");

// Elements that start or end a block or break a line: removing one of them
// must not join the words on either side.
bool is_break_element(std::string_view name) {
    static constexpr std::string_view names[] = {
        "address",    "article", "aside",  "blockquote", "body", "br",    "caption", "center",
        "dd",         "details", "dialog", "dir",        "div",  "dl",    "dt",      "fieldset",
        "figcaption", "figure",  "footer", "form",       "h1",   "h2",    "h3",      "h4",
        "h5",         "h6",      "header", "hgroup",     "hr",   "html",  "legend",  "li",
        "main",       "menu",    "nav",    "ol",         "p",    "pre",   "section", "summary",
        "table",      "tbody",   "td",     "tfoot",      "th",   "thead", "tr",      "ul",
    };
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

struct Tag {
    std::string name;  // lower case; empty for comments and prose between "<" and ">"
    bool closing = false;
    bool self_closed = false;
};

// `tag` is a whole match of CLEANR.
Tag read_tag(std::string_view tag) {
    Tag t;
    std::string_view inner = tag.substr(1, tag.size() - 2);
    t.self_closed = !inner.empty() && inner.back() == '/';
    if (!inner.empty() && inner.front() == '/') {
        t.closing = true;
        inner.remove_prefix(1);
    }
    if (inner.empty() ||
        !((inner[0] >= 'a' && inner[0] <= 'z') || (inner[0] >= 'A' && inner[0] <= 'Z'))) {
        return t;
    }
    std::size_t n = 0;
    while (n < inner.size() && is_ascii_alnum(inner[n]))
        ++n;
    // "<p>", "<p class=x>", "<br/>": the name ends at a blank, "/" or the end.
    if (n < inner.size() && inner[n] != ' ' && inner[n] != '\t' && inner[n] != '\r' &&
        inner[n] != '\f' && inner[n] != '/') {
        return t;
    }
    t.name.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        t.name += ascii_lower(inner[i]);
    return t;
}

// Where the element whose contents are raw text ends: the position of its
// closing tag "</name", or npos.
std::size_t raw_text_end(std::string_view text, std::size_t from, std::string_view name) {
    for (std::size_t at = text.find("</", from); at != std::string_view::npos;
         at = text.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        if (after > text.size())
            return std::string_view::npos;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = ascii_lower(text[at + 2 + i]) == name[i];
        }
        if (!same)
            continue;
        if (after == text.size() || text[after] == '>' || text[after] == '/' ||
            text[after] == ' ' || text[after] == '\t' || text[after] == '\n' ||
            text[after] == '\r' || text[after] == '\f') {
            return at;
        }
    }
    return std::string_view::npos;
}

// Text without tags, and the places where a break element was removed.
struct Untagged {
    std::string text;
    std::vector<std::size_t> breaks;  // ascending offsets into text
};

Untagged remove_tags(std::string_view raw) {
    Untagged out;
    out.text.reserve(raw.size());
    std::size_t pos = 0;
    re2::StringPiece match;
    while (pos < raw.size() && CLEANR.Match(re2::StringPiece(raw.data(), raw.size()), pos,
                                            raw.size(), re2::RE2::UNANCHORED, &match, 1)) {
        const auto start = static_cast<std::size_t>(match.data() - raw.data());
        out.text.append(raw.substr(pos, start - pos));
        pos = start + match.size();
        const Tag tag = read_tag(std::string_view(match.data(), match.size()));
        if (is_break_element(tag.name)) {
            if (out.breaks.empty() || out.breaks.back() != out.text.size()) {
                out.breaks.push_back(out.text.size());
            }
        } else if ((tag.name == "script" || tag.name == "style") && !tag.closing &&
                   !tag.self_closed) {
            // The contents are code, never text to show; unclosed, they run to the end.
            const std::size_t end = raw_text_end(raw, pos, tag.name);
            if (end == std::string_view::npos)
                return out;
            pos = end;
            if (CLEANR.Match(re2::StringPiece(raw.data(), raw.size()), pos, raw.size(),
                             re2::RE2::ANCHOR_START, &match, 1)) {
                pos += match.size();
            } else {
                pos += 2 + tag.name.size();
            }
        }
    }
    if (pos < raw.size())
        out.text.append(raw.substr(pos));
    return out;
}

// The reference at the start of `text`: its length and the text it stands
// for, or length 0 when there is none or HTML does not know its name.
std::size_t read_reference(std::string_view text, std::string& decoded) {
    if (text.empty() || text[0] != '&')
        return 0;
    const CharacterReference ref = read_character_reference(text, 0, ReferenceSyntax::Html);
    if (ref.numeric) {
        append_utf8(decoded, html_numeric_character(ref.value));
        return ref.length;
    }
    if (ref.length == 0)
        return 0;
    const auto named = html_entity_text(ref.name);
    if (!named)
        return 0;
    decoded.append(*named);
    return ref.length;
}

// Length of the character at text[i]; a byte that starts no valid sequence
// stands alone.
std::size_t character_length(std::string_view text, std::size_t i) {
    return std::max<std::size_t>(decode_utf8(text, i).length, 1);
}

char32_t first_code_point(std::string_view s) {
    const CodePoint cp = decode_utf8(s, 0);
    return cp.length > 0 ? cp.value : static_cast<unsigned char>(s[0]);
}

char32_t last_code_point(std::string_view s) {
    std::size_t at = s.size() - 1;
    while (at > 0 && s.size() - at < 4 && !starts_code_point(s[at]))
        --at;
    return first_code_point(s.substr(at));
}

// Unicode white space, the no-break space included: a blank on screen.
bool is_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

const re2::RE2& tag_pattern() {
    return CLEANR;
}

std::string cleanhtml(std::string_view raw_html) {
    const Untagged untagged = remove_tags(raw_html);
    const std::string_view text = untagged.text;
    std::string out;
    out.reserve(text.size());
    auto next_break = untagged.breaks.begin();
    bool pending_break = false;
    std::string piece;
    for (std::size_t i = 0; i < text.size();) {
        while (next_break != untagged.breaks.end() && *next_break <= i) {
            pending_break = true;
            ++next_break;
        }
        // Neither a reference nor a character spans the place of a removed
        // break element.
        const std::size_t limit = next_break == untagged.breaks.end() ? text.size() : *next_break;
        piece.clear();
        std::size_t length = read_reference(text.substr(i, limit - i), piece);
        if (length == 0) {
            length = std::min(character_length(text, i), limit - i);
            piece.assign(text.substr(i, length));
        }
        if (pending_break && !piece.empty()) {
            if (!out.empty() && !is_blank(last_code_point(out)) &&
                !is_blank(first_code_point(piece))) {
                out += ' ';
            }
            pending_break = false;
        }
        out += piece;
        i += length;
    }
    return out;
}

}  // namespace txt
