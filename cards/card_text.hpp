// What a news card shows, without the toolkit: the detail text made from an
// entry and the choice of its thumbnail address. The main view builds its
// cards from these; developer tools print them.
#pragma once

#include <optional>
#include <string>

#include "feeds/feed_record.hpp"

namespace cards {

inline constexpr int NUM_NEWS_ITEM = 5;
inline constexpr int SUMMARY_MAX_LENGTH = 348;

// The cleaned summary cut to SUMMARY_MAX_LENGTH code points (with "..."),
// or "No Detail Available.", then the author and date lines, each within
// the label caps (cards/label_text.hpp).
std::string news_detail(const feeds::FeedEntry& news_item);

// The address of the entry's first link with an image type, if any.
std::optional<std::string> news_item_image(const feeds::FeedEntry& news_item);

// The feed's own picture, handed to its news cards that have none.
std::optional<std::string> default_image_address(const feeds::FeedInfo& info);

// The address a card's thumbnail is loaded from: its own image, else the
// feed's default.
std::optional<std::string> thumbnail_address(const feeds::FeedEntry& news_item,
                                             const std::optional<std::string>& default_img_url);

}  // namespace cards
