// feed_dump --cards: what the reader shows of a feed, and over the real
// corpus, that card text keeps its characters and its word breaks.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "feeds/feed_parser.hpp"
#include "tests/support/source_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/tools/feed_dump_runner.hpp"
#include "text/html_entities.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_bytes;
using tools_test::feed_dump;

// A feed file in a temporary folder of its own.
class TempFile {
  public:
    explicit TempFile(const std::string& content) {
        // The stream is a temporary that closes at the end of this statement, so the whole content
        // is in the file before another process opens it.
        std::ofstream(path_, std::ios::binary) << content;
    }
    std::string path() const { return path_.string(); }

  private:
    // Must stay declared before path_: members are initialised in declaration order, and the
    // initialiser of path_ reads dir_.
    test_support::TempDir dir_;
    fs::path path_ = dir_.path() / "feed.xml";
};

TEST(FeedDumpCards, ShowsHeaderAndFirstFiveCards) {
    std::string items;
    for (int i = 0; i < 7; ++i) {
        // The description is markup escaped for XML, so it is decoded twice. The XML layer turns
        // "&amp;amp;" into "&amp;", and reading the result as HTML gives "&". The two paragraphs
        // become "One Two & three", with a space where the tags stood. Only item 1 has a picture
        // of its own.
        items += "<item><title>T" + std::to_string(i) + "</title><link>/a/" + std::to_string(i) +
                 "</link><description>&lt;p&gt;One&lt;/p&gt;&lt;p&gt;Two &amp;amp; three&lt;/p&gt;"
                 "</description>" +
                 (i == 1 ? "<enclosure url=\"own.jpg\" type=\"image/jpeg\"/>" : "") + "</item>";
    }
    const TempFile with_image(
        "<rss><channel><title>Feed &amp; co</title><description>About"
        "</description><image><url>logo.png</url></image>" +
        items + "</channel></rss>");
    // The bare minimum: no feed image, description, link or author, which brings out the fallback
    // texts and a null thumbnail.
    const TempFile without_image(
        "<rss><channel><title>Plain</title><item><title>Only</title>"
        "</item></channel></rss>");

    // The two relative forms resolve differently against this base: "/a/0" starts at the host's
    // root, while "logo.png" replaces "feed.xml" inside /news/.
    const nlohmann::json one =
        feed_dump({"--cards", "--base", "http://example.org/news/feed.xml", with_image.path()});
    EXPECT_EQ(one["title"], "Feed & co");
    EXPECT_EQ(one["description"], "About");
    // Seven items went in and five cards come out. This is an assertion because the lines below
    // index into the list.
    ASSERT_EQ(one["cards"].size(), 5u);
    const nlohmann::json& first = one["cards"][0];
    EXPECT_EQ(first["title"], "T0");
    EXPECT_EQ(first["detail"], "One Two & three\n\nAuthor: N/A");
    EXPECT_EQ(first["link"], "http://example.org/a/0");
    EXPECT_EQ(first["thumbnail"], "http://example.org/news/logo.png");  // the feed's default
    EXPECT_EQ(one["cards"][1]["thumbnail"], "http://example.org/news/own.jpg");

    // Several files give a list; without --base relative links stay as written.
    const nlohmann::json both = feed_dump({"--cards", with_image.path(), without_image.path()});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]["cards"][0]["link"], "/a/0");
    EXPECT_EQ(both[0]["cards"][0]["thumbnail"], "logo.png");
    ASSERT_EQ(both[1]["cards"].size(), 1u);
    EXPECT_EQ(both[1]["cards"][0]["detail"], "No Detail Available.\n\nAuthor: N/A");
    EXPECT_TRUE(both[1]["cards"][0]["thumbnail"].is_null());
}

// The summary part of a detail text: the detail without its author and date lines.
std::string summary_part(const std::string& detail, const feeds::FeedEntry& entry) {
    // Built from the author and date as the parser returns them, so a detail whose last lines were
    // cut or changed fails the check below.
    const std::string tail = "\n\nAuthor: " + entry.author.value_or("N/A") +
                             (entry.published ? "\nDate published: " + *entry.published : "");
    EXPECT_TRUE(detail.ends_with(tail));
    // The minimum keeps the subtraction from wrapping around when the detail is shorter than the
    // expected tail; the result is then empty and the test goes on.
    return detail.substr(0, detail.size() - std::min(tail.size(), detail.size()));
}

// Counts overlapping matches too, since the search resumes one character after each hit: "aa"
// occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

TEST(FeedDumpCorpus, CardTextKeepsCharactersAndWordBreaks) {
    std::vector<std::string> files;
    for (const auto& path : test_support::shared_corpus_documents())
        files.push_back(path.string());
    if (files.empty())
        GTEST_SKIP() << "no feed corpus at " << test_support::shared_corpus_dir();
    // For a single file the tool prints one object instead of a list, and shown[f] would then not
    // be a feed.
    ASSERT_GT(files.size(), 1u);
    std::vector<std::string> args{"--cards"};
    args.insert(args.end(), files.begin(), files.end());
    const nlohmann::json shown = feed_dump(args);
    ASSERT_EQ(shown.size(), files.size());

    // Left in the text: a reference of any form HTML reads.
    const re2::RE2 reference("(&(#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);)");
    // Two words in the markup with tags between them, one of them a block or a line break.
    const re2::RE2 separated("([\\pL\\pN]+)((?:<[^>\\n]*>)+)([\\pL\\pN]+)");
    // The class at the end makes the tag name stop there: "<p>", "<br/>" and "</li>" match, but
    // "<param>" does not.
    const re2::RE2 break_tag(
        "(?i)<\\s*/?\\s*(p|div|br|li|ul|ol|h[1-6]|blockquote|pre|table|tr|td|th|hr)[\\s/>]");

    // Only `faults` decides the result. These counters are printed at the end, to show how much
    // the corpus exercised.
    std::size_t cards = 0, raw_references = 0, unknown_left = 0, separations = 0;
    std::vector<std::string> faults;
    for (std::size_t f = 0; f < files.size(); ++f) {
        // The test parses the same bytes itself. Entry i of this feed is the source of card i, so
        // the raw summary can be held against the text shown.
        const feeds::ParsedFeed feed = feeds::parse_feed(read_bytes(files[f]));
        const nlohmann::json& feed_cards = shown[f]["cards"];
        ASSERT_EQ(feed_cards.size(), std::min<std::size_t>(feed.entries.size(), 5)) << files[f];
        for (std::size_t i = 0; i < feed_cards.size(); ++i) {
            ++cards;
            const feeds::FeedEntry& entry = feed.entries[i];
            // A missing summary counts as empty, so the loop over word pairs has nothing to look
            // at for that card.
            const std::string raw = entry.summary.value_or("");
            const std::string text = summary_part(feed_cards[i]["detail"], entry);
            const std::string where =
                fs::path(files[f]).filename().string() + " entry " + std::to_string(i) + ": ";
            {
                re2::StringPiece input(raw);
                std::string found;
                while (re2::RE2::FindAndConsume(&input, reference, &found))
                    ++raw_references;
            }
            re2::StringPiece input(text);
            std::string found, body;
            while (re2::RE2::FindAndConsume(&input, reference, &found, &body)) {
                // `body` is the reference without "&" and ";", and the pattern keeps it from being
                // empty. Numeric forms count as known without a lookup.
                const bool known = body[0] == '#' || txt::html_entity_text(body).has_value();
                // "&amp;lt;" in the summary rightly shows as "&lt;".
                if (!known) {
                    ++unknown_left;
                } else if (raw.find("&amp;" + found.substr(1)) == std::string::npos) {
                    // For "&lt;" left in the text, `raw` is searched for "&amp;lt;". One such
                    // place anywhere in the summary excuses every "&lt;" in the card.
                    faults.push_back(where + "reference left: " + found);
                }
            }
            // Filled with the whole match, the left word, the tags and the right word. They are
            // views into `raw`, which is why a pointer difference gives the next start.
            re2::StringPiece groups[4];
            for (std::size_t at = 0;
                 at < raw.size() &&
                 separated.Match(raw, at, raw.size(), re2::RE2::UNANCHORED, groups, 4);) {
                // The right word may be the left word of the next pair.
                at = static_cast<std::size_t>(groups[3].data() - raw.data());
                // Inline tags such as "<b>" may join two words. `at` has already moved on, so
                // skipping the pair here cannot repeat the same match forever.
                if (!re2::RE2::PartialMatch(groups[2], break_tag))
                    continue;
                ++separations;
                // "One</p><p>Two" must not show as "OneTwo". The counts are compared because the
                // summary may contain "OneTwo" as a word elsewhere, and that many are allowed.
                const std::string glued = std::string(groups[1]) + std::string(groups[3]);
                if (occurrences(text, glued) > occurrences(raw, glued)) {
                    faults.push_back(where + "glued: " + std::string(groups[0]));
                }
            }
        }
    }
    std::string listed;
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 20); ++i)
        listed += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << listed;
    std::cout << files.size() << " feeds, " << cards << " cards, " << raw_references
              << " references in shown summaries, " << unknown_left
              << " unknown names left as written, " << separations
              << " word pairs separated by a block or line break\n";
}

}  // namespace
