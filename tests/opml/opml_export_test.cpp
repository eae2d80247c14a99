// news_reader_opml export: the list's addresses exactly, in list order; only
// --titles touches the network, each feed fetched once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.hpp"
#include "tests/support/local_server.hpp"

namespace opml_test {
namespace {

// Expected documents are compared byte for byte, so the indentation and line breaks here count as
// much as the tags.
const std::string HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"2.0\">\n"
    "  <head>\n"
    "    <title>Feed list</title>\n"
    "  </head>\n"
    "  <body>\n";
const std::string TAIL =
    "  </body>\n"
    "</opml>\n";

// Takes its arguments already escaped for XML and puts them in unchanged. An empty html_url leaves
// the whole htmlUrl attribute out instead of writing an empty one.
std::string outline(const std::string& address, const std::string& title,
                    const std::string& html_url = "") {
    return "    <outline type=\"rss\" text=\"" + title + "\" title=\"" + title + "\" xmlUrl=\"" +
           address + "\"" + (html_url.empty() ? "" : " htmlUrl=\"" + html_url + "\"") + "/>\n";
}

// The line for a feed whose title is not known: the address serves as text and title too.
std::string plain(const std::string& escaped) {
    return outline(escaped, escaped);
}

TEST(OpmlExport, AddressesExactlyInListOrder) {
    const TempDir dir;
    const auto list = dir.path() / "feed_urls.txt";
    // Mixes CRLF and LF breaks, an empty line, a line of blanks and a last line with no break. The
    // literal is split after \x01 because the c of control is a hex digit and would be read as
    // part of the escape.
    write_file(list,
               "https://b.example/feed\r\n"
               "\n"
               "   \n"
               "https://a.example/q?x=1&y=<2>&z=\"3\"\r\n"
               " https://blank.example/ \n"
               "https://t.example/\ttab\n"
               "https://u.example/caf\xC3\xA9\n"
               "https://c.example/\x01"
               "control\n"
               "https://b.example/feed");
    const CommandResult run = run_opml({"export", "--list", list.string()}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Empty and blank lines vanish, but blanks around an address stay, and b.example, listed
    // twice, is written twice. The tab has to become &#9; because an XML parser turns a raw tab in
    // an attribute into a space.
    EXPECT_EQ(run.out, HEAD + plain("https://b.example/feed") +
                           plain("https://a.example/q?x=1&amp;y=&lt;2&gt;&amp;z=&quot;3&quot;") +
                           plain(" https://blank.example/ ") + plain("https://t.example/&#9;tab") +
                           plain("https://u.example/caf\xC3\xA9") +
                           plain("https://b.example/feed") + TAIL);
    // The address with the control character is left out and reported with the byte spelled as
    // \x01; the rest is still exported with status 0.
    EXPECT_EQ(run.err,
              "news_reader_opml: skipped https://c.example/\\x01control: holds a character XML "
              "cannot carry\n");
}

TEST(OpmlExport, EmptyAndMissingList) {
    const TempDir dir;
    write_file(dir.path() / "empty.txt", "");
    CommandResult run =
        run_opml({"export", "--list", (dir.path() / "empty.txt").string()}, dir.path());
    EXPECT_EQ(run.status, 0);
    // An empty list is no error: it gives a complete document with an empty body, unlike the
    // missing list below.
    EXPECT_EQ(run.out, HEAD + TAIL);

    run = run_opml({"export", "--list", (dir.path() / "absent.txt").string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "news_reader_opml: no feed list at " + (dir.path() / "absent.txt").string() +
                           " (it is not created here)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.txt"));
}

// Each test gets a new fixture and so a server of its own, whose request log starts empty.
class OpmlExportTitles : public testing::Test {
  protected:
    OpmlExportTitles() {
        server.serve("/rss",
                     "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                     "<title>Rock &amp; Roll &lt;News&gt;</title>"
                     "<atom:link xmlns:atom=\"http://www.w3.org/2005/Atom\" rel=\"self\" "
                     "href=\"https://self.example/\"/>"
                     "<link>https://rock.example/</link>"
                     "<item><title>i</title><link>https://rock.example/1</link></item>"
                     "</channel></rss>");
        // Here as well the self link comes first, and the link without rel is the one expected.
        // The quotes in the title must come out as &quot;.
        server.serve("/atom",
                     "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom \"Quoted\"</title>"
                     "<link rel=\"self\" href=\"https://atom.example/feed\"/>"
                     "<link href=\"https://atom.example/\"/></feed>",
                     "application/atom+xml");
        // With no title and only a relative link, the expected line is the plain one, without
        // htmlUrl.
        server.serve("/untitled",
                     "<rss version=\"2.0\"><channel><link>/relative</link></channel></rss>");
        server.serve("/page", "<html><body>no feed</body></html>", "text/html");
        // The body is a readable feed with a title, so a title taken despite the 404 would show up
        // in the export.
        server.http.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<rss><channel><title>not read</title></channel></rss>",
                            "application/rss+xml");
        });
    }

    test_support::LocalServer server;
};

TEST_F(OpmlExportTitles, OnlyWithTitlesIsAnyFeedFetched) {
    const TempDir dir;
    const auto list = dir.path() / "feed_urls.txt";
    // Nothing listens on this port, so the fetch fails without reaching the test server.
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/x";
    const std::vector<std::string> addresses{server.url("/rss"),      server.url("/atom"),
                                             server.url("/untitled"), server.url("/page"),
                                             server.url("/gone"),     closed};
    std::string text;
    for (const std::string& a : addresses)
        text += a + "\n";
    write_file(list, text);

    CommandResult run = run_opml({"export", "--list", list.string()}, dir.path());
    EXPECT_EQ(run.status, 0);
    // The first run exports the same list without --titles and must not have sent a single
    // request.
    EXPECT_TRUE(server.requests().empty());

    run = run_opml({"export", "--list", list.string(), "--titles"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              HEAD +
                  outline(addresses[0], "Rock &amp; Roll &lt;News&gt;", "https://rock.example/") +
                  outline(addresses[1], "Atom &quot;Quoted&quot;", "https://atom.example/") +
                  plain(addresses[2]) + plain(addresses[3]) + plain(addresses[4]) +
                  plain(addresses[5]) + TAIL);
    // The log is in list order with one request for each feed. The closed address is missing
    // because it belongs to another port.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /rss", "GET /atom", "GET /untitled",
                                                           "GET /page", "GET /gone"}));
    EXPECT_NE(run.err.find(addresses[4] + ": HTTP status 404; its address stays its title\n"),
              std::string::npos)
        << run.err;
    // Only the start of the message is checked; the reason for the failed connection is left open.
    EXPECT_NE(run.err.find(closed + ": "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace opml_test
