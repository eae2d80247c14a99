#include "feeds/rss_reader.hpp"

#include <iostream>
#include <utility>

#include "feeds/feed_parser.hpp"
#include "net/http_client.hpp"
#include "net/url_resolver.hpp"

namespace feeds {

void RssReader::add_feed_url(std::string url) {
    urls.push_back(std::move(url));
}

void RssReader::retrieve_feed() {
    // Feeds on one host share its connection, DNS answer and TLS session; the
    // connections close when the fetch is done.
    net::HttpClient client;
    for (const std::string& url : urls) {
        net::Response response;
        try {
            // Only a 200 body is parsed, so no other body is read at all.
            response = client.get_if_ok(url, MAX_FEED_BYTES);
        } catch (const net::RequestError&) {
            continue;  // an unreachable feed must not stop the others
        }
        // Flushed per line so the diagnostics interleave correctly with other output.
        std::cout << "'STATUS RESPONSE: <Response [" << response.status << "]>'" << std::endl;
        if (response.status == 200)
            // Relative links count from where the document was finally found.
            feeds.push_back(parse_feed(response.body, {response.url, net::resolve_url}));
    }
}

std::vector<ParsedFeed> RssReader::get_feed() {
    feeds = {};
    retrieve_feed();
    return feeds;
}

}  // namespace feeds
