// What each element of the feed vocabularies means to the record: one rule
// per row, {where it stands, vocabulary, local name, field}.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "feeds/captured_markup.hpp"
#include "feeds/feed_namespaces.hpp"
#include "xml/event_reader.hpp"

namespace feeds {

// What an open element is to the feed.
enum class Scope : std::uint8_t {
    Ignored,
    Root,        // rss, rdf:RDF
    Channel,     // RSS channel or Atom feed: feed-level fields
    Image,       // RSS channel image
    Entry,       // RSS item or Atom entry
    EntryMedia,  // Media RSS element inside an entry (groups, content)
    AtomAuthor,
    Captured,   // a text field or an element inside one
    FeedOther,  // anything else at feed level, where stray entries still count
};

enum class Field : std::uint8_t {
    // Text fields: the element's content is captured.
    FeedTitle,
    FeedDescription,
    ImageUrl,
    Title,
    RssLink,  // unless it has an href: then it is written as an Atom link
    Summary,
    Content,
    Author,
    Published,
    Guid,
    AuthorName,
    AuthorEmail,
    // Elements that open a scope or are read from their attributes.
    Channel,
    Entry,
    Image,
    AtomAuthor,
    AtomLink,
    AtomContent,  // Content, when it is readable text
    Enclosure,
    ItunesImage,
    MediaContent,
    MediaThumbnail,
    MediaGroup,
};

// Whether the element is an Atom text construct, whose type attribute says
// how to read it.
enum class TextKind : std::uint8_t { Plain, AtomText };

struct ElementRule {
    Scope within;
    Vocabulary vocabulary;
    std::string_view local;
    Field field;
    TextKind text = TextKind::Plain;
};

// The rule for an element inside `within`, nullptr when none applies.
const ElementRule* element_rule(Scope within, Vocabulary vocabulary, std::string_view local);

// What an element that no rule names is, inside `within`.
Scope unnamed_element_scope(Scope within);

// Atom text constructs: type="xhtml" (Atom 0.3: mode="xml") is inline markup.
TextForm atom_text_form(std::span<const xml::XmlAttribute> attributes);

// Atom content that is readable text: not out of line, not base64, and of a
// text, html or xhtml type (Atom 0.3 names them as media types).
bool is_readable_atom_content(std::span<const xml::XmlAttribute> attributes);

}  // namespace feeds
