// feed_dump FILE...: prints the parsed record of local feed files as JSON,
// one record for one file, a list for several.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/feed_json.hpp"
#include "feeds/feed_parser.hpp"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::optional<std::string> read_file(const char* path, std::string& reason) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, count);
    }
    // Reading a directory fails here (EISDIR), not at fopen.
    if (std::ferror(file.get())) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: feed_dump FILE...\n";
        return 2;
    }
    std::vector<feeds::ParsedFeed> parsed;
    for (int i = 1; i < argc; ++i) {
        std::string reason;
        const auto bytes = read_file(argv[i], reason);
        if (!bytes) {
            std::cerr << "feed_dump: " << argv[i] << ": " << reason << '\n';
            return 1;
        }
        parsed.push_back(feeds::parse_feed(*bytes));
    }
    const nlohmann::json out =
        parsed.size() == 1 ? feeds::to_json(parsed.front()) : feeds::to_json(parsed);
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}
