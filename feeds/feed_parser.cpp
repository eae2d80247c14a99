// Maps the RSS and Atom vocabularies to the feed record. The stages before
// this one (feed_input, xml_event_reader) deliver the format and clean,
// namespace-resolved events, so everything here is about meaning.
#include "feeds/feed_parser.hpp"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feeds/text_helpers.hpp"
#include "feeds/feed_input.hpp"
#include "feeds/xml_event_reader.hpp"

namespace feeds {
namespace {

using Vocabulary = XmlVocabulary;
using Attributes = std::span<const XmlAttribute>;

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
    FeedTitle,
    FeedDescription,
    ImageUrl,
    Title,
    RssLink,
    Summary,
    Content,
    Author,
    Published,
    Guid,
    AuthorName,
    AuthorEmail,
};

// Text: character data as decoded, child elements written back as markup.
// Markup (Atom xhtml): the inner markup with text escaped, without the
// wrapping div.
enum class TextForm : std::uint8_t { Text, Markup };

std::optional<std::string_view> attribute(Attributes attributes, std::string_view local) {
    for (const XmlAttribute& a : attributes) {
        if (a.name.local == local && a.name.prefix.empty()) {
            return a.value;
        }
    }
    return std::nullopt;
}

// White space as feed readers commonly strip it (Unicode's, not only XML's).
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Surrounding white space stripped, line ends as LF; nothing else changes.
// The text is valid UTF-8 (the input stage saw to that).
std::string finished_text(std::string_view s) {
    const auto space_at = [&](std::size_t i) {
        const CodePoint cp = decode_utf8(s, i);
        return cp.length > 0 && is_unicode_space(cp.value) ? cp.length : 0;
    };
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        const std::size_t length = space_at(begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    while (end > begin) {
        std::size_t last = end - 1;
        while (last > begin && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) {
            --last;
        }
        if (space_at(last) == 0) {
            break;
        }
        end = last;
    }
    s = s.substr(begin, end - begin);
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0;;) {
        const std::size_t crlf = s.find("\r\n", at);
        if (crlf == std::string_view::npos) {
            out.append(s.substr(at));
            return out;
        }
        out.append(s.substr(at, crlf - at));
        at = crlf + 1;  // keeps the LF
    }
}

// An address attribute (href, url), with surrounding white space stripped.
std::optional<std::string> address_attribute(Attributes attributes, std::string_view local) {
    if (auto value = attribute(attributes, local)) {
        return finished_text(*value);
    }
    return std::nullopt;
}

void append_qualified_name(std::string& out, const XmlName& name) {
    // XHTML elements are written as HTML, whatever prefix the feed bound.
    if (!name.prefix.empty() && name.vocabulary != Vocabulary::Xhtml) {
        out += name.prefix;
        out += ':';
    }
    out += name.local;
}

// Atom text constructs: type="xhtml" (Atom 0.3: mode="xml") is inline markup.
TextForm atom_text_form(Attributes attributes) {
    const auto type = attribute(attributes, "type");
    const auto mode = attribute(attributes, "mode");
    if ((type && (*type == "xhtml" || *type == "application/xhtml+xml")) ||
        (mode && *mode == "xml")) {
        return TextForm::Markup;
    }
    return TextForm::Text;
}

// Atom content that is readable text: not out of line, not base64, and of a
// text, html or xhtml type (Atom 0.3 names them as media types).
bool is_readable_atom_content(Attributes attributes) {
    if (attribute(attributes, "src")) {
        return false;
    }
    if (const auto mode = attribute(attributes, "mode"); mode && *mode == "base64") {
        return false;
    }
    const auto type = attribute(attributes, "type");
    if (!type) {
        return true;
    }
    for (std::string_view readable :
         {"text", "html", "xhtml", "text/plain", "text/html", "application/xhtml+xml"}) {
        if (equals_ignoring_ascii_case(*type, readable)) {
            return true;
        }
    }
    return false;
}

// RFC 3986: scheme ":" ... A reference with a scheme is absolute.
bool has_scheme(std::string_view reference) {
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference[0]))) {
        return false;
    }
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':') {
            return true;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

class FeedBuilder final : public XmlEventHandler {
  public:
    FeedBuilder(const DocumentAddress& address, FeedFormat format)
        : address_(address), format_(format), atom_document_(format == FeedFormat::Atom) {}

    void start_element(const XmlName& name, Attributes attributes) override {
        enter_base(attributes);
        if (capturing_) {
            open_captured_child(name, attributes);
            scopes_.push_back(Scope::Captured);
            return;
        }
        scopes_.push_back(scopes_.empty() ? root_scope() : child_scope(name, attributes));
    }

    void end_element(const XmlName& name) override {
        const Scope scope = scopes_.back();
        scopes_.pop_back();
        finish_element(scope, name);
        // Fields captured above still used this element's base.
        if (!bases_.empty() && bases_.back().depth == scopes_.size()) {
            bases_.pop_back();
        }
    }

    void finish_element(Scope scope, const XmlName& name) {
        switch (scope) {
            case Scope::Captured:
                if (scopes_.size() == capture_depth_) {
                    finish_capture();
                } else {
                    close_captured_child(name);
                }
                break;
            case Scope::Entry:
                finish_entry();
                break;
            case Scope::Image:
                feed_.feed.image = image_;
                break;
            case Scope::AtomAuthor:
                finish_atom_author();
                break;
            default:
                break;
        }
    }

    void text(std::string_view text) override {
        if (capturing_) {
            captured_text(text);
        } else if (!scopes_.empty() && scopes_.back() == Scope::AtomAuthor) {
            author_text_ += text;
        }
    }

    ParsedFeed take() {
        // Normally every element has ended; this only guards against a
        // parse that stopped early.
        while (!scopes_.empty()) {
            end_element(XmlName{});
        }
        return std::move(feed_);
    }

  private:
    // XML Base: an element's base is its xml:base resolved against its
    // parent's, down from the document's own address.
    const std::string& base() const { return bases_.empty() ? address_.url : bases_.back().uri; }

    void enter_base(Attributes attributes) {
        for (const XmlAttribute& a : attributes) {
            if (a.name.local == "base" && a.name.prefix == "xml") {
                const std::string_view value = trim_xml_space(a.value);
                std::string uri;
                if (value.empty()) {
                    uri = base();
                } else if (has_scheme(value)) {
                    uri = value;
                } else if (!base().empty() && address_.resolve) {
                    // Unresolvable: the base is unknown below this element.
                    uri = address_.resolve(base(), value).value_or("");
                }
                bases_.push_back({scopes_.size(), std::move(uri)});
                return;
            }
        }
    }

    std::string resolved(std::string link) const {
        if (link.empty() || has_scheme(link) || base().empty() || !address_.resolve) {
            return link;
        }
        if (auto absolute = address_.resolve(base(), link)) {
            return std::move(*absolute);
        }
        return link;
    }

    std::optional<std::string> resolved(std::optional<std::string> link) const {
        if (link) {
            return resolved(std::move(*link));
        }
        return link;
    }

    Vocabulary effective(Vocabulary v) const {
        if (v != Vocabulary::None) {
            return v;
        }
        return atom_document_ ? Vocabulary::Atom : Vocabulary::Rss;
    }

    // The root element is the one feed_root found, so its format is known.
    Scope root_scope() const {
        switch (format_) {
            case FeedFormat::Rss:
            case FeedFormat::Rdf:
                return Scope::Root;
            case FeedFormat::Atom:
            case FeedFormat::Channel:
                return Scope::Channel;
        }
        return Scope::Ignored;
    }

    Scope child_scope(const XmlName& name, Attributes attributes) {
        const Vocabulary v = effective(name.vocabulary);
        const std::string_view local = name.local;
        switch (scopes_.back()) {
            case Scope::Root:
                // RSS 1.0 keeps items and the image beside the channel.
                if (v == Vocabulary::Rss && local == "channel") {
                    return Scope::Channel;
                }
                if (v == Vocabulary::Rss && local == "item") {
                    return begin_entry();
                }
                if (v == Vocabulary::Rss && local == "image") {
                    return begin_image();
                }
                return Scope::FeedOther;
            case Scope::FeedOther:
                // Entries inside an unclosed feed-level element.
                if ((v == Vocabulary::Rss && local == "item") ||
                    (v == Vocabulary::Atom && local == "entry")) {
                    return begin_entry();
                }
                return Scope::FeedOther;
            case Scope::Channel:
                return channel_child(v, local, attributes);
            case Scope::Image:
                if (v == Vocabulary::Rss && local == "url") {
                    return capture(Field::ImageUrl);
                }
                return Scope::Ignored;
            case Scope::Entry:
                return entry_child(v, local, attributes);
            case Scope::EntryMedia:
                return v == Vocabulary::Media ? media_element(local, attributes) : Scope::Ignored;
            case Scope::AtomAuthor:
                if (v == Vocabulary::Atom && local == "name") {
                    return capture(Field::AuthorName);
                }
                if (v == Vocabulary::Atom && local == "email") {
                    return capture(Field::AuthorEmail);
                }
                return Scope::Ignored;
            default:
                return Scope::Ignored;
        }
    }

    Scope channel_child(Vocabulary v, std::string_view local, Attributes attributes) {
        if (v == Vocabulary::Rss) {
            if (local == "title") {
                return capture(Field::FeedTitle);
            }
            if (local == "description") {
                return capture(Field::FeedDescription);
            }
            if (local == "image") {
                return begin_image();
            }
            if (local == "item") {
                return begin_entry();
            }
        } else if (v == Vocabulary::Atom) {
            if (local == "title") {
                return capture(Field::FeedTitle, atom_text_form(attributes));
            }
            if (local == "subtitle" || local == "tagline") {
                return capture(Field::FeedDescription, atom_text_form(attributes));
            }
            if (local == "entry") {
                return begin_entry();
            }
        } else if (v == Vocabulary::Itunes && local == "image") {
            if (auto href = address_attribute(attributes, "href")) {
                feed_.feed.image = FeedImage{resolved(std::move(href))};
            }
        }
        return Scope::FeedOther;
    }

    Scope entry_child(Vocabulary v, std::string_view local, Attributes attributes) {
        switch (v) {
            case Vocabulary::Rss:
                if (local == "title") {
                    return capture(Field::Title);
                }
                if (local == "link") {
                    // Some RSS feeds write Atom-style links without the namespace.
                    if (attribute(attributes, "href")) {
                        add_atom_link(attributes);
                        return Scope::Ignored;
                    }
                    return capture(Field::RssLink);
                }
                if (local == "description") {
                    return capture(Field::Summary);
                }
                if (local == "enclosure") {
                    const auto type = attribute(attributes, "type");
                    add_link(type ? std::optional<std::string>(*type) : std::nullopt,
                             resolved(address_attribute(attributes, "url")));
                    return Scope::Ignored;
                }
                if (local == "guid") {
                    const auto permalink = attribute(attributes, "isPermaLink");
                    guid_is_permalink_ = !permalink || equals_ignoring_ascii_case(*permalink, "true");
                    return capture(Field::Guid);
                }
                if (local == "author") {
                    return capture(Field::Author);
                }
                if (local == "pubDate" || local == "pubdate") {
                    return capture(Field::Published);
                }
                break;
            case Vocabulary::Atom:
                if (local == "title") {
                    return capture(Field::Title, atom_text_form(attributes));
                }
                if (local == "link") {
                    add_atom_link(attributes);
                    return Scope::Ignored;
                }
                if (local == "summary") {
                    return capture(Field::Summary, atom_text_form(attributes));
                }
                if (local == "content" && is_readable_atom_content(attributes)) {
                    return capture(Field::Content, atom_text_form(attributes));
                }
                if (local == "author") {
                    author_name_.reset();
                    author_email_.reset();
                    author_text_.clear();
                    return Scope::AtomAuthor;
                }
                if (local == "published" || local == "issued") {
                    return capture(Field::Published);
                }
                break;
            case Vocabulary::DublinCore:
                if (local == "creator") {
                    return capture(Field::Author);
                }
                if (local == "description") {
                    return capture(Field::Summary);
                }
                break;
            case Vocabulary::DublinCoreTerms:
                if (local == "issued") {
                    return capture(Field::Published);
                }
                break;
            case Vocabulary::Content:
                if (local == "encoded") {
                    return capture(Field::Content);
                }
                break;
            case Vocabulary::Itunes:
                if (local == "summary") {
                    return capture(Field::Summary);
                }
                if (local == "author") {
                    return capture(Field::Author);
                }
                break;
            case Vocabulary::Media:
                return media_element(local, attributes);
            default:
                break;
        }
        return Scope::Ignored;
    }

    // Media RSS: image content and thumbnails become image links; groups and
    // content elements may hold more of them.
    Scope media_element(std::string_view local, Attributes attributes) {
        const auto type = attribute(attributes, "type");
        if (local == "content") {
            const auto medium = attribute(attributes, "medium");
            const bool image_type =
                type && type->size() > 6 && equals_ignoring_ascii_case(type->substr(0, 6), "image/");
            if (image_type || (medium && *medium == "image")) {
                add_image_link(type, attributes);
            }
            return Scope::EntryMedia;
        }
        if (local == "thumbnail") {
            add_image_link(type, attributes);
            return Scope::EntryMedia;
        }
        if (local == "group") {
            return Scope::EntryMedia;
        }
        return Scope::Ignored;
    }

    Scope begin_entry() {
        entry_ = FeedEntry{};
        rss_link_.reset();
        alternate_link_.reset();
        permalink_.reset();
        content_.reset();
        return Scope::Entry;
    }

    void finish_entry() {
        if (rss_link_) {
            entry_.link = std::move(*rss_link_);
        } else if (alternate_link_) {
            entry_.link = std::move(*alternate_link_);
        } else if (permalink_) {
            entry_.link = std::move(*permalink_);
        }
        if (!entry_.summary && content_) {
            entry_.summary = std::move(content_);
        }
        feed_.entries.push_back(std::move(entry_));
    }

    Scope begin_image() {
        image_ = FeedImage{};
        return Scope::Image;
    }

    void finish_atom_author() {
        const std::string name = author_name_.value_or("");
        const std::string email = author_email_.value_or("");
        std::string author;
        if (!name.empty() && !email.empty()) {
            author = name + " (" + email + ")";
        } else if (!name.empty()) {
            author = name;
        } else if (!email.empty()) {
            author = email;
        } else {
            author = finished_text(author_text_);
        }
        if (!author.empty()) {
            entry_.author = std::move(author);
        }
    }

    void add_link(std::optional<std::string> type, std::optional<std::string> href) {
        if (!entry_.links) {
            entry_.links.emplace();
        }
        entry_.links->push_back(FeedLink{std::move(type), std::move(href)});
    }

    void add_atom_link(Attributes attributes) {
        const auto type = attribute(attributes, "type");
        auto href = resolved(address_attribute(attributes, "href"));
        const auto rel = attribute(attributes, "rel");
        if ((!rel || *rel == "alternate") && href && !href->empty() && !alternate_link_) {
            alternate_link_ = *href;
        }
        add_link(std::string(type.value_or("text/html")), std::move(href));
    }

    void add_image_link(std::optional<std::string_view> type, Attributes attributes) {
        add_link(std::string(type.value_or("image/jpeg")),
                 resolved(address_attribute(attributes, "url")));
    }

    Scope capture(Field field, TextForm form = TextForm::Text) {
        capturing_ = true;
        capture_field_ = field;
        capture_form_ = form;
        capture_depth_ = scopes_.size();
        buffer_.clear();
        tag_pending_ = false;
        direct_children_ = 0;
        wrapper_ = Wrapper::None;
        text_beside_wrapper_ = false;
        return Scope::Captured;
    }

    bool is_direct_child_of_capture() const { return scopes_.size() == capture_depth_ + 1; }

    void flush_pending_tag() {
        if (!tag_pending_) {
            return;
        }
        buffer_ += '>';
        tag_pending_ = false;
        if (wrapper_ == Wrapper::Pending) {
            wrapper_ = Wrapper::Open;
            wrapper_begin_ = buffer_.size();
        }
    }

    void open_captured_child(const XmlName& name, Attributes attributes) {
        flush_pending_tag();
        if (is_direct_child_of_capture()) {
            ++direct_children_;
            if (direct_children_ == 1 && name.local == "div") {
                wrapper_ = Wrapper::Pending;
            }
        }
        buffer_ += '<';
        append_qualified_name(buffer_, name);
        for (const XmlAttribute& a : attributes) {
            buffer_ += ' ';
            append_qualified_name(buffer_, a.name);
            buffer_ += "=\"";
            append_xml_escaped(buffer_, a.value, EscapeQuotes::Double);
            buffer_ += '"';
        }
        tag_pending_ = true;
    }

    void close_captured_child(const XmlName& name) {
        const bool direct = is_direct_child_of_capture();
        if (tag_pending_) {
            tag_pending_ = false;
            buffer_ += " />";
            if (direct && wrapper_ == Wrapper::Pending) {
                wrapper_ = Wrapper::Closed;
                wrapper_begin_ = wrapper_end_ = buffer_.size();
            }
            return;
        }
        if (direct && wrapper_ == Wrapper::Open) {
            wrapper_ = Wrapper::Closed;
            wrapper_end_ = buffer_.size();
        }
        if (!name.local.empty()) {
            buffer_ += "</";
            append_qualified_name(buffer_, name);
            buffer_ += '>';
        }
    }

    void captured_text(std::string_view text) {
        flush_pending_tag();
        if (scopes_.size() == capture_depth_ + 1 && !text_beside_wrapper_ &&
            !trim_xml_space(text).empty()) {
            text_beside_wrapper_ = true;
        }
        if (capture_form_ == TextForm::Markup) {
            append_xml_escaped(buffer_, text, EscapeQuotes::None);
        } else {
            buffer_ += text;
        }
    }

    void finish_capture() {
        capturing_ = false;
        std::string_view content = buffer_;
        if (capture_form_ == TextForm::Markup && direct_children_ == 1 &&
            wrapper_ == Wrapper::Closed && !text_beside_wrapper_) {
            content = content.substr(wrapper_begin_, wrapper_end_ - wrapper_begin_);
        }
        assign(capture_field_, finished_text(content));
    }

    void assign(Field field, std::string value) {
        switch (field) {
            case Field::FeedTitle:
                feed_.feed.title = std::move(value);
                break;
            case Field::FeedDescription:
                feed_.feed.description = std::move(value);
                break;
            case Field::ImageUrl:
                image_.href = resolved(std::move(value));
                break;
            case Field::Title:
                entry_.title = std::move(value);
                break;
            case Field::RssLink:
                value = resolved(std::move(value));
                if (!value.empty() && !rss_link_) {
                    rss_link_ = value;
                }
                add_link("text/html", std::move(value));
                break;
            case Field::Summary:
                // The first summary-like element wins, even when empty.
                if (!entry_.summary) {
                    entry_.summary = std::move(value);
                }
                break;
            case Field::Content:
                if (!content_) {
                    content_ = std::move(value);
                }
                break;
            case Field::Author:
                entry_.author = std::move(value);
                break;
            case Field::Published:
                entry_.published = std::move(value);
                break;
            case Field::Guid:
                if (guid_is_permalink_ && !value.empty() && !permalink_) {
                    permalink_ = resolved(std::move(value));
                }
                break;
            case Field::AuthorName:
                author_name_ = std::move(value);
                break;
            case Field::AuthorEmail:
                author_email_ = std::move(value);
                break;
        }
    }

    enum class Wrapper : std::uint8_t { None, Pending, Open, Closed };

    struct Base {
        std::size_t depth;  // of the element that set it
        std::string uri;    // empty: unknown
    };

    const DocumentAddress& address_;
    std::vector<Base> bases_;
    ParsedFeed feed_;
    std::vector<Scope> scopes_;
    const FeedFormat format_;
    const bool atom_document_;

    FeedImage image_;
    FeedEntry entry_;
    std::optional<std::string> rss_link_;
    std::optional<std::string> alternate_link_;
    std::optional<std::string> permalink_;
    std::optional<std::string> content_;
    bool guid_is_permalink_ = false;
    std::optional<std::string> author_name_;
    std::optional<std::string> author_email_;
    std::string author_text_;

    bool capturing_ = false;
    Field capture_field_ = Field::Title;
    TextForm capture_form_ = TextForm::Text;
    std::size_t capture_depth_ = 0;
    std::string buffer_;
    bool tag_pending_ = false;
    std::size_t direct_children_ = 0;
    Wrapper wrapper_ = Wrapper::None;
    std::size_t wrapper_begin_ = 0;
    std::size_t wrapper_end_ = 0;
    bool text_beside_wrapper_ = false;
};

}  // namespace

ParsedFeed parse_feed(std::string_view document, const DocumentAddress& address) {
    const FeedInput input = read_feed_input(document);
    if (!input.format) {
        return {};
    }
    FeedBuilder builder(address, *input.format);
    read_xml_events(input.document, builder);
    return builder.take();
}

}  // namespace feeds
