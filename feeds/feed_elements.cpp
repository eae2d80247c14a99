/*
 * Decides what an element means from the scope it stands in, its vocabulary and its local name. A
 * table lookup gives the field; for an element without a row, unnamed_element_scope gives the
 * scope in which its children are looked up. For Atom text, two further checks read the attributes
 * to choose how content is captured and whether it is readable at all.
 */
#include "feeds/feed_elements.hpp"

#include "feeds/field_text.hpp"
#include "text/text_helpers.hpp"

namespace feeds {
namespace {

using V = Vocabulary;

// No two rows share scope, vocabulary and name, so their order does not matter; a new row must
// keep this, since the first match wins. Several elements may lead to one field, as four do to
// Summary in an entry. No row uses Vocabulary::None, so an RSS element without a namespace is
// found only when looked up as Vocabulary::Rss.
constexpr ElementRule kRules[] = {
    // RSS 1.0 keeps items and the image beside the channel.
    {Scope::Root, V::Rss, "channel", Field::Channel},
    {Scope::Root, V::Rss, "item", Field::Entry},
    {Scope::Root, V::Rss, "image", Field::Image},
    // Entries inside an unclosed feed-level element.
    {Scope::FeedOther, V::Rss, "item", Field::Entry},
    {Scope::FeedOther, V::Atom, "entry", Field::Entry},

    {Scope::Channel, V::Rss, "title", Field::FeedTitle},
    {Scope::Channel, V::Rss, "description", Field::FeedDescription},
    {Scope::Channel, V::Rss, "image", Field::Image},
    {Scope::Channel, V::Rss, "item", Field::Entry},
    {Scope::Channel, V::Atom, "title", Field::FeedTitle, TextKind::AtomText},
    {Scope::Channel, V::Atom, "subtitle", Field::FeedDescription, TextKind::AtomText},
    {Scope::Channel, V::Atom, "tagline", Field::FeedDescription, TextKind::AtomText},
    {Scope::Channel, V::Atom, "entry", Field::Entry},
    {Scope::Channel, V::Itunes, "image", Field::ItunesImage},

    {Scope::Image, V::Rss, "url", Field::ImageUrl},

    {Scope::Entry, V::Rss, "title", Field::Title},
    {Scope::Entry, V::Rss, "link", Field::RssLink},
    {Scope::Entry, V::Rss, "description", Field::Summary},
    {Scope::Entry, V::Rss, "enclosure", Field::Enclosure},
    {Scope::Entry, V::Rss, "guid", Field::Guid},
    {Scope::Entry, V::Rss, "author", Field::Author},
    {Scope::Entry, V::Rss, "pubDate", Field::Published},
    {Scope::Entry, V::Rss, "pubdate", Field::Published},
    {Scope::Entry, V::Atom, "title", Field::Title, TextKind::AtomText},
    {Scope::Entry, V::Atom, "link", Field::AtomLink},
    {Scope::Entry, V::Atom, "summary", Field::Summary, TextKind::AtomText},
    {Scope::Entry, V::Atom, "content", Field::AtomContent, TextKind::AtomText},
    {Scope::Entry, V::Atom, "author", Field::AtomAuthor},
    {Scope::Entry, V::Atom, "published", Field::Published},
    {Scope::Entry, V::Atom, "issued", Field::Published},
    {Scope::Entry, V::DublinCore, "creator", Field::Author},
    {Scope::Entry, V::DublinCore, "description", Field::Summary},
    {Scope::Entry, V::DublinCoreTerms, "issued", Field::Published},
    {Scope::Entry, V::Content, "encoded", Field::Content},
    {Scope::Entry, V::Itunes, "summary", Field::Summary},
    {Scope::Entry, V::Itunes, "author", Field::Author},
    {Scope::Entry, V::Media, "content", Field::MediaContent},
    {Scope::Entry, V::Media, "thumbnail", Field::MediaThumbnail},
    {Scope::Entry, V::Media, "group", Field::MediaGroup},

    // Media RSS groups and content elements may hold more image links.
    {Scope::EntryMedia, V::Media, "content", Field::MediaContent},
    {Scope::EntryMedia, V::Media, "thumbnail", Field::MediaThumbnail},
    {Scope::EntryMedia, V::Media, "group", Field::MediaGroup},

    {Scope::AtomAuthor, V::Atom, "name", Field::AuthorName},
    {Scope::AtomAuthor, V::Atom, "email", Field::AuthorEmail},
};

}  // namespace

const ElementRule* element_rule(Scope within, Vocabulary vocabulary, std::string_view local) {
    for (const ElementRule& rule : kRules) {
        // Names are compared exactly, which is why pubDate and pubdate each need a row.
        if (rule.within == within && rule.vocabulary == vocabulary && rule.local == local) {
            return &rule;
        }
    }
    return nullptr;
}

// Keeps feed-level nesting open to stray entries: an item inside an unknown element of the channel
// is looked up in FeedOther and found, while a title there has no row and cannot pass for the
// feed's. Inside an entry, unknown elements become Ignored, which has no rows and leads only to
// itself.
Scope unnamed_element_scope(Scope within) {
    switch (within) {
        case Scope::Root:
        case Scope::FeedOther:
        case Scope::Channel:
            return Scope::FeedOther;
        default:
            return Scope::Ignored;
    }
}

TextForm atom_text_form(std::span<const xml::XmlAttribute> attributes) {
    const auto type = attribute(attributes, "type");
    const auto mode = attribute(attributes, "mode");
    // Either attribute is enough: mode xml gives Markup even when type is text/html.
    if ((type && (*type == "xhtml" || *type == "application/xhtml+xml")) ||
        (mode && *mode == "xml")) {
        return TextForm::Markup;
    }
    return TextForm::Text;
}

bool is_readable_atom_content(std::span<const xml::XmlAttribute> attributes) {
    // With src the content lies elsewhere, so no type can make it readable.
    if (attribute(attributes, "src")) {
        return false;
    }
    if (const auto mode = attribute(attributes, "mode"); mode && *mode == "base64") {
        return false;
    }
    const auto type = attribute(attributes, "type");
    // Atom's default type is text, so a missing type counts as readable.
    if (!type) {
        return true;
    }
    // The whole value must match, apart from letter case: TEXT/HTML is accepted, image/png is not.
    for (std::string_view readable :
         {"text", "html", "xhtml", "text/plain", "text/html", "application/xhtml+xml"}) {
        if (txt::equals_ignoring_ascii_case(*type, readable)) {
            return true;
        }
    }
    return false;
}

}  // namespace feeds
