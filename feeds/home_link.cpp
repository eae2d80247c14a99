/*
 * Picks the home page out of the element events. start_element first finds the feed level, then
 * takes each candidate link from its href at once, or from its text, which end_element hands over.
 * accept keeps the first one that qualifies and sets reach_ to 0, so that may_start turns the
 * caller away from then on.
 */
#include "feeds/home_link.hpp"

namespace feeds {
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

std::optional<std::string_view> attribute(std::span<const xml::XmlAttribute> attributes,
                                          std::string_view local) {
    for (const xml::XmlAttribute& a : attributes) {
        if (a.name.local == local && a.name.prefix.empty())
            return a.value;
    }
    return std::nullopt;
}

}  // namespace

void HomeLinkFinder::start_element(const xml::XmlName& name, Vocabulary vocabulary,
                                   std::span<const xml::XmlAttribute> attributes,
                                   std::size_t depth) {
    if (depth == 1 && (name.local == "channel" || name.local == "feed")) {
        feed_level_ = 1;
        reach_ = 2;
    } else if (depth == 2 && feed_level_ == 0 && name.local == "channel") {
        feed_level_ = 2;
        reach_ = 3;
    } else if (feed_level_ != 0 && depth == feed_level_ + 1 && name.local == "link" && !found) {
        if (const auto href = attribute(attributes, "href")) {
            const auto rel = attribute(attributes, "rel");
            const auto type = attribute(attributes, "type");
            if ((!rel || *rel == "alternate") &&
                (!type || type->find("html") != std::string_view::npos)) {
                accept(*href);
            }
        } else if (vocabulary != Vocabulary::Atom) {
            in_link_ = true;
            text_.clear();
        }
    }
}

void HomeLinkFinder::end_element(std::size_t depth) {
    // Elements nested in the link end at a greater depth and do not close it.
    if (in_link_ && depth == feed_level_ + 1) {
        in_link_ = false;
        accept(text_);
    }
}

void HomeLinkFinder::text(std::string_view text) {
    text_ += text;
}

void HomeLinkFinder::accept(std::string_view link) {
    link = trimmed(link);
    // A link that fails the test leaves found empty, so a later one can still be taken.
    if (!found && is_absolute_web_address(link)) {
        found = std::string(link);
        reach_ = 0;
    }
}

}  // namespace feeds
