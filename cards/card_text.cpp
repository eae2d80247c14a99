/*
 * Builds the detail text of a news card and picks its picture: the entry's own image link first,
 * then the address the caller passes as the feed's default.
 */
#include "cards/card_text.hpp"

#include "cards/label_text.hpp"
#include "text/markup_text.hpp"
#include "text/text_helpers.hpp"

namespace cards {

std::string news_detail(const feeds::FeedEntry& news_item) {
    std::string detail;
    if (news_item.summary) {
        detail = txt::cleanhtml(*news_item.summary);
        // The limit counts code points but kept is in bytes, so resize cuts at a whole code point.
        // A cleaned summary of 400 ASCII letters becomes 348 plus the mark; one of exactly 348
        // stays unmarked.
        const std::size_t kept = txt::first_code_points(detail, SUMMARY_MAX_LENGTH).size();
        if (kept < detail.size()) {
            detail.resize(kept);
            detail += CUT_MARK;
        }
    } else {
        detail = "No Detail Available.";
    }
    // The author and the date enter as they come, within the label caps.
    detail += "\n\nAuthor: " + (news_item.author ? label_text(*news_item.author) : "N/A");
    if (news_item.published)
        detail += "\nDate published: " + label_text(*news_item.published);
    return detail;
}

std::optional<std::string> news_item_image(const feeds::FeedEntry& news_item) {
    if (!news_item.links)
        return std::nullopt;
    for (const auto& link : *news_item.links) {
        if (link.type && link.href && link.type->starts_with("image"))
            return link.href;
    }
    return std::nullopt;
}

std::optional<std::string> default_image_address(const feeds::FeedInfo& info) {
    // An empty address counts as no picture, so cards are not handed a default that names nothing.
    if (info.image && info.image->href && !info.image->href->empty())
        return info.image->href;
    return std::nullopt;
}

std::optional<std::string> thumbnail_address(const feeds::FeedEntry& news_item,
                                             const std::optional<std::string>& default_img_url) {
    if (auto own = news_item_image(news_item))
        return own;
    return default_img_url;
}

}  // namespace cards
