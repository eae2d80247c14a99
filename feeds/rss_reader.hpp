// Fetches a list of feed addresses one after another and parses each answer.
#pragma once

#include <string>
#include <vector>

#include "feeds/feed_record.hpp"

namespace feeds {

class RssReader {
public:
    std::vector<std::string> urls;
    std::vector<ParsedFeed> feeds;

    void add_feed_url(std::string url);
    void retrieve_feed();
    std::vector<ParsedFeed> get_feed();
};

}  // namespace feeds
