// How element text and attribute values become the record's strings:
// white space, line ends, attribute lookup, absolute addresses.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "xml/event_reader.hpp"

namespace feeds {

// The value of the unprefixed attribute `local`, if present.
std::optional<std::string_view> attribute(std::span<const xml::XmlAttribute> attributes,
                                          std::string_view local);

// Surrounding white space (Unicode's, as feed readers commonly strip it)
// removed, line ends as LF; nothing else changes. `text` is valid UTF-8.
std::string finished_text(std::string_view text);

// An address attribute (href, url), with surrounding white space stripped.
std::optional<std::string> address_attribute(std::span<const xml::XmlAttribute> attributes,
                                             std::string_view local);

// RFC 3986: scheme ":" ... A reference with a scheme is absolute.
bool has_scheme(std::string_view reference);

}  // namespace feeds
