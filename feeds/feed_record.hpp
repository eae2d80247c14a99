// The parsed form of one feed document, as the rest of the program reads it.
// Optional fields may be absent, and absent differs from empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace feeds {

struct FeedLink {
    std::optional<std::string> type;
    std::optional<std::string> href;

    bool operator==(const FeedLink&) const = default;
};

struct FeedImage {
    std::optional<std::string> href;

    bool operator==(const FeedImage&) const = default;
};

struct FeedInfo {
    std::string title;
    std::string description;
    std::optional<FeedImage> image;
    // The feed's web page as written, when it is an absolute http or https
    // address; for the OPML export, which names it beside the feed.
    std::optional<std::string> home_page;

    bool operator==(const FeedInfo&) const = default;
};

struct FeedEntry {
    std::string title;
    std::string link;
    std::optional<std::string> summary;
    std::optional<std::string> author;
    std::optional<std::string> published;
    std::optional<std::vector<FeedLink>> links;

    bool operator==(const FeedEntry&) const = default;
};

struct ParsedFeed {
    FeedInfo feed;
    std::vector<FeedEntry> entries;

    bool operator==(const ParsedFeed&) const = default;
};

}  // namespace feeds
