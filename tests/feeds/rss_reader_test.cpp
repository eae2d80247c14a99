/*
 * Runs an RSS reader against an HTTP server on the same machine and checks what it prints, what it
 * returns and what it keeps in its list. The fixture starts a fresh server with a common set of
 * routes for each test, and a test may add its own before fetching. Addresses go in through
 * add_feed_url; retrieve_feed then appends to the reader's list, while get_feed starts the list
 * afresh and returns it. Output is captured around those calls, and records are reduced to short
 * strings for comparison.
 */
#include "feeds/rss_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "tests/support/local_server.hpp"

namespace {

using feeds::ParsedFeed;
using feeds::RssReader;
using test_support::LocalServer;

// The title also goes into the description, so rss("First") is summarised below as "First / about
// First". It is inserted without escaping, so a title must not contain XML markup characters.
std::string rss(const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\"><channel><title>" +
           title +
           "</title>"
           "<description>about " +
           title +
           "</description><link>http://example.org/</link>"
           "<item><title>Item</title><link>http://example.org/1</link></item>"
           "</channel></rss>";
}

// The single quotes and the newline are part of the expected output, so several status lines can
// be joined with plain +.
const std::string LINE_200 = "'STATUS RESPONSE: <Response [200]>'\n";

// "title / description" of each record, in order.
std::vector<std::string> summaries(const std::vector<ParsedFeed>& records) {
    std::vector<std::string> out;
    for (const ParsedFeed& record : records) {
        out.push_back(record.feed.title + " / " + record.feed.description);
    }
    return out;
}

// Runs the action and returns what it printed. Results other than the text leave through variables
// the action captures by reference.
template <typename Action>
std::string stdout_of(Action&& action) {
    testing::internal::CaptureStdout();
    try {
        action();
    } catch (...) {
        // Ends the capture before the exception travels on. GoogleTest permits one stdout capture
        // at a time, so a capture left open would abort the next test that starts one.
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

class RssReaderTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { net::http_global_init(); }

    // Runs for each test, because GoogleTest builds a new fixture object every time; the list of
    // requests seen by the server therefore starts empty.
    RssReaderTest() {
        server.serve("/feed", rss("First"));
        server.serve("/second", rss("Second"));
        server.serve("/page", "<html><body><p>Not a feed</p></body></html>", "text/html");
        // /status/N answers N with a well-formed feed, so only the status keeps it out.
        server.http.Get(R"(/status/(\d+))",
                        [](const httplib::Request& req, httplib::Response& res) {
                            // The first capture group holds the digits of the path, so
                            // "/status/404" is answered with status 404.
                            res.status = std::stoi(req.matches[1]);
                            // Under HTTP a 204 answer has no body, so no feed is attached to it.
                            if (res.status != 204)
                                res.set_content(rss("Status " + req.matches[1].str()), "text/xml");
                        });
        server.http.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/feed", 301);
        });
        server.serve_redirects("/feed");
    }

    LocalServer server;
};

TEST_F(RssReaderTest, EmptyListSendsNothingPrintsNothing) {
    RssReader reader;
    // Starts with one record on purpose: the list can only be empty at the end if get_feed really
    // returned an empty one.
    std::vector<ParsedFeed> records{ParsedFeed{}};
    const std::string output = stdout_of([&] {
        reader.retrieve_feed();
        records = reader.get_feed();
    });
    EXPECT_EQ(output, "");
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(reader.feeds.empty());
    // The server's own log shows that nothing was sent, which the missing output alone would not
    // prove.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RssReaderTest, AddFeedUrlKeepsAddressesAsGiven) {
    RssReader reader;
    // Covers surrounding spaces, a duplicate and an empty string. All four are stored in the order
    // given, without trimming, merging or rejecting.
    for (const char* url :
         {" http://a.example/feed ", "http://a.example/feed", "http://a.example/feed", ""}) {
        reader.add_feed_url(url);
    }
    EXPECT_EQ(reader.urls,
              (std::vector<std::string>{" http://a.example/feed ", "http://a.example/feed",
                                        "http://a.example/feed", ""}));
    // Adding an address does not fetch it; requests start with retrieve_feed or get_feed.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RssReaderTest, FetchesEachAddressPrintsItsStatusAndKeepsOnly200) {
    const std::string port = std::to_string(server.port());
    // Nothing listens on this port, so the connection is refused and the case needs no time-out.
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/feed";
    // Any HTTP answer prints a line, but only a 200 adds a record. "/hop/29" still arrives while
    // "/hop/30" fails, which fixes the redirect limit at 30. A page that is no feed still counts
    // as a 200 and leaves a record with empty title and description. In the last case eight of
    // nine addresses fail before a final answer, so one line and one record remain.
    const struct {
        const char* name;
        std::vector<std::string> urls;
        std::string output;
        std::vector<std::string> records;
    } cases[] = {
        {"one feed", {server.url("/feed")}, LINE_200, {"First / about First"}},
        {"in order",
         {server.url("/second"), server.url("/feed")},
         LINE_200 + LINE_200,
         {"Second / about Second", "First / about First"}},
        {"same address twice",
         {server.url("/feed"), server.url("/feed")},
         LINE_200 + LINE_200,
         {"First / about First", "First / about First"}},
        {"404 then a feed",
         {server.url("/status/404"), server.url("/second")},
         "'STATUS RESPONSE: <Response [404]>'\n" + LINE_200,
         {"Second / about Second"}},
        {"other statuses",
         {server.url("/status/204"), server.url("/status/206"), server.url("/status/500")},
         "'STATUS RESPONSE: <Response [204]>'\n"
         "'STATUS RESPONSE: <Response [206]>'\n"
         "'STATUS RESPONSE: <Response [500]>'\n",
         {}},
        {"redirect to a feed", {server.url("/moved")}, LINE_200, {"First / about First"}},
        {"30 redirects", {server.url("/hop/29")}, LINE_200, {"First / about First"}},
        {"not a feed", {server.url("/page")}, LINE_200, {" / "}},
        {"request errors are skipped silently",
         {closed, "127.0.0.1:" + port + "/feed", "localhost:" + port + "/feed",
          "ftp://127.0.0.1:" + port + "/feed", "file:///etc/hostname", server.url("/to-ftp"),
          server.url("/to-file"), server.url("/hop/30"), server.url("/second")},
         LINE_200,
         {"Second / about Second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, so neither addresses nor records carry over from the row
        // before.
        RssReader reader;
        for (const std::string& url : c.urls)
            reader.add_feed_url(url);
        std::vector<ParsedFeed> records;
        const std::string output = stdout_of([&] { records = reader.get_feed(); });
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(summaries(records), c.records);
        // The returned list and the one the reader keeps must be equal after get_feed.
        EXPECT_EQ(reader.feeds, records);
    }
}

TEST_F(RssReaderTest, GivesUpOnASilentServerAndGoesOn) {
    test_support::SilentServer silent;
    RssReader reader;
    reader.add_feed_url(silent.url("/feed"));
    reader.add_feed_url(server.url("/feed"));

    // The steady clock is not moved by changes to the system time, so the measured span is
    // reliable.
    const auto start = std::chrono::steady_clock::now();
    std::vector<ParsedFeed> records;
    const std::string output = stdout_of([&] { records = reader.get_feed(); });
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The lower bound shows that the reader really waited for an answer instead of failing at
    // once; the upper bound shows that it gave up. The span also includes the fetch of the good
    // feed.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    // Only the second address prints a line, so a time-out is as silent as the other request
    // errors.
    EXPECT_EQ(output, LINE_200);
    EXPECT_EQ(summaries(records), std::vector<std::string>{"First / about First"});
}

// The document's own rules decide its encoding; the header's charset does not.
TEST_F(RssReaderTest, IgnoresACharsetNamedOnlyInTheContentType) {
    // The literal is split before "berblick" because a hex escape takes in every hex digit that
    // follows: "b" and "e" would otherwise become part of \x9C.
    const std::string title =
        "Caf\xC3\xA9 \xE2\x80\x94 \xC3\x9C"
        "berblick";  // UTF-8 bytes
    // The document declares no encoding, so XML's default of UTF-8 applies, while the header
    // claims Latin-1.
    server.serve("/latin1",
                 "<rss version=\"2.0\"><channel><title>" + title +
                     "</title><description>d</description></channel></rss>",
                 "text/xml; charset=iso-8859-1");
    RssReader reader;
    reader.add_feed_url(server.url("/latin1"));
    std::vector<ParsedFeed> records;
    const std::string output = stdout_of([&] { records = reader.get_feed(); });
    EXPECT_EQ(output, LINE_200);
    ASSERT_EQ(records.size(), 1u);
    // Compared byte for byte. Read as Latin-1, the two bytes C3 A9 would become two characters and
    // the title would grow longer.
    EXPECT_EQ(records[0].feed.title, title);
}

TEST_F(RssReaderTest, RetrieveFeedAccumulatesAndGetFeedStartsAfresh) {
    RssReader reader;
    reader.add_feed_url(server.url("/feed"));
    // Two calls on one address give two equal records: retrieve_feed neither clears the list nor
    // drops duplicates.
    const std::string output = stdout_of([&] {
        reader.retrieve_feed();
        reader.retrieve_feed();
    });
    EXPECT_EQ(output, LINE_200 + LINE_200);
    EXPECT_EQ(summaries(reader.feeds),
              (std::vector<std::string>{"First / about First", "First / about First"}));

    std::vector<ParsedFeed> records;
    stdout_of([&] { records = reader.get_feed(); });
    // The two records gathered before are gone, since get_feed empties the list before it fetches.
    EXPECT_EQ(summaries(records), std::vector<std::string>{"First / about First"});
}

TEST_F(RssReaderTest, ListReturnedByGetFeedIsUnaffectedByLaterCalls) {
    RssReader reader;
    reader.add_feed_url(server.url("/feed"));
    std::vector<ParsedFeed> first;
    std::vector<ParsedFeed> second;
    // The calls fetch one, two and two addresses, which makes the five status lines expected
    // below.
    const std::string output = stdout_of([&] {
        first = reader.get_feed();
        reader.add_feed_url(server.url("/second"));
        second = reader.get_feed();
        reader.retrieve_feed();
    });
    EXPECT_EQ(output, LINE_200 + LINE_200 + LINE_200 + LINE_200 + LINE_200);
    // Still one record after two further calls, so the caller holds its own list and not a view of
    // the reader's.
    EXPECT_EQ(summaries(first), std::vector<std::string>{"First / about First"});
    EXPECT_EQ(summaries(second),
              (std::vector<std::string>{"First / about First", "Second / about Second"}));
    // The second get_feed left two records and retrieve_feed appended two more for the same
    // addresses.
    EXPECT_EQ(reader.feeds.size(), 4u);
}

// Relative links count from the address the document was finally fetched
// from, after redirects.
TEST_F(RssReaderTest, RelativeLinksResolveAgainstTheFinalAddress) {
    server.serve("/news/feed.xml",
                 "<rss version=\"2.0\"><channel><title>R</title><image><url>logo.png</url></image>"
                 "<item><title>One</title><link>/articles/1.html</link>"
                 "<enclosure url=\"red.png\" type=\"image/png\"/></item></channel></rss>");
    // The old address lies at the root and the new one under /news/, so the base in use is
    // visible: "logo.png" would become "/logo.png" from the first and "/news/logo.png" from the
    // second.
    server.http.Get("/old", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/news/feed.xml", 301);
    });
    RssReader reader;
    reader.add_feed_url(server.url("/old"));
    std::vector<ParsedFeed> records;
    stdout_of([&] { records = reader.get_feed(); });
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].entries.size(), 1u);
    const feeds::FeedEntry& entry = records[0].entries[0];
    // Starts with a slash, so it depends only on the host; the enclosure and the image below are
    // what tell the two bases apart.
    EXPECT_EQ(entry.link, server.url("/articles/1.html"));
    ASSERT_TRUE(entry.links.has_value());
    // The list holds the item's own link first and the enclosure second, hence index 1 below.
    ASSERT_EQ(entry.links->size(), 2u);
    EXPECT_EQ(entry.links->at(1).href, server.url("/news/red.png"));
    ASSERT_TRUE(records[0].feed.image.has_value());
    EXPECT_EQ(records[0].feed.image->href, server.url("/news/logo.png"));
}

}  // namespace
