// Streams a clean UTF-8 document (see sanitizer.hpp) through libxml2's
// SAX2 interface as element and text events; no tree is built. Namespaces
// are matched by URI and reported as the vocabularies feeds use.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace xml {

enum class XmlVocabulary : std::uint8_t {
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

struct XmlName {
    std::string_view local;
    std::string_view prefix;
    XmlVocabulary vocabulary = XmlVocabulary::None;
};

struct XmlAttribute {
    XmlName name;
    std::string_view value;
};

class XmlEventHandler {
  public:
    virtual ~XmlEventHandler() = default;
    virtual void start_element(const XmlName& name, std::span<const XmlAttribute> attributes) = 0;
    virtual void end_element(const XmlName& name) = 0;
    // Character data and CDATA sections alike, possibly in several pieces.
    virtual void text(std::string_view text) = 0;
};

// Never throws for bad input: libxml2 runs in recovery mode, without network
// access, DTD loading or entity expansion.
void read_xml_events(std::string_view document, XmlEventHandler& handler);

}  // namespace xml
