// feed_dump [--cards] [--base URL] FILE...: prints the parsed record of
// local feed files as JSON, one record for one file, a list for several.
// --cards prints instead what the reader shows of each feed: the header
// card and the first news cards. --base gives the address the files stand
// for, against which their relative links are resolved.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_model.hpp"
#include "cards/card_text.hpp"
#include "feeds/feed_json.hpp"
#include "feeds/feed_parser.hpp"
#include "net/url_resolver.hpp"
#include "platform/text_file.hpp"

namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The header card and the news cards of one feed: the texts the reader's
// labels hold.
nlohmann::json cards_json(const feeds::ParsedFeed& feed) {
    const auto default_img_url = cards::default_image_address(feed.feed);
    nlohmann::json cards = nlohmann::json::array();
    for (const feeds::FeedEntry& entry : cards::shown_entries(feed)) {
        const cards::NewsCard card = cards::news_card(entry, default_img_url);
        cards.push_back({
            {"title", card.title},
            {"detail", card.detail},
            {"thumbnail", optional_text(card.thumbnail)},
            {"link", card.link},
        });
    }
    const cards::HeaderCard header = cards::header_card(feed.feed.title, feed.feed.description);
    return {{"title", header.title}, {"description", header.description}, {"cards", cards}};
}

int usage() {
    std::cerr << "usage: feed_dump [--cards] [--base URL] FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool cards = false;
    feeds::DocumentAddress address{{}, net::resolve_url};
    int first = 1;
    for (; first < argc; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--cards") {
            cards = true;
        } else if (arg == "--base" && first + 1 < argc) {
            address.url = argv[++first];
        } else if (arg == "--") {
            ++first;
            break;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            break;
        }
    }
    if (first >= argc)
        return usage();

    std::vector<nlohmann::json> shown;
    for (int i = first; i < argc; ++i) {
        std::string bytes;
        try {
            bytes = platform::read_file_bytes(argv[i]);
        } catch (const platform::FileError& e) {
            std::cerr << "feed_dump: " << e.what() << '\n';
            return 1;
        }
        const feeds::ParsedFeed parsed = feeds::parse_feed(bytes, address);
        shown.push_back(cards ? cards_json(parsed) : feeds::to_json(parsed));
    }
    const nlohmann::json out = shown.size() == 1 ? shown.front() : nlohmann::json(shown);
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}
