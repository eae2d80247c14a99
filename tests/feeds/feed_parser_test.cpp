// The feed parser against its fixtures (one per rule, the expected record
// beside each as JSON), hostile documents, and the shared feed corpus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "feeds/feed_json.hpp"
#include "feeds/feed_parser.hpp"
#include "net/url_resolver.hpp"
#include "tests/support/source_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::source_dir;

// Sorted because directory iteration has no specified order; the test cases then come in the same
// order on each run.
std::vector<fs::path> files_under(const fs::path& dir, bool recursive) {
    std::vector<fs::path> files;
    // for_each takes the lambda by value, but it captures the vector by reference, so the paths
    // still land in the list returned here.
    auto keep = [&](const fs::directory_entry& entry) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    };
    if (recursive) {
        // A default-constructed directory iterator serves as the end of the range.
        std::for_each(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator(),
                      keep);
    } else {
        std::for_each(fs::directory_iterator(dir), fs::directory_iterator(), keep);
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path fixture_dir() {
    return source_dir() / "tests" / "feeds" / "fixtures" / "parser";
}

// Every input file X.* in the fixture folder has its expected record in
// X.json, in feed_dump's form.
std::vector<fs::path> fixture_inputs() {
    std::vector<fs::path> inputs;
    for (const fs::path& file : files_under(fixture_dir(), false)) {
        // The expected records share the folder with the inputs and are not inputs themselves. Two
        // inputs that differ only in extension, such as a.xml and a.rss, would share one a.json.
        if (file.extension() != ".json") {
            inputs.push_back(file);
        }
    }
    return inputs;
}

// With no inputs the parameterised suite below would have no cases to run, and a misplaced folder
// could go unnoticed.
TEST(ParseFeedFixtures, FolderHoldsFixtures) {
    EXPECT_FALSE(fixture_inputs().empty()) << "no fixtures in " << fixture_dir();
}

class ParseFeedFixture : public testing::TestWithParam<fs::path> {};

TEST_P(ParseFeedFixture, GivesTheRecordBesideIt) {
    const fs::path& input = GetParam();
    fs::path expected_path = input;
    expected_path.replace_extension(".json");
    // Stops here with the missing name, rather than going on to read and parse a file that does
    // not exist.
    ASSERT_TRUE(fs::exists(expected_path)) << "no expected record " << expected_path.filename();
    // Both sides are compared as JSON values, so indentation and key order in the fixture do not
    // matter, while the order of array elements does.
    const nlohmann::json expected = nlohmann::json::parse(read_bytes(expected_path));
    const nlohmann::json actual = feeds::to_json(feeds::parse_feed(read_bytes(input)));
    // Uses EXPECT_TRUE with its own message so that a failure shows both records indented, not on
    // one long line each.
    EXPECT_TRUE(actual == expected) << "expected:\n"
                                    << expected.dump(2) << "\nactual:\n"
                                    << actual.dump(2);
}

// Each fixture is its own case, named after its file.
INSTANTIATE_TEST_SUITE_P(Fixtures, ParseFeedFixture, testing::ValuesIn(fixture_inputs()),
                         [](const testing::TestParamInfo<fs::path>& param_info) {
                             // Keeps the extension, so a.xml and a.rss become different test
                             // names; GoogleTest rejects duplicates.
                             std::string name = param_info.param.filename().string();
                             for (char& c : name) {
                                 // GoogleTest allows only letters, digits and underscores here:
                                 // "rss-2.0.xml" becomes "rss_2_0_xml". The cast matters because
                                 // isalnum is undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Entry link, every href in links and the feed image: resolved against
// xml:base, nested, then the document's address; libcurl does the resolving.
TEST(ParseFeedLinks, RelativeAddressesAreResolved) {
    // Left without its closing ">" so that a case can add an xml:base attribute or close the tag
    // at once.
    const std::string atom = "<feed xmlns=\"http://www.w3.org/2005/Atom\"";
    const std::string media = " xmlns:media=\"http://search.yahoo.com/mrss/\"";
    const std::string itunes = " xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"";
    struct Case {
        const char* name;
        std::string document_url;
        std::string document;
        std::string image;               // the feed image href, "-" for none
        // A "|" stands between the entries. An entry's first address usually shows twice, once as
        // its link and once as the first href in its list.
        std::vector<std::string> links;  // per entry: link, then each href
    };
    const Case cases[] = {
        {"rss against the document",
         "http://example.org/feeds/main.xml",
         "<rss><channel><image><url>logo.png</url></image><item><link>/articles/1.html</link>"
         "<enclosure url=\"red.png\" type=\"image/png\"/></item></channel></rss>",
         "http://example.org/feeds/logo.png",
         {"http://example.org/articles/1.html", "http://example.org/articles/1.html",
          "http://example.org/feeds/red.png"}},
        {"nested xml:base",
         "http://example.org/feed.xml",
         atom + " xml:base=\"http://cdn.example.net/base/\"><entry xml:base=\"e1/\">"
                "<link href=\"a.html\"/><link rel=\"enclosure\" type=\"image/jpeg\" "
                "href=\"../pic.jpg\"/></entry><entry><link xml:base=\"/root/\" "
                "href=\"b.html\"/></entry></feed>",
         "-",
         {"http://cdn.example.net/base/e1/a.html", "http://cdn.example.net/base/e1/a.html",
          "http://cdn.example.net/base/pic.jpg", "|", "http://cdn.example.net/root/b.html",
          "http://cdn.example.net/root/b.html"}},
        {"relative xml:base on the document's address",
         "http://example.org/feeds/x.xml",
         atom + " xml:base=\"sub/\"><entry><link href=\"a?b=1#c\"/></entry></feed>",
         "-",
         {"http://example.org/feeds/sub/a?b=1#c", "http://example.org/feeds/sub/a?b=1#c"}},
        {"absolute and empty stay as written",
         "http://example.org/feeds/x.xml",
         "<rss><channel><item><link>HTTP://Example.ORG/a/../b c</link>"
         "<enclosure url=\"\" type=\"image/png\"/></item></channel></rss>",
         "-",
         {"HTTP://Example.ORG/a/../b c", "HTTP://Example.ORG/a/../b c", ""}},
        {"media, itunes and fragments",
         "http://example.org/feeds/x.xml?page=2",
         "<rss" + media + itunes +
             "><channel><itunes:image href=\"art.jpg\"/><item>"
             "<link>#comments</link><media:thumbnail url=\"t.jpg\"/></item></channel></rss>",
         "http://example.org/feeds/art.jpg",
         {"http://example.org/feeds/x.xml?page=2#comments",
          "http://example.org/feeds/x.xml?page=2#comments", "http://example.org/feeds/t.jpg"}},
        {"no document address",
         "",
         "<rss><channel><item><link>/a.html</link></item></channel></rss>",
         "-",
         {"/a.html", "/a.html"}},
        {"a base that is no address",
         "not an address",
         atom + "><entry><link href=\"a.html\"/></entry></feed>",
         "-",
         {"a.html", "a.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser receives the resolver as a function next to the document's address. With an
        // empty or unusable address the last two cases expect relative links to stay as written.
        const feeds::ParsedFeed feed =
            feeds::parse_feed(c.document, {c.document_url, net::resolve_url});
        // Both the image and its href are optional, and the image has to be tested first because
        // the href is read through it.
        const bool has_image = feed.feed.image && feed.feed.image->href;
        EXPECT_EQ(has_image ? *feed.feed.image->href : "-", c.image);
        std::vector<std::string> links;
        for (const feeds::FeedEntry& entry : feed.entries) {
            // Each entry adds at least its own link, so a list that is not empty means an earlier
            // entry exists and needs a separator after it.
            if (!links.empty()) {
                links.push_back("|");
            }
            links.push_back(entry.link);
            // value_or returns a temporary vector, which the range-for keeps alive for the whole
            // loop. An entry without a list adds nothing beyond its link.
            for (const feeds::FeedLink& link :
                 entry.links.value_or(std::vector<feeds::FeedLink>{})) {
                // Keeps a missing href apart from one that is present but empty, which one case
                // above expects as "".
                links.push_back(link.href.value_or("(none)"));
            }
        }
        EXPECT_EQ(links, c.links);
    }
}

// Reserves the full size first, so the 100000 appends in the tests below do not reallocate again
// and again.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// libxml2 gives up on the whole document past depth 256; the parser must
// keep going, both when the nesting closes again and when it never does.
TEST(ParseFeedHostile, DeepNestingDoesNotStopTheParse) {
    constexpr std::size_t kLevels = 100000;
    // The balanced case is 500,000 bytes of opening tags, 4 of text and 600,000 of closing tags.
    // The unclosed items use the same tag that starts an entry, and must still not add entries of
    // their own.
    const struct {
        const char* name;
        std::string nesting;
    } cases[] = {
        {"balanced", repeated("<div>", kLevels) + "deep" + repeated("</div>", kLevels)},
        {"never closed", repeated("<div>", kLevels) + "deep"},
        {"unclosed items", repeated("<item>", kLevels) + "deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document =
            "<rss><channel><title>Deep</title><item><title>first</title><description>" + c.nesting +
            "</description></item><item><title>second</title></item></channel></rss>";
        const feeds::ParsedFeed feed = feeds::parse_feed(document);
        EXPECT_EQ(feed.feed.title, "Deep");
        // An assertion, since the lines below index both entries. The count is 2 in all three
        // cases, so the unclosed tags may not swallow the second item.
        ASSERT_EQ(feed.entries.size(), 2u);
        EXPECT_EQ(feed.entries[0].title, "first");
        ASSERT_TRUE(feed.entries[0].summary.has_value());
        // Only the text at the bottom of the nesting has to survive; how the markup around it is
        // kept is left open.
        EXPECT_NE(feed.entries[0].summary->find("deep"), std::string::npos);
        EXPECT_EQ(feed.entries[1].title, "second");
    }
}

// libxml2 drops text nodes and CDATA sections past 10 MB; the parser must
// not.
TEST(ParseFeedHostile, HugeTextIsKeptWhole) {
    // 12u << 20 is 12,582,912 characters, which is beyond the 10 MB limit.
    const std::string big(12u << 20, 'x');
    const std::string wrappings[] = {"<![CDATA[" + big + "]]>", big};
    for (const std::string& text : wrappings) {
        const feeds::ParsedFeed feed = feeds::parse_feed(
            "<rss><channel><item><description>" + text + "</description></item></channel></rss>");
        ASSERT_EQ(feed.entries.size(), 1u);
        ASSERT_TRUE(feed.entries[0].summary.has_value());
        // Compares lengths rather than contents, so a failure prints two numbers instead of
        // megabytes of text.
        EXPECT_EQ(feed.entries[0].summary->size(), big.size());
    }
}

TEST(ParseFeedHostile, EntityDeclarationsNeverReachTheRecord) {
    // A local file the document names as an external entity: its content
    // must not appear anywhere in the record.
    const test_support::TempDir dir;
    const fs::path secret = dir.path() / "secret";
    {
        // The inner scope closes the stream, so the content is on disk before any document that
        // names the file is parsed.
        std::ofstream out(secret);
        out << "TOP-SECRET-CONTENT";
    }
    const std::string uri = "file://" + secret.string();
    // Four ways to name the file: a general entity used in text, a parameter entity expanded
    // inside the DTD, an external DTD subset, and an entity used in an attribute value.
    const std::string documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"" + uri +
            "\">]><rss><channel><title>&x;</title></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % p SYSTEM \"" + uri +
            "\"> %p;]><rss><channel><title>t</title></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + uri +
            "\"><rss><channel><title>t</title></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"" + uri +
            "\">]><rss><channel><item><enclosure url=\"&x;\"/></item></channel></rss>",
    };
    for (const std::string& document : documents) {
        // Dumps the whole record, so a leak shows up in whichever field it lands. The search uses
        // only the start of the content and thus also catches a truncated copy.
        const std::string dumped = feeds::to_json(feeds::parse_feed(document)).dump();
        EXPECT_EQ(dumped.find("TOP-SECRET"), std::string::npos) << dumped;
    }
}

}  // namespace
