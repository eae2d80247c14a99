// Streams a clean UTF-8 document (see sanitizer.hpp) through libxml2's
// SAX2 interface as element and text events; no tree is built. Names come
// with their namespace address; what an address means is the caller's.
#pragma once

#include <span>
#include <string_view>

namespace xml {

struct XmlName {
    std::string_view local;
    std::string_view prefix;
    // The namespace address as declared; empty for none, and for a prefix
    // the document never declared. Within one document, every name of one
    // namespace views the same memory, so a caller may remember what an
    // address means by where it lies.
    std::string_view uri;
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
