// The feed's web page: the first link among the children of the feed-level
// element (RSS <channel>, Atom <feed>) that points to a web page with an
// absolute http or https address. Fed the parser's events as they pass.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "feeds/feed_namespaces.hpp"
#include "xml/event_reader.hpp"

namespace feeds {

class HomeLinkFinder {
  public:
    // `depth` is the element's own: 1 for the root.
    void start_element(const xml::XmlName& name, Vocabulary vocabulary,
                       std::span<const xml::XmlAttribute> attributes, std::size_t depth);
    void end_element(std::size_t depth);
    void text(std::string_view text);

    // Whether text and end tags matter now; elsewhere they are not passed in.
    bool in_link() const { return in_link_; }
    // Whether an element starting at that depth may matter: the root, the
    // channel below it, and the feed level's children until a link is found.
    bool may_start(std::size_t depth) const { return depth <= reach_; }

    std::optional<std::string> found;

  private:
    void accept(std::string_view link);

    std::size_t feed_level_ = 0;
    std::size_t reach_ = 2;  // the deepest element that may matter now
    bool in_link_ = false;
    std::string text_;
};

}  // namespace feeds
