// RSS 0.9x/1.0/2.0 and Atom 0.3/1.0 to the feed record. Never fails: a body
// that holds no feed gives an empty record.
#pragma once

#include <string_view>

#include "feeds/feed_record.hpp"

namespace feeds {

ParsedFeed parse_feed(std::string_view document);

}  // namespace feeds
