// news_reader_opml: moves the feed list in and out as OPML, the form in
// which feed readers exchange their subscriptions.
//
//   news_reader_opml import FILE.opml [--list PATH]
//   news_reader_opml export [--list PATH] [--titles]
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "opml/feed_home.hpp"
#include "opml/feed_list_import.hpp"
#include "opml/opml_reader.hpp"
#include "opml/opml_writer.hpp"
#include "platform/base_dir.hpp"
#include "platform/feed_list.hpp"
#include "platform/text_file.hpp"
#include "text/log_line.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: news_reader_opml import FILE.opml [--list PATH]\n"
    "       news_reader_opml export [--list PATH] [--titles]\n";

struct Arguments {
    std::string command;
    std::optional<std::string> opml_file;
    std::optional<std::filesystem::path> list;
    bool titles = false;
};

// Anything unexpected gives nullopt, which main turns into the usage text. Options may stand
// before or after the file name: in "import --list L F.opml" i is 2 at --list, takes L at 3, and
// F.opml at 4 becomes opml_file.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    Arguments args;
    args.command = argv[1];
    if (args.command != "import" && args.command != "export")
        return std::nullopt;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A --list that lacks its value or comes twice matches none of the later branches either,
        // so it ends in nullopt.
        if (arg == "--list" && i + 1 < argc && !args.list) {
            args.list = argv[++i];
        } else if (arg == "--titles" && args.command == "export" && !args.titles) {
            args.titles = true;
        } else if (args.command == "import" && !args.opml_file && !arg.starts_with("--")) {
            args.opml_file = std::string(arg);
        } else {
            return std::nullopt;
        }
    }
    if (args.command == "import" && !args.opml_file)
        return std::nullopt;
    return args;
}

// Messages go to standard error because export writes its document to standard output, where they
// would end up inside the XML.
void complain(std::string_view message) {
    std::cerr << "news_reader_opml: " << message << '\n';
}

// The reader never creates its list, so neither does this command.
bool require_list(const std::filesystem::path& list) {
    if (platform::is_regular_file(list))
        return true;
    complain("no feed list at " + list.string() + " (it is not created here)");
    return false;
}

// All reading and parsing comes before the one write, so a return ahead of it leaves the list as
// it was. The result is the exit status, 0 also when every address was skipped.
int import_opml(const std::filesystem::path& opml_file, const std::filesystem::path& list) {
    if (!require_list(list))
        return 1;
    std::string opml_bytes, list_text, list_bytes;
    try {
        opml_bytes = platform::read_file_bytes(opml_file);
        list_text = platform::read_text_file(list);
        // The old bytes are kept exactly, whatever line breaks they use.
        list_bytes = platform::read_file_bytes(list);
    } catch (const platform::FileError& e) {
        complain(e.what());
        return 1;
    }

    const opml::OpmlDocument document = opml::read_opml(opml_bytes);
    if (!document.is_opml) {
        complain(opml_file.string() + ": not an OPML document; the feed list is unchanged");
        return 1;
    }
    // Tested before truncation: a file cut off ahead of its first feed is an error, while one cut
    // off later still has the feeds found so far imported.
    if (document.outlines.empty()) {
        complain(opml_file.string() + ": holds no feed address; the feed list is unchanged");
        return 1;
    }

    if (!document.complete) {
        complain(opml_file.string() +
                 ": the document is cut short; feeds after that point are left out");
    }
    const opml::ListImport result =
        opml::import_into_list(list_bytes, list_text, document.outlines);
    for (const opml::SkippedAddress& skipped : result.skipped) {
        complain("skipped " + txt::one_line(skipped.address) + ": " + skipped.reason);
    }
    // With nothing to add the list is not rewritten, so the file and its modification time stay as
    // they are.
    if (!result.added.empty()) {
        try {
            platform::write_text_file_atomic(list, result.content);
        } catch (const platform::FileError& e) {
            complain(std::string(e.what()) + "; the feed list is unchanged");
            return 1;
        }
    }
    // Printed only after the write went through, so no address is announced that the list did not
    // get.
    for (const std::string& address : result.added) {
        std::cout << "added " << address << '\n';
    }
    const std::size_t n = result.added.size();
    std::cout << n << (n == 1 ? " address" : " addresses") << " added to " << list.string() << '\n';
    // The stream remembers an earlier failed write, so output to a full disk gives 1 here although
    // the list may already have been updated.
    return std::cout.flush() ? 0 : 1;
}

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

int export_opml(const std::filesystem::path& list, bool titles) {
    if (!require_list(list))
        return 1;
    std::string text;
    try {
        text = platform::read_text_file(list);
    } catch (const platform::FileError& e) {
        complain(e.what());
        return 1;
    }
    std::vector<opml::ExportOutline> outlines;
    // With "a\n\nb" the line "a" ends at 1 and at becomes 2, the empty line there is skipped, and
    // "b" at 3 has no line feed, so end is the size, 4; at is then 5 and the loop stops.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        if (is_blank(line))
            continue;
        // write_opml needs addresses that pass this test: it leaves out what XML cannot carry,
        // which would turn the line into a different address.
        if (!opml::representable_in_xml(line)) {
            complain("skipped " + txt::one_line(line) + ": holds a character XML cannot carry");
            continue;
        }
        outlines.push_back({std::string(line), std::nullopt, std::nullopt});
    }

    if (titles) {
        net::http_global_init();
        for (opml::ExportOutline& outline : outlines) {
            try {
                opml::FeedDescription description = opml::fetch_feed_description(outline.address);
                // An empty title must stay unset: write_opml falls back to the address only for an
                // absent one and would write an empty string as it is.
                if (!description.title.empty())
                    outline.title = std::move(description.title);
                outline.html_url = std::move(description.html_url);
            } catch (const net::RequestError& e) {
                complain(std::string(e.what()) + "; its address stays its title");
            }
        }
    }
    std::cout << opml::write_opml(outlines);
    return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> args = parse_arguments(argc, argv);
    if (!args) {
        std::cerr << USAGE;
        return 2;
    }
    const std::filesystem::path list =
        args->list ? *args->list
                   : platform::feed_list_to_read(platform::feed_list_paths(platform::base_dir()));
    // parse_arguments accepts import only with a file name, so opml_file can be dereferenced here.
    if (args->command == "import")
        return import_opml(*args->opml_file, list);
    return export_opml(list, args->titles);
}
