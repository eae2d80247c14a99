#include "opml/opml_reader.hpp"

#include <optional>
#include <span>
#include <string>

#include "text/text_helpers.hpp"
#include "xml/lenient_xml.hpp"

namespace opml {
namespace {

class OutlineCollector : public xml::XmlEventHandler {
  public:
    explicit OutlineCollector(OpmlDocument& document) : document_(document) {}

    void start_element(const xml::XmlName& name,
                       std::span<const xml::XmlAttribute> attributes) override {
        if (depth_++ == 0) {
            document_.is_opml = name.local == "opml";
            return;
        }
        if (!document_.is_opml || name.local != "outline")
            return;
        std::optional<std::string_view> address, title, text, type;
        for (const xml::XmlAttribute& a : attributes) {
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

    void end_element(const xml::XmlName&) override { --depth_; }
    void text(std::string_view) override {}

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
    // Whatever the first element is: a document with another root is no OPML.
    constexpr auto any_root = [](std::string_view) { return true; };
    // Folders only group feeds: outlines become a flat sequence in document
    // order, whatever the nesting depth and whether the exporter closed its
    // folders or not.
    static constexpr std::string_view flat[] = {"outline"};
    const xml::CleanDocument document = xml::read_lenient_xml(bytes, {any_root, flat});
    OpmlDocument result;
    OutlineCollector collector(result);
    xml::read_xml_events(document.text, collector);
    result.complete = document.complete;
    return result;
}

}  // namespace opml
