/*
 * Builds JSON from the outside in: the list form calls the single-feed form, which uses the entry
 * and link helpers. Titles, descriptions and an entry's link are written even when empty; optional
 * fields appear only when set.
 */
#include "feeds/feed_json.hpp"

namespace feeds {
namespace {

nlohmann::json link_json(const FeedLink& link) {
    // object() makes a link with neither type nor href come out as an empty object; a
    // default-constructed value would be null.
    nlohmann::json out = nlohmann::json::object();
    if (link.type) {
        out["type"] = *link.type;
    }
    if (link.href) {
        out["href"] = *link.href;
    }
    return out;
}

nlohmann::json entry_json(const FeedEntry& entry) {
    nlohmann::json out = {{"title", entry.title}, {"link", entry.link}};
    if (entry.summary) {
        out["summary"] = *entry.summary;
    }
    if (entry.author) {
        out["author"] = *entry.author;
    }
    if (entry.published) {
        out["published"] = *entry.published;
    }
    if (entry.links) {
        // A list that is present but empty is written as an empty array, while an absent one
        // leaves the key out.
        nlohmann::json links = nlohmann::json::array();
        for (const FeedLink& link : *entry.links) {
            links.push_back(link_json(link));
        }
        out["links"] = std::move(links);
    }
    return out;
}

}  // namespace

nlohmann::json to_json(const ParsedFeed& feed) {
    nlohmann::json info = {{"title", feed.feed.title}, {"description", feed.feed.description}};
    if (feed.feed.image) {
        nlohmann::json image = nlohmann::json::object();
        if (feed.feed.image->href) {
            image["href"] = *feed.feed.image->href;
        }
        info["image"] = std::move(image);
    }
    nlohmann::json entries = nlohmann::json::array();
    for (const FeedEntry& entry : feed.entries) {
        entries.push_back(entry_json(entry));
    }
    return {{"entries", std::move(entries)}, {"feed", std::move(info)}};
}

nlohmann::json to_json(const std::vector<ParsedFeed>& feeds) {
    // Starting from array() keeps an empty list of feeds an array, not null.
    nlohmann::json out = nlohmann::json::array();
    for (const ParsedFeed& feed : feeds) {
        out.push_back(to_json(feed));
    }
    return out;
}

}  // namespace feeds
