/*
 * Maps a root element's name to a format by the part after its last colon, so "rdf:RDF" matches as
 * "RDF"; case matters, and the prefix itself is not checked.
 */
#include "feeds/feed_root.hpp"

namespace feeds {

std::optional<FeedFormat> feed_format_of_root(std::string_view qualified_name) {
    const std::size_t colon = qualified_name.rfind(':');
    const std::string_view local =
        colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
    if (local == "rss") {
        return FeedFormat::Rss;
    }
    if (local == "RDF") {
        return FeedFormat::Rdf;
    }
    if (local == "feed") {
        return FeedFormat::Atom;
    }
    if (local == "channel") {
        return FeedFormat::Channel;
    }
    return std::nullopt;
}

}  // namespace feeds
