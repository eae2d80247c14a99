// What each card of the column says, decided here once: the main view draws
// it, feed_dump --cards prints it, and any other view of the column reads
// the same. Every text is what its label holds before the view fits it to a
// pixel height.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "feeds/feed_record.hpp"

namespace cards {

struct HeaderCard {
    std::string title;
    std::string description;
};

struct NewsCard {
    std::string title;
    std::string detail;
    std::string link;                      // opened by the title, as written
    std::optional<std::string> thumbnail;  // where the picture is loaded from
};

// The feed's title and description as its header card shows them.
HeaderCard header_card(std::string_view title, std::string_view description);

// The card of one entry; `default_img_url` is the feed's own picture.
NewsCard news_card(const feeds::FeedEntry& news_item,
                   const std::optional<std::string>& default_img_url);

// The entries that get a news card: the first NUM_NEWS_ITEM.
std::span<const feeds::FeedEntry> shown_entries(const feeds::ParsedFeed& feed);

}  // namespace cards
