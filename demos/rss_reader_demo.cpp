// Fetches one real news feed and prints the parsed records as JSON.
#include <exception>
#include <iostream>
#include <vector>

#include "feeds/feed_json.hpp"
#include "feeds/rss_reader.hpp"
#include "net/http_client.hpp"

int main() {
    try {
        net::http_global_init();
        feeds::RssReader reader;
        reader.add_feed_url("https://feeds.bbci.co.uk/news/world/rss.xml");
        reader.retrieve_feed();
        const std::vector<feeds::ParsedFeed> list = reader.get_feed();
        // dump builds the whole text before anything is printed, so an exception leaves standard
        // output empty; the message goes to standard error and the exit status is 1.
        std::cout << feeds::to_json(list).dump(2) << '\n';
    } catch (const std::exception& error) {
        std::cerr << "rss_reader_demo: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
