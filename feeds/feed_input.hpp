// The feed's input: the lenient XML input (see xml/lenient_xml.hpp) from the
// first root element that names a feed format. What comes out is what the
// XML event reader is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "feeds/feed_root.hpp"

namespace feeds {

struct FeedInput {
    std::string document;              // clean UTF-8 XML from the root on; empty: no feed
    std::optional<FeedFormat> format;  // nullopt: no feed
};

FeedInput read_feed_input(std::string_view bytes);

}  // namespace feeds
