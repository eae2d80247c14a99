// feed_dump [--cards] [--base URL] FILE...: prints the parsed record of
// local feed files as JSON, one record for one file, a list for several.
// --cards prints instead what the reader shows of each feed: the header
// card and the first news cards. --base gives the address the files stand
// for, against which their relative links are resolved.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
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
#include "tools/pretty_json.hpp"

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

void write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// `value` as json.dump(2) prints it, one level deep when it is an element
// of the printed list.
void write_json(const nlohmann::json& value, bool in_list) {
    thread_local std::string text;
    text.clear();
    if (in_list)
        text += "  ";
    tools::append_pretty_json(text, value, in_list ? 1 : 0);
    write(text);
}

// Whether the file opens and gives bytes or a clean end (a directory opens,
// then fails at the first read).
bool opens(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    char byte;
    const bool fine = std::fread(&byte, 1, 1, file) == 1 || !std::ferror(file);
    std::fclose(file);
    return fine;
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

    // A file that cannot be opened stops the tool before anything is
    // printed, as when the whole list was printed at the end.
    for (int i = first; i < argc; ++i) {
        if (!opens(argv[i])) {
            try {
                platform::read_file_bytes(argv[i]);
            } catch (const platform::FileError& e) {
                std::cerr << "feed_dump: " << e.what() << '\n';
                return 1;
            }
        }
    }

#ifdef M_MMAP_THRESHOLD
    // Documents of a few hundred kilobytes come one after another: their
    // buffers are reused from the heap instead of being mapped, faulted in
    // and unmapped again for every file.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
    // Each record is printed as soon as it is made and then dropped: the
    // output never sits whole in memory.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    const bool list = argc - first > 1;
    if (list)
        write("[\n");
    for (int i = first; i < argc; ++i) {
        std::string bytes;
        try {
            bytes = platform::read_file_bytes(argv[i]);
        } catch (const platform::FileError& e) {
            std::fflush(stdout);
            std::cerr << "feed_dump: " << e.what() << '\n';
            return 1;
        }
        const feeds::ParsedFeed parsed = feeds::parse_feed(bytes, address);
        bytes = {};
        if (i > first)
            write(",\n");
        write_json(cards ? cards_json(parsed) : feeds::to_json(parsed), list);
    }
    write(list ? "\n]\n" : "\n");
    return std::fflush(stdout) == 0 ? 0 : 1;
}
