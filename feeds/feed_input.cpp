/*
 * Cleans raw bytes into XML text and derives the feed format from its root, or returns an empty
 * FeedInput when no root was found.
 */
#include "feeds/feed_input.hpp"

#include "xml/lenient_xml.hpp"

namespace feeds {

FeedInput read_feed_input(std::string_view bytes) {
    xml::CleanDocument clean = xml::read_lenient_xml(bytes, {is_feed_root});
    if (clean.root_name.empty()) {
        return {};
    }
    return {std::move(clean.text), feed_format_of_root(clean.root_name)};
}

}  // namespace feeds
