// Format detection: which format a document's root element names. Decided
// once per document; the later stages trust the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace feeds {

enum class FeedFormat : std::uint8_t {
    Rss,      // rss: RSS 0.9x and 2.0
    Rdf,      // rdf:RDF: RSS 0.90 and 1.0
    Atom,     // feed: Atom 0.3 and 1.0
    Channel,  // a bare channel, as some RSS generators write it
};

// The format of a root element of that qualified name (local name rss, RDF,
// feed or channel); nullopt when it cannot be a feed's root.
std::optional<FeedFormat> feed_format_of_root(std::string_view qualified_name);

inline bool is_feed_root(std::string_view qualified_name) {
    return feed_format_of_root(qualified_name).has_value();
}

}  // namespace feeds
