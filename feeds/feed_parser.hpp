// RSS 0.9x/1.0/2.0 and Atom 0.3/1.0 to the feed record. Never fails: a body
// that holds no feed gives an empty record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "feeds/feed_record.hpp"

namespace feeds {

// Resolves a relative `reference` against the absolute address `base` as
// RFC 3986 does; nullopt when it cannot. Handed in by the caller, so that
// the parser itself needs no URL library.
using ResolveUrl =
    std::function<std::optional<std::string>(std::string_view base, std::string_view reference)>;

// Where a document came from, for its relative links.
struct DocumentAddress {
    std::string url;     // the final address it was fetched from; empty when unknown
    ResolveUrl resolve;  // empty: every link stays as written
};

// Links (entry link, every href in links, the feed image) are resolved
// against xml:base and then the document's address. Absolute addresses and
// empty ones stay exactly as written, and so does a link that cannot be
// resolved.
ParsedFeed parse_feed(std::string_view document, const DocumentAddress& address = {});

}  // namespace feeds
