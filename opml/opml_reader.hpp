// Reads the subscription lists that feed readers exchange: OPML 1.0 and 2.0
// as exporters write them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace opml {

// One outline that carries a feed address (`xmlUrl`, or the lower-case
// `xmlurl` some exporters write), wherever it sits in the folder tree.
struct FeedOutline {
    std::string address;  // entities decoded, surrounding white space removed
    std::string title;    // `title`, else `text`; may be empty
    std::string type;     // as written; empty when absent

    bool operator==(const FeedOutline&) const = default;
};

struct OpmlDocument {
    bool is_opml = false;               // the root element is <opml>
    std::vector<FeedOutline> outlines;  // document order, folders flattened
    // False when the document ends with elements still open: the file is
    // cut short, and outlines after that point are missing.
    bool complete = true;

    bool operator==(const OpmlDocument&) const = default;
};

// Never fails: bytes that are no OPML give a document with is_opml false.
// The encoding comes from the byte-order mark and declaration as for feeds;
// libxml2 runs without network, DTD loading or entity expansion beyond the
// predefined and the HTML named entities.
OpmlDocument read_opml(std::string_view bytes);

// Outlines of type "rss" or "atom" (any case), or without a type, are feeds;
// other types ("link", "include") only point somewhere.
bool is_feed_type(std::string_view type);

}  // namespace opml
