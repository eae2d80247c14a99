#include "opml/opml_writer.hpp"

namespace opml {
namespace {

// Length of the character at `i` when it may appear in an XML document, else 0.
std::size_t xml_character(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    std::size_t len;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp == 0xFFFE || cp == 0xFFFF) {
        return 0;
    }
    return len;
}

// An attribute value that reads back as exactly `text`: white space other
// than the blank is written as references, which attribute-value
// normalisation leaves alone.
void append_attribute(std::string& out, std::string_view name, std::string_view text) {
    out += ' ';
    out += name;
    out += "=\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = xml_character(text, i);
        if (len == 0) {
            ++i;
            continue;
        }
        switch (text[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out.append(text, i, len);
        }
        i += len;
    }
    out += '"';
}

}  // namespace

bool representable_in_xml(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = xml_character(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string write_opml(std::span<const ExportOutline> outlines) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opml version=\"2.0\">\n"
        "  <head>\n"
        "    <title>Feed list</title>\n"
        "  </head>\n"
        "  <body>\n";
    for (const ExportOutline& outline : outlines) {
        const std::string& title = outline.title ? *outline.title : outline.address;
        out += "    <outline type=\"rss\"";
        append_attribute(out, "text", title);
        append_attribute(out, "title", title);
        append_attribute(out, "xmlUrl", outline.address);
        if (outline.html_url) append_attribute(out, "htmlUrl", *outline.html_url);
        out += "/>\n";
    }
    out +=
        "  </body>\n"
        "</opml>\n";
    return out;
}

}  // namespace opml
