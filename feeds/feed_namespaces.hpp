// The vocabularies feeds are written in, told apart by namespace address
// (the event reader reports addresses; what they mean is decided here) or
// by the prefixes feeds use without declaring them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/event_reader.hpp"

namespace feeds {

enum class Vocabulary : std::uint8_t {
    None,  // no namespace
    Rss,   // the RSS 0.90, 1.0 and namespaced 2.0 vocabularies
    Atom,  // Atom 0.3 and 1.0
    Rdf,
    DublinCore,
    DublinCoreTerms,
    Content,
    Itunes,
    Media,
    Xhtml,
    Other,
};

// The vocabulary of a namespace address, matched as feeds write them:
// either scheme, any case, with or without a final slash.
Vocabulary vocabulary_of_address(std::string_view uri);

// The vocabulary a prefix stands for when the document never declared it.
Vocabulary vocabulary_of_undeclared_prefix(std::string_view prefix);

// The vocabularies of the names of one document. The event reader gives
// every name of one namespace a view of the same memory, so an address
// already met is found by where it lies, without reading it again.
class Vocabularies {
  public:
    Vocabulary of(const xml::XmlName& name) {
        if (name.uri.empty()) {
            return name.prefix.empty() ? Vocabulary::None
                                       : vocabulary_of_undeclared_prefix(name.prefix);
        }
        for (const auto& [address, vocabulary] : seen_) {
            if (address == name.uri.data()) {
                return vocabulary;
            }
        }
        return first_meeting(name.uri);
    }

  private:
    Vocabulary first_meeting(std::string_view uri);

    // Real feeds use a handful of namespaces; a document with thousands must
    // not make every lookup slow.
    static constexpr std::size_t MAX_SEEN = 32;
    std::vector<std::pair<const char*, Vocabulary>> seen_;
};

}  // namespace feeds
