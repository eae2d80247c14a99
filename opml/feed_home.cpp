/*
 * Reads a feed's title and home page through the feed parser, either from a document at hand or
 * from one fetched first.
 */
#include "opml/feed_home.hpp"

#include "feeds/feed_parser.hpp"
#include "feeds/rss_reader.hpp"
#include "net/http_client.hpp"
#include "text/text_helpers.hpp"

namespace opml {

std::optional<std::string> feed_home_page(std::string_view document) {
    return feeds::parse_feed(document).feed.home_page;
}

FeedDescription fetch_feed_description(const std::string& address) {
    const net::Response response = net::http_get_if_ok(address, feeds::MAX_FEED_BYTES);
    // Other statuses come back without a body, so they must become an error before the parser
    // runs.
    if (response.status != 200) {
        throw net::RequestError(address, "HTTP status " + std::to_string(response.status));
    }
    feeds::ParsedFeed parsed = feeds::parse_feed(response.body);
    return {std::string(txt::trim_xml_space(parsed.feed.title)), std::move(parsed.feed.home_page)};
}

}  // namespace opml
