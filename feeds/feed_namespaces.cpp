/*
 * Maps a namespace address, or an undeclared prefix, to a vocabulary. Addresses are reduced to one
 * spelling and compared with a table, and the answer is remembered by where the address lies in
 * memory, so that later names of the same namespace can skip this work. What the tables do not
 * know becomes Other.
 */
#include "feeds/feed_namespaces.hpp"

#include <string>

#include "text/text_helpers.hpp"

namespace feeds {
namespace {

// Case and scheme variants of these addresses all occur in real feeds.
std::string normalised_uri(std::string_view uri) {
    // At most one scheme is removed, then the final slashes, then case: an address ending in
    // 2005/Atom/ ends as 2005/atom.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (uri.substr(0, scheme.size()) == scheme) {
            uri.remove_prefix(scheme.size());
            break;
        }
    }
    while (!uri.empty() && uri.back() == '/') {
        uri.remove_suffix(1);
    }
    std::string out(uri);
    for (char& c : out) {
        c = txt::ascii_lower(c);
    }
    return out;
}

}  // namespace

Vocabulary vocabulary_of_address(std::string_view uri) {
    struct Known {
        std::string_view uri;
        Vocabulary vocabulary;
    };
    // Rows must be written as normalised_uri leaves them, in lower case with no scheme or final
    // slash, or they never match. A final # is kept and is part of the key.
    static constexpr Known kKnown[] = {
        {"purl.org/rss/1.0", Vocabulary::Rss},
        {"my.netscape.com/rdf/simple/0.9", Vocabulary::Rss},
        {"backend.userland.com/rss2", Vocabulary::Rss},
        {"backend.userland.com/rss", Vocabulary::Rss},
        {"blogs.law.harvard.edu/tech/rss", Vocabulary::Rss},
        {"purl.org/net/rss1.1#", Vocabulary::Rss},
        {"www.w3.org/2005/atom", Vocabulary::Atom},
        {"purl.org/atom/ns#", Vocabulary::Atom},
        {"www.w3.org/1999/02/22-rdf-syntax-ns#", Vocabulary::Rdf},
        {"purl.org/dc/elements/1.1", Vocabulary::DublinCore},
        {"purl.org/dc/elements/1.0", Vocabulary::DublinCore},
        {"purl.org/dc/terms", Vocabulary::DublinCoreTerms},
        {"purl.org/rss/1.0/modules/content", Vocabulary::Content},
        {"www.itunes.com/dtds/podcast-1.0.dtd", Vocabulary::Itunes},
        {"search.yahoo.com/mrss", Vocabulary::Media},
        {"video.search.yahoo.com/mrss", Vocabulary::Media},
        {"www.w3.org/1999/xhtml", Vocabulary::Xhtml},
    };
    const std::string key = normalised_uri(uri);
    for (const Known& k : kKnown) {
        if (k.uri == key) {
            return k.vocabulary;
        }
    }
    return Vocabulary::Other;
}

// Feeds often use these prefixes without declaring them.
Vocabulary vocabulary_of_undeclared_prefix(std::string_view prefix) {
    struct Known {
        std::string_view prefix;
        Vocabulary vocabulary;
    };
    static constexpr Known kKnown[] = {
        {"atom", Vocabulary::Atom},       {"rdf", Vocabulary::Rdf},
        {"dc", Vocabulary::DublinCore},   {"dcterms", Vocabulary::DublinCoreTerms},
        {"content", Vocabulary::Content}, {"itunes", Vocabulary::Itunes},
        {"media", Vocabulary::Media},     {"xhtml", Vocabulary::Xhtml},
    };
    // Prefixes are compared as written, so DC in capitals is Other.
    for (const Known& k : kKnown) {
        if (k.prefix == prefix) {
            return k.vocabulary;
        }
    }
    return Vocabulary::Other;
}

Vocabulary Vocabularies::first_meeting(std::string_view uri) {
    const Vocabulary vocabulary = vocabulary_of_address(uri);
    // Reached only when the location is not in seen_, so no pair is added twice. After 32
    // addresses the list stops growing; further ones get the same answer, but through the table on
    // each use. Only the pointer is stored, so the memory behind uri must stay in place while this
    // object is in use.
    if (seen_.size() < MAX_SEEN) {
        seen_.emplace_back(uri.data(), vocabulary);
    }
    return vocabulary;
}

}  // namespace feeds
