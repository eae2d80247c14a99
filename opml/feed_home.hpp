// What an exported outline says about a feed beyond its address: the title
// and the web page, taken from the feed itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace opml {

struct FeedDescription {
    std::string title;                    // empty when the body held no feed title
    std::optional<std::string> html_url;  // an absolute http(s) address
};

// The feed-level web page link of a feed document (RSS channel <link>, Atom
// alternate <link>), when it is an absolute http or https address.
std::optional<std::string> feed_home_page(std::string_view document);

// Fetches the address once with the reader's own request form and limits
// and parses the body with its feed parser. Throws net::RequestError when
// the fetch fails or the answer is not 200.
FeedDescription fetch_feed_description(const std::string& address);

}  // namespace opml
