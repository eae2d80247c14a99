/*
 * Builds an OPML document in one string and tells which text XML can hold. Both rest on the same
 * test of a single character, which yields its length or 0. At a 0 the check gives up, while the
 * attribute writer drops the byte and goes on, so addresses have to be checked before they are
 * written.
 */
#include "opml/opml_writer.hpp"

#include "text/text_helpers.hpp"

namespace opml {
namespace {

// Length of the character at `i` when it may appear in an XML document, else 0.
std::size_t xml_character(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    const txt::CodePoint cp = txt::decode_utf8(s, i);
    return cp.value == 0xFFFE || cp.value == 0xFFFF ? 0 : cp.length;
}

// An attribute value that reads back as exactly `text`, less the characters
// XML cannot carry.
void append_attribute(std::string& out, std::string_view name, std::string_view text) {
    out += ' ';
    out += name;
    out += "=\"";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        std::size_t len;
        while (end < text.size() && (len = xml_character(text, end)) > 0)
            end += len;
        // XML parsers turn literal tabs and line breaks in an attribute value into spaces, so
        // white space has to be escaped as well as the quotes to read back unchanged.
        txt::append_xml_escaped(out, text.substr(i, end - i),
                                txt::EscapeQuotes::DoubleAndWhiteSpace);
        // Steps over one refused byte: for "a\x01b" the first run ends at 1, i becomes 2, and "b"
        // is the next run.
        i = end < text.size() ? end + 1 : end;
    }
    out += '"';
}

}  // namespace

bool representable_in_xml(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = xml_character(text, i);
        if (len == 0)
            return false;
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
        if (outline.html_url)
            append_attribute(out, "htmlUrl", *outline.html_url);
        out += "/>\n";
    }
    out +=
        "  </body>\n"
        "</opml>\n";
    return out;
}

}  // namespace opml
