/*
 * Turns feed records into card texts: titles and descriptions pass through label_text, while the
 * link is copied untouched.
 */
#include "cards/card_model.hpp"

#include <algorithm>

#include "cards/card_text.hpp"
#include "cards/label_text.hpp"

namespace cards {

HeaderCard header_card(std::string_view title, std::string_view description) {
    return {label_text(title), label_text(description)};
}

NewsCard news_card(const feeds::FeedEntry& news_item,
                   const std::optional<std::string>& default_img_url) {
    return {label_text(news_item.title), news_detail(news_item), news_item.link,
            thumbnail_address(news_item, default_img_url)};
}

std::span<const feeds::FeedEntry> shown_entries(const feeds::ParsedFeed& feed) {
    // min keeps first() within range when a feed has fewer than five entries. The span views
    // feed.entries, so the feed must outlive it.
    return std::span(feed.entries).first(std::min<std::size_t>(feed.entries.size(), NUM_NEWS_ITEM));
}

}  // namespace cards
