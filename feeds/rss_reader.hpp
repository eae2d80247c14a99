// Fetches a list of feed addresses one after another and parses each answer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "feeds/feed_record.hpp"

namespace feeds {

// Bounds memory against hostile servers (a gzip bomb is cut off here); real
// feeds are a few megabytes at most.
inline constexpr std::size_t MAX_FEED_BYTES = std::size_t{256} << 20;

class RssReader {
  public:
    std::vector<std::string> urls;
    std::vector<ParsedFeed> feeds;

    void add_feed_url(std::string url);
    void retrieve_feed();
    std::vector<ParsedFeed> get_feed();
};

}  // namespace feeds
