#include "opml/feed_home.hpp"

#include <span>

#include "feeds/feed_input.hpp"
#include "feeds/feed_parser.hpp"
#include "feeds/rss_reader.hpp"
#include "feeds/xml_event_reader.hpp"
#include "net/http_client.hpp"

namespace opml {
namespace {

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_absolute_web_address(std::string_view s) {
    const auto starts = [&](std::string_view p) {
        if (s.size() <= p.size())
            return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != p[i])
                return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::optional<std::string_view> attribute(std::span<const feeds::XmlAttribute> attributes,
                                          std::string_view local) {
    for (const feeds::XmlAttribute& a : attributes) {
        if (a.name.local == local && a.name.prefix.empty())
            return a.value;
    }
    return std::nullopt;
}

// Watches the children of the feed-level element (RSS <channel>, Atom
// <feed>) for the first link to a web page.
class HomeLinkFinder : public feeds::XmlEventHandler {
  public:
    std::optional<std::string> found;

    void start_element(const feeds::XmlName& name,
                       std::span<const feeds::XmlAttribute> attributes) override {
        ++depth_;
        if (depth_ == 1 && (name.local == "channel" || name.local == "feed")) {
            feed_level_ = 1;
        } else if (depth_ == 2 && feed_level_ == 0 && name.local == "channel") {
            feed_level_ = 2;
        } else if (feed_level_ != 0 && depth_ == feed_level_ + 1 && name.local == "link" &&
                   !found) {
            if (const auto href = attribute(attributes, "href")) {
                const auto rel = attribute(attributes, "rel");
                const auto type = attribute(attributes, "type");
                if ((!rel || *rel == "alternate") &&
                    (!type || type->find("html") != std::string_view::npos)) {
                    accept(*href);
                }
            } else if (name.vocabulary != feeds::XmlVocabulary::Atom) {
                in_link_ = true;
                text_.clear();
            }
        }
    }

    void end_element(const feeds::XmlName&) override {
        if (in_link_ && depth_ == feed_level_ + 1) {
            in_link_ = false;
            accept(text_);
        }
        --depth_;
    }

    void text(std::string_view text) override {
        if (in_link_)
            text_ += text;
    }

  private:
    void accept(std::string_view link) {
        link = trimmed(link);
        if (!found && is_absolute_web_address(link))
            found = std::string(link);
    }

    int depth_ = 0;
    int feed_level_ = 0;
    bool in_link_ = false;
    std::string text_;
};

}  // namespace

std::optional<std::string> feed_home_page(std::string_view document) {
    HomeLinkFinder finder;
    feeds::read_xml_events(feeds::read_feed_input(document).document, finder);
    return finder.found;
}

FeedDescription fetch_feed_description(const std::string& address) {
    const net::Response response = net::http_get_if_ok(address, feeds::MAX_FEED_BYTES);
    if (response.status != 200) {
        throw net::RequestError(address, "HTTP status " + std::to_string(response.status));
    }
    const feeds::ParsedFeed parsed = feeds::parse_feed(response.body);
    return {std::string(trimmed(parsed.feed.title)), feed_home_page(response.body)};
}

}  // namespace opml
