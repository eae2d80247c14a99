// The input stages in order: bytes to UTF-8 (xml_encoding), the feed root
// and format (feed_root), then the leniency stage (xml_sanitizer). What
// comes out is what the XML event reader is given.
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
