// Assembles the feed record from the events of one document. The stages
// before this one (feed_input, xml/event_reader) deliver the format and
// clean events with namespace addresses; feed_namespaces says which
// vocabulary an address is, feed_elements what each element means; this
// file keeps the scopes, links and fields together.
#include "feeds/feed_parser.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feeds/captured_markup.hpp"
#include "feeds/feed_elements.hpp"
#include "feeds/feed_input.hpp"
#include "feeds/feed_namespaces.hpp"
#include "feeds/field_text.hpp"
#include "feeds/home_link.hpp"
#include "text/text_helpers.hpp"
#include "xml/event_reader.hpp"

namespace feeds {
namespace {

using Attributes = std::span<const xml::XmlAttribute>;

// Turns the events into one ParsedFeed. scopes_ has one element per open tag, and the innermost
// scope decides what a child means. An element whose text is a field starts a capture: until its
// end tag, what is inside goes to captured_, and finish_capture hands the result to assign. Entry,
// image and author are collected in members and stored when their element ends.
class FeedBuilder final : public xml::XmlEventHandler {
  public:
    FeedBuilder(const DocumentAddress& address, FeedFormat format)
        : address_(address), format_(format), atom_document_(format == FeedFormat::Atom) {}

    void start_element(const xml::XmlName& name, Attributes attributes) override {
        // The element is not on scopes_ yet, so its own depth is size + 1; end_element asks before
        // the pop and passes the plain size for the same depth.
        if (home_link_.may_start(scopes_.size() + 1)) [[unlikely]] {
            home_link_.start_element(name, vocabularies_.of(name), attributes, scopes_.size() + 1);
            if (home_link_.in_link()) {
                text_takers_ |= HOME_LINK;
            }
        }
        // Comes before child_scope, which resolves this element's own href or url, so that an
        // xml:base on the same element already counts.
        enter_base(attributes);
        if (text_takers_ & CAPTURE) {
            captured_.open_element(name, attributes);
            scopes_.push_back(Scope::Captured);
            return;
        }
        scopes_.push_back(scopes_.empty() ? root_scope() : child_scope(name, attributes));
    }

    void end_element(const xml::XmlName& name) override {
        if (text_takers_ & HOME_LINK) [[unlikely]] {
            home_link_.end_element(scopes_.size());
            if (!home_link_.in_link()) {
                text_takers_ &= ~HOME_LINK;
            }
        }
        // The pop comes first, so finish_element sees the stack size this element started with.
        // For a title in rss/channel/item capture_depth_ is 3: a b element inside it ends at size
        // 4 and is markup, while the title's own end leaves 3 and finishes the field.
        const Scope scope = scopes_.back();
        scopes_.pop_back();
        finish_element(scope, name);
        // Fields captured above still used this element's base.
        if (!bases_.empty() && bases_.back().depth == scopes_.size()) {
            bases_.pop_back();
        }
    }

    void finish_element(Scope scope, const xml::XmlName& name) {
        switch (scope) {
            case Scope::Captured:
                if (scopes_.size() == capture_depth_) {
                    finish_capture();
                } else {
                    captured_.close_element(name);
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
        // Equality, not a bit test: a capture alone takes the short path, and a set HOME_LINK bit
        // falls to the last branch.
        if (text_takers_ == CAPTURE) {
            captured_.text(text);
        } else if (text_takers_ == 0) {
            if (!scopes_.empty() && scopes_.back() == Scope::AtomAuthor) {
                author_text_ += text;
            }
        } else {
            text_with_home_link(text);
        }
    }

    // Runs while the finder is inside a link. The same text may also belong to a captured field,
    // so both get it.
    [[gnu::noinline]] void text_with_home_link(std::string_view text) {
        home_link_.text(text);
        if (text_takers_ & CAPTURE) {
            captured_.text(text);
        } else if (!scopes_.empty() && scopes_.back() == Scope::AtomAuthor) {
            author_text_ += text;
        }
    }

    ParsedFeed take() {
        feed_.feed.home_page = std::move(home_link_.found);
        // Normally every element has ended; this only guards against a
        // parse that stopped early.
        while (!scopes_.empty()) {
            end_element(xml::XmlName{});
        }
        return std::move(feed_);
    }

  private:
    // XML Base: an element's base is its xml:base resolved against its
    // parent's, down from the document's own address.
    const std::string& base() const { return bases_.empty() ? address_.url : bases_.back().uri; }

    // Pushes a base only for an element that carries xml:base; the others use the nearest one
    // above them.
    void enter_base(Attributes attributes) {
        for (const xml::XmlAttribute& a : attributes) {
            if (a.name.local == "base" && a.name.prefix == "xml") {
                const std::string_view value = txt::trim_xml_space(a.value);
                std::string uri;
                if (value.empty()) {
                    // An empty value keeps the parent's base. It is copied because base() may
                    // refer into bases_, which the push below can reallocate.
                    uri = base();
                } else if (has_scheme(value)) {
                    uri = value;
                } else if (!base().empty() && address_.resolve) {
                    // Unresolvable: the base is unknown below this element.
                    uri = address_.resolve(base(), value).value_or("");
                }
                // The depth is the stack size before this element is pushed, which is also the
                // size after it is popped; end_element compares the two to drop the base.
                bases_.push_back({scopes_.size(), std::move(uri)});
                return;
            }
        }
    }

    std::string resolved(std::string link) const {
        // An empty base can also mean one that could not be worked out, so links below it stay as
        // written instead of being resolved against a wrong address.
        if (link.empty() || has_scheme(link) || base().empty() || !address_.resolve) {
            return link;
        }
        if (auto absolute = address_.resolve(base(), link)) {
            return std::move(*absolute);
        }
        return link;
    }

    // Keeps an absent address absent, so that the record can tell a missing attribute from an
    // empty one.
    std::optional<std::string> resolved(std::optional<std::string> link) const {
        if (link) {
            return resolved(std::move(*link));
        }
        return link;
    }

    // Elements with no vocabulary of their own are read as the document's: a plain title is Atom's
    // in an Atom document and RSS's in the other three formats.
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

    // Looks the element up by parent scope, vocabulary and local name, and returns the scope to
    // push. It can also start a capture, reset the entry or add a link, so it must run once per
    // element and before the push, since capture() reads the stack size.
    Scope child_scope(const xml::XmlName& name, Attributes attributes) {
        const Scope within = scopes_.back();
        const ElementRule* rule =
            element_rule(within, effective(vocabularies_.of(name)), name.local);
        if (rule == nullptr) {
            return unnamed_element_scope(within);
        }
        const TextForm form =
            rule->text == TextKind::AtomText ? atom_text_form(attributes) : TextForm::Text;
        switch (rule->field) {
            case Field::Channel:
                return Scope::Channel;
            case Field::Entry:
                return begin_entry();
            case Field::Image:
                return begin_image();
            case Field::ItunesImage:
                if (auto href = address_attribute(attributes, "href")) {
                    feed_.feed.image = FeedImage{resolved(std::move(href))};
                }
                return unnamed_element_scope(within);
            case Field::RssLink:
                // Some RSS feeds write Atom-style links without the namespace.
                if (attribute(attributes, "href")) {
                    add_atom_link(attributes);
                    return Scope::Ignored;
                }
                return capture(Field::RssLink);
            case Field::AtomLink:
                add_atom_link(attributes);
                return Scope::Ignored;
            case Field::AtomContent:
                if (!is_readable_atom_content(attributes)) {
                    return Scope::Ignored;
                }
                return capture(Field::Content, form);
            case Field::Enclosure: {
                const auto type = attribute(attributes, "type");
                add_link(type ? std::optional<std::string>(*type) : std::nullopt,
                         resolved(address_attribute(attributes, "url")));
                return Scope::Ignored;
            }
            case Field::Guid: {
                const auto permalink = attribute(attributes, "isPermaLink");
                // Kept in a member because the guid's text is complete only at its end tag. A
                // missing attribute counts as true, as does "TRUE"; "false" or any other value
                // does not.
                guid_is_permalink_ =
                    !permalink || txt::equals_ignoring_ascii_case(*permalink, "true");
                return capture(Field::Guid);
            }
            case Field::AtomAuthor:
                // Cleared for each author, so that a second one without an email does not take
                // over the first one's.
                author_name_.reset();
                author_email_.reset();
                author_text_.clear();
                return Scope::AtomAuthor;
            case Field::MediaContent:
            case Field::MediaThumbnail:
            case Field::MediaGroup:
                return media_element(rule->field, attributes);
            default:
                return capture(rule->field, form);
        }
    }

    // Media RSS: image content and thumbnails become image links; groups and
    // content elements may hold more of them.
    Scope media_element(Field field, Attributes attributes) {
        const auto type = attribute(attributes, "type");
        if (field == Field::MediaContent) {
            const auto medium = attribute(attributes, "medium");
            // Needs something after the slash: "image/png" has 9 characters and passes, the bare
            // "image/" has 6 and does not.
            const bool image_type = type && type->size() > 6 &&
                                    txt::equals_ignoring_ascii_case(type->substr(0, 6), "image/");
            if (image_type || (medium && *medium == "image")) {
                add_image_link(type, attributes);
            }
        } else if (field == Field::MediaThumbnail) {
            add_image_link(type, attributes);
        }
        return Scope::EntryMedia;
    }

    Scope begin_entry() {
        // What one entry collects starts afresh here; a member left out would carry its value into
        // the next entry.
        entry_ = FeedEntry{};
        rss_link_.reset();
        alternate_link_.reset();
        permalink_.reset();
        content_.reset();
        return Scope::Entry;
    }

    void finish_entry() {
        // The RSS link wins over the first alternate Atom link, and both win over a permalink
        // guid. With none of them the link stays empty.
        if (rss_link_) {
            entry_.link = std::move(*rss_link_);
        } else if (alternate_link_) {
            entry_.link = std::move(*alternate_link_);
        } else if (permalink_) {
            entry_.link = std::move(*permalink_);
        }
        // Content stands in only when no summary was stored; an empty summary counts as present
        // and blocks it.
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
        // Name N and email E give "N (E)", either alone is used as it is, and the author's own
        // text serves only when both are missing or empty. If that is empty too, an author set
        // earlier stays.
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
        // The list is created with the first link, so an entry without links has no list rather
        // than an empty one.
        if (!entry_.links) {
            entry_.links.emplace();
        }
        entry_.links->push_back(FeedLink{std::move(type), std::move(href)});
    }

    void add_atom_link(Attributes attributes) {
        const auto type = attribute(attributes, "type");
        auto href = resolved(address_attribute(attributes, "href"));
        const auto rel = attribute(attributes, "rel");
        // Only the first alternate with a non-empty href is kept for the entry's link, and a
        // missing rel counts as alternate. The link is listed below whatever its rel; the href is
        // copied here because add_link takes it over.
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
        text_takers_ |= CAPTURE;
        capture_field_ = field;
        // Read before the caller pushes this element, so it counts the open elements around it.
        // One set of capture members is enough, since start_element opens no second capture while
        // the bit is set.
        capture_depth_ = scopes_.size();
        captured_.begin(form);
        return Scope::Captured;
    }

    void finish_capture() {
        text_takers_ &= ~CAPTURE;
        assign(capture_field_, finished_text(captured_.content()));
    }

    // Repeated elements differ by field: title, description, author and published take the last
    // value, while summary and content keep the first, and the RSS link and permalink the first
    // non-empty one. Titles "A" then "B" give "B"; summaries "A" then "B" give "A".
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
                // A guid that is not a permalink is read but not kept; one that is serves only as
                // a fallback for the entry's link and is not added to links.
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
            default:
                break;  // not a text field
        }
    }

    struct Base {
        std::size_t depth;  // of the element that set it
        std::string uri;    // empty: unknown
    };

    // A reference, so the address must outlive the builder; parse_feed keeps the builder within
    // its own call.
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

    // Who takes character data besides an Atom author's name: one byte, so
    // that the usual cases cost one test each.
    enum TextTaker : std::uint8_t { CAPTURE = 1, HOME_LINK = 2 };
    // Holds both bits when a home link's text is also a captured field.
    std::uint8_t text_takers_ = 0;
    Field capture_field_ = Field::Title;
    std::size_t capture_depth_ = 0;
    Vocabularies vocabularies_;
    // Built from vocabularies_, so it must stay declared after it: members are initialised in
    // declaration order.
    CapturedMarkup captured_{vocabularies_};
    HomeLinkFinder home_link_;
};

}  // namespace

ParsedFeed parse_feed(std::string_view document, const DocumentAddress& address) {
    const FeedInput input = read_feed_input(document);
    // Without a format there is no builder, since it needs one to give the first element its
    // scope.
    if (!input.format) {
        return {};
    }
    FeedBuilder builder(address, *input.format);
    xml::read_xml_events(input.document, builder);
    return builder.take();
}

}  // namespace feeds
