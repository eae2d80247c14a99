// The parser over feeds in the shapes real publishers write: a small corpus
// kept beside this file, which always runs, and the shared corpus of real
// feeds when it is present.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "feeds/feed_parser.hpp"
#include "net/url_resolver.hpp"
#include "tests/support/source_tree.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::source_dir;

// What a reader must get right in each shape: the feed's own text, every
// entry, and the first entry's title and address.
struct Shape {
    // File name inside corpus_small. Its stem also becomes the test's name, so two rows must not
    // have stems that turn equal once punctuation is replaced: gtest wants each name in a suite to
    // be unique.
    const char* file;
    std::string title;
    std::string description;
    // The exact number expected. It must be at least 1, since the test goes on to read the first
    // entry.
    std::size_t entries;
    std::string first_title;
    std::string first_link;
    // Empty means the parser must report no author at all; an author that is present but an empty
    // string would not compare equal.
    std::optional<std::string> first_author;
};

// Test output names the file, not the bytes of the row.
void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.file;
}

class SmallCorpus : public testing::TestWithParam<Shape> {};

TEST_P(SmallCorpus, ReadsTheFeedAndItsEntries) {
    const Shape& shape = GetParam();
    const fs::path file = source_dir() / "tests" / "feeds" / "corpus_small" / shape.file;
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    // As the reader parses a fetched feed: relative links are resolved.
    const feeds::ParsedFeed parsed = feeds::parse_feed(
        read_bytes(file), {"https://feeds.example.com/feed.xml", net::resolve_url});

    EXPECT_EQ(parsed.feed.title, shape.title);
    EXPECT_EQ(parsed.feed.description, shape.description);
    // An ASSERT, because the checks below index entries[0]: with a wrong count, possibly zero, the
    // test has to end here.
    ASSERT_EQ(parsed.entries.size(), shape.entries);
    EXPECT_EQ(parsed.entries[0].title, shape.first_title);
    EXPECT_EQ(parsed.entries[0].link, shape.first_link);
    EXPECT_EQ(parsed.entries[0].author, shape.first_author);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SmallCorpus,
    testing::Values(Shape{"rss20_content_encoded_media_thumbnail.xml", "Harbour Town Gazette",
                          "Local news from the harbour", 2,
                          "Ferry timetable changes for the autumn",
                          "https://gazette.example.org/2024/09/ferry-timetable/", "Morag Fletcher"},
                    Shape{"atom_xhtml_content_xml_base.xml", "Field Notes",
                          "Walking <em>and</em> writing", 2, "Moss on the <em>north</em> wall",
                          "https://notes.example.net/2024/08/moss.html", "R. Okafor"},
                    Shape{"rdf_rss10_dublin_core.xml", "Example Users' List",
                          "Recent messages to the users' list", 2, "Re: build fails on ARM",
                          "http://lists.example.com/msg/1201", "Jens"},
                    Shape{"rss_windows1252.xml", "Le Caf\u00e9 du Port",
                          "Menus \u2013 et \u201cnouvelles\u201d", 1,
                          "Cr\u00e8me br\u00fbl\u00e9e \u20ac 4,50",
                          "http://cafe.example.fr/menu/creme", "chef@cafe.example.fr (Ren\u00e9e)"},
                    Shape{"rss_html_entities_undeclared.xml", "Caf\u00e9 & Bar Reviews",
                          "Notes\u00a0\u2014\u00a0mostly about coffee", 2,
                          "The \u201cnew\u201d place on Main St \u2013 worth it?",
                          "http://reviews.example.com/item?id=31&ref=rss", std::nullopt}),
    [](const testing::TestParamInfo<Shape>& param_info) {
        std::string name = fs::path(param_info.param.file).stem().string();
        // gtest accepts only letters, digits and underscores in these names. The cast is needed
        // because isalnum is undefined for negative char values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Only titles are checked here; a feed that makes the parser throw fails the test as well.
TEST(SharedCorpus, EveryRealFeedParsesAndMostHaveATitle) {
    const fs::path dir = test_support::shared_corpus_dir();
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "no shared feed corpus at " << dir;
    std::size_t total = 0;
    std::size_t titled = 0;
    std::string untitled;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Any other regular file, at any depth, counts as a feed, so a stray one without a title
        // lowers the share.
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        ++total;
        // No base address is passed here, unlike in SmallCorpus, as links are not looked at.
        if (!feeds::parse_feed(read_bytes(entry.path())).feed.title.empty()) {
            ++titled;
        } else {
            untitled += " " + entry.path().filename().string();
        }
    }
    // Without this an empty folder would pass, since 0 >= 0 holds below.
    ASSERT_GT(total, 0u) << "no feed files under " << dir;
    // At least nine in ten, in whole numbers: of 20 feeds, 18 titled gives 180 >= 180 and passes,
    // 17 gives 170 and fails.
    EXPECT_GE(titled * 10, total * 9)
        << titled << " of " << total << " titled; untitled:" << untitled;
}

}  // namespace
