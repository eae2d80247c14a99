// Format detection: where a document's feed root element begins and which
// format it names. Decided once per document; the later stages start at the
// root and trust the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace feeds {

enum class FeedFormat : std::uint8_t {
    Rss,      // rss: RSS 0.9x and 2.0
    Rdf,      // rdf:RDF: RSS 0.90 and 1.0
    Atom,     // feed: Atom 0.3 and 1.0
    Channel,  // a bare channel, as some RSS generators write it
};

struct FeedRoot {
    std::size_t offset = std::string_view::npos;  // of the root's '<'; npos: no feed
    FeedFormat format = FeedFormat::Rss;

    bool found() const { return offset != std::string_view::npos; }
};

// The first start tag that can be a feed's root (local name rss, RDF, feed
// or channel), skipping the XML declaration, DOCTYPE, comments and any junk
// before it. Works on UTF-8 and on any ASCII-compatible encoding.
FeedRoot find_feed_root(std::string_view text);

}  // namespace feeds
