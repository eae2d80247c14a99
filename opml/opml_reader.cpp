#include "opml/opml_reader.hpp"

#include <optional>
#include <span>
#include <string>

#include "feeds/xml_encoding.hpp"
#include "feeds/xml_event_reader.hpp"
#include "text/html_entities.hpp"
#include "text/text_helpers.hpp"

namespace opml {
namespace {

// Length of a character reference or entity reference at `i` ('&' there)
// that libxml2 can take as it is, or 0.
std::size_t reference_length(std::string_view s, std::size_t i) {
    std::size_t k = i + 1;
    if (k < s.size() && s[k] == '#') {
        ++k;
        const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
        if (hex)
            ++k;
        const std::size_t digits = k;
        while (k < s.size() && k - digits < 8 &&
               ((s[k] >= '0' && s[k] <= '9') ||
                (hex && ((s[k] >= 'a' && s[k] <= 'f') || (s[k] >= 'A' && s[k] <= 'F'))))) {
            ++k;
        }
        return k > digits && k < s.size() && s[k] == ';' ? k + 1 - i : 0;
    }
    const std::size_t name = k;
    while (k < s.size() && k - name <= 32 && txt::is_ascii_alnum(s[k]))
        ++k;
    if (k == name || k >= s.size() || s[k] != ';')
        return 0;
    const std::string_view n = s.substr(name, k - name);
    const bool predefined = n == "amp" || n == "lt" || n == "gt" || n == "quot" || n == "apos";
    return predefined ? k + 1 - i : 0;
}

// True when `text` holds the element name `name` at `at`, followed by the
// end of the name.
bool names_element(std::string_view text, std::size_t at, std::string_view name) {
    if (text.substr(at, name.size()) != name)
        return false;
    const std::size_t after = at + name.size();
    return after == text.size() || txt::is_xml_space(text[after]) || text[after] == '/' ||
           text[after] == '>';
}

// The one lenient stage, so that libxml2 sees a clean UTF-8 document: the
// XML declaration goes (the text is UTF-8 now, whatever it declared),
// invalid bytes are read as windows-1252, control characters XML forbids
// are dropped, HTML named entities become their characters, and an '&' that
// starts no reference becomes a literal one (exporters write bare '&' in
// addresses).
//
// Folders only group feeds: every outline is made empty ("<outline .../>")
// and "</outline>" is dropped, so the outlines become a flat sequence in
// document order, whatever the nesting depth (libxml2 stops at 256 levels)
// and whether the exporter closed its folders or not.
std::string clean_document(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && txt::is_xml_space(text[start]))
        ++start;
    if (text.substr(start, 5) == "<?xml") {
        const std::size_t end = text.find("?>", start);
        start = end == std::string_view::npos ? text.size() : end + 2;
    }
    std::string out;
    out.reserve(text.size() - start);
    bool in_outline_tag = false;
    std::size_t outline_tag_start = 0;
    char quote = 0;
    for (std::size_t i = start; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (in_outline_tag) {
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                if (out.back() != '/')
                    out += '/';
                out += '>';
                in_outline_tag = false;
                ++i;
                continue;
            }
        } else if (c == '<' && names_element(text, i + 1, "outline")) {
            in_outline_tag = true;
            outline_tag_start = out.size();
            out += c;
            ++i;
            continue;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/' &&
                   names_element(text, i + 2, "outline")) {
            const std::size_t end = text.find('>', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            ++i;
        } else if (c == '&') {
            if (const std::size_t len = reference_length(text, i)) {
                out.append(text, i, len);
                i += len;
                continue;
            }
            // Entity names are short: looking further would make a text of
            // bare '&'s quadratic.
            const std::size_t semicolon = text.substr(i, 34).find(';');
            if (semicolon != std::string_view::npos) {
                const std::string_view name = text.substr(i + 1, semicolon - 1);
                if (const auto entity = txt::html_entity_text(name)) {
                    txt::append_xml_escaped(out, *entity, txt::EscapeQuotes::Both);
                    i += semicolon + 1;
                    continue;
                }
            }
            out += "&amp;";
            ++i;
        } else if (const std::size_t len = txt::decode_utf8(text, i).length) {
            out.append(text, i, len);
            i += len;
        } else {
            feeds::append_windows_1252(out, u);
            ++i;
        }
    }
    // A file cut off inside an outline's tag: libxml2 would recover the
    // address written so far, a truncated one.
    if (in_outline_tag)
        out.resize(outline_tag_start);
    return out;
}

class OutlineCollector : public feeds::XmlEventHandler {
  public:
    explicit OutlineCollector(OpmlDocument& document) : document_(document) {}

    void start_element(const feeds::XmlName& name,
                       std::span<const feeds::XmlAttribute> attributes) override {
        if (depth_++ == 0) {
            document_.is_opml = name.local == "opml";
            return;
        }
        if (!document_.is_opml || name.local != "outline")
            return;
        std::optional<std::string_view> address, title, text, type;
        for (const feeds::XmlAttribute& a : attributes) {
            if (!a.name.prefix.empty())
                continue;
            const std::string_view local = a.name.local;
            if (txt::equals_ignoring_ascii_case(local, "xmlurl")) {
                if (!address)
                    address = a.value;
            } else if (local == "title") {
                title = a.value;
            } else if (local == "text") {
                text = a.value;
            } else if (local == "type") {
                type = a.value;
            }
        }
        // An outline without an address is a folder (or a note): only its
        // children can hold feeds.
        if (!address || txt::trim_xml_space(*address).empty())
            return;
        const std::string_view shown =
            title && !txt::trim_xml_space(*title).empty() ? *title : text.value_or("");
        document_.outlines.push_back(FeedOutline{std::string(txt::trim_xml_space(*address)),
                                                 std::string(txt::trim_xml_space(shown)),
                                                 std::string(type.value_or(""))});
    }

    void end_element(const feeds::XmlName&) override { --depth_; }
    void text(std::string_view) override {}

    bool all_closed() const { return depth_ == 0; }

  private:
    OpmlDocument& document_;
    int depth_ = 0;
};

}  // namespace

bool is_feed_type(std::string_view type) {
    const std::string_view t = txt::trim_xml_space(type);
    return t.empty() || txt::equals_ignoring_ascii_case(t, "rss") ||
           txt::equals_ignoring_ascii_case(t, "atom");
}

OpmlDocument read_opml(std::string_view bytes) {
    std::string storage;
    const std::string document = clean_document(feeds::decode_document(bytes, storage));
    OpmlDocument result;
    OutlineCollector collector(result);
    feeds::read_xml_events(document, collector);
    result.complete = collector.all_closed();
    return result;
}

}  // namespace opml
