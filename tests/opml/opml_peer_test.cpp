// Round trips with another feed reader that imports and exports OPML
// headless (the Debian package newsboat; scripts/install-deps installs it):
// its export imports completely into our list, ours completely into its.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.hpp"

namespace opml_test {
namespace {

// Addresses that escaping could damage: quotes, angle brackets, raw UTF-8 and a literal &amp; that
// must itself be escaped again. Every entry is distinct, because the import drops duplicates, and
// none holds a blank, because the peer's list ends an address there. The letters c and d are
// written as \x63 and \x64 since they would otherwise be read as part of the hex escape before
// them.
std::vector<std::string> addresses() {
    std::vector<std::string> out{
        "https://a.example/q?x=1&y=2&z=%22three%22",
        "http://b.example:8080/feed.xml",
        "https://c.example/caf%C3%A9/rss",
        "https://d.example/\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9/feed",
        "https://e.example/it's/<feed>/\"quoted\"",
        "https://[2001:db8::1]/feed",
        "HTTPS://UPPER.EXAMPLE/Feed",
        "https://f.example/feed#fragment",
        "https://g.example/" + std::string(1500, 'g'),
        "https://h.example/semi;colon=1&amp;not-an-entity",
    };
    for (int i = 0; i < 300; ++i) {
        out.push_back("https://feeds" + std::to_string(i % 7) + ".example.org/blog/" +
                      std::to_string(i) + "/rss.xml?page=" + std::to_string(i) + "&lang=en");
    }
    return out;
}

std::string lines(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& line : list)
        text += line + "\n";
    return text;
}

// The peer keeps its state under $HOME unless told otherwise: all of it
// goes into the test's directory.
CommandResult run_peer(const TempDir& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{"newsboat",
                                  "-u",
                                  (dir.path() / "urls").string(),
                                  "-c",
                                  (dir.path() / "cache.db").string(),
                                  "-C",
                                  (dir.path() / "config").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The assignment stands directly before the command, so HOME changes for the peer alone and
    // not for the test process.
    return run_command(argv, dir.path(), "HOME=" + shell_quote(dir.path().string()));
}

class PeerRoundTrip : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing peer fails the
        // test instead of passing unnoticed.
        ASSERT_EQ(std::system("command -v newsboat >/dev/null"), 0)
            << "newsboat is not installed (scripts/install-deps installs it)";
        write_file(dir.path() / "config", "");
    }
    TempDir dir;
};

TEST_F(PeerRoundTrip, PeerExportImportsCompletely) {
    write_file(dir.path() / "urls", lines(addresses()));
    // The peer writes its export to standard output, which becomes the file to import.
    const CommandResult exported = run_peer(dir, {"-e"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    write_file(dir.path() / "peer.opml", exported.out);

    const auto list = dir.path() / "feed_urls.txt";
    // The list must exist before the import, even if empty.
    write_file(list, "");
    const CommandResult run = run_opml(
        {"import", (dir.path() / "peer.opml").string(), "--list", list.string()}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Silence shows that no address was skipped or reported as a duplicate.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_bytes(list), lines(addresses()));
}

TEST_F(PeerRoundTrip, OurExportImportsCompletelyIntoPeer) {
    const auto list = dir.path() / "feed_urls.txt";
    write_file(list, lines(addresses()));
    const CommandResult exported = run_opml({"export", "--list", list.string()}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    write_file(dir.path() / "ours.opml", exported.out);

    // The peer starts with no feeds, so what its list holds afterwards came from the import.
    write_file(dir.path() / "urls", "");
    const CommandResult imported = run_peer(dir, {"-i", (dir.path() / "ours.opml").string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // Its list holds the address, then optional tags after a blank.
    std::vector<std::string> peer_list;
    const std::string urls = read_bytes(dir.path() / "urls");
    for (std::size_t at = 0; at < urls.size();) {
        std::size_t end = urls.find('\n', at);
        // A last line without a break runs to the end of the text; at then becomes size + 1 and
        // the loop ends.
        if (end == std::string::npos)
            end = urls.size();
        const std::string line = urls.substr(at, end - at);
        at = end + 1;
        // Without a blank find returns npos and substr keeps the whole line, so a line with tags
        // and one without both give the bare address.
        if (!line.empty())
            peer_list.push_back(line.substr(0, line.find(' ')));
    }
    // Compares order and number too, so a lost, added or moved feed fails.
    EXPECT_EQ(peer_list, addresses());
}

// A list the peer exported after fetching its feeds (titles with entities,
// web pages), committed so the shape it writes stays pinned.
TEST(PeerFixture, ImportsTheExactList) {
    const TempDir dir;
    const auto list = dir.path() / "feed_urls.txt";
    // One address of the export is already listed and its line has no break, so this covers both
    // the skip and the break added before new lines.
    write_file(list, "https://example.org/feed?a=1&b=2");
    const CommandResult run =
        run_opml({"import", std::string(NR_OPML_FIXTURES) + "/newsboat_export.opml", "--list",
                  list.string()},
                 dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(list),
              "https://example.org/feed?a=1&b=2\n"
              "http://127.0.0.1:18765/a.xml\n"
              "http://127.0.0.1:18765/b.xml\n");
    EXPECT_EQ(run.err,
              "news_reader_opml: skipped https://example.org/feed?a=1&b=2: already in the list\n");
}

}  // namespace
}  // namespace opml_test
