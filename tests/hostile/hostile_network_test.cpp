// Servers that misbehave on the wire: slow, silent, redirecting, compressing,
// huge, untrusted, or failing in numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/hostile_fixture.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/hostile_bodies.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/stderr_capture.hpp"
#include "tests/support/utf8.hpp"

namespace {

using hostile_test::Hostile;
using hostile_test::occurrences;
using test_support::channel;
using test_support::compressed;
using test_support::first_code_points;
using test_support::item;
using test_support::MiB;
using test_support::OwnServer;
using test_support::peak_mib;
using test_support::Pieces;
using test_support::read_bytes;
using test_support::report;
using test_support::reset_peak;
using test_support::rss;
using test_support::stream;
using test_support::total_size;
using test_support::Wrapper;

// ---- slow and silent servers --------------------------------------------

TEST_F(Hostile, DrippingServerIsReadToTheEnd) {
    // The bytes "item 1" of the last title arrive one per second.
    const std::string body = rss("Drip", "slow", 2);
    // Adding 5 skips "Drip ", so drip_at is the offset of the "i" in "item 1"; the six bytes from
    // there on are the slow ones.
    const std::size_t drip_at = body.find("Drip item 1") + 5, drips = 6;
    server.http.Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
        // The library calls the provider again with a growing offset until body.size() bytes are
        // sent, so the offset alone tells which of three phases applies: head, drip or tail.
        res.set_content_provider(body.size(), "application/rss+xml",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // Sending from the start of the body is right here because
                                     // the head goes out in one write: the offset is 0 when this
                                     // branch runs.
                                     if (offset < drip_at)
                                         return sink.write(body.data(), drip_at);
                                     if (offset >= drip_at + drips)
                                         return sink.write(body.data() + offset,
                                                           body.size() - offset);
                                     // Runs for the offsets drip_at to drip_at + 5, which makes
                                     // six pauses of one second.
                                     std::this_thread::sleep_for(std::chrono::seconds(1));
                                     return sink.write(body.data() + offset, 1);
                                 });
    });
    list_feeds({server.url("/drip"), good_feed()});
    const auto [out, seconds] = refresh();

    // Six pauses take about 6 seconds, so a shorter run would mean that the reader left before the
    // last byte. The half second is slack.
    EXPECT_GE(seconds, 5.5);
    EXPECT_EQ(status_lines(out), 2u) << out;
    EXPECT_EQ(column(), (std::vector<std::string>{"Drip", "-", "-", "Good", "-"}));
    // Card 2 is the second item of the slow feed. Its title is whole only if the six late bytes
    // were read.
    EXPECT_EQ(grid_cell(view->news_frames.at(2), 0, 1).cget("-text"), "Drip item 1");
    report("drip_seconds", std::to_string(seconds));
}

// The window of 2.5 to 8 seconds shows both that the reader waits for a while and that it moves on
// to the good feed afterwards.
TEST_F(Hostile, SilentServerIsGivenUpAfterAboutThreeSeconds) {
    test_support::SilentServer silent;
    list_feeds({silent.url("/feed"), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 8.0);
    // The single status line belongs to the good feed; a server that never answers has no status
    // to print.
    EXPECT_EQ(status_lines(out), 1u) << out;
    EXPECT_EQ(column(), good_column());
    report("silent_seconds", std::to_string(seconds));
}

// ---- redirects ------------------------------------------------------------

TEST_F(Hostile, RedirectsAreFollowedThirtyTimesAndOnlyToTheWeb) {
    // /chain/n redirects to /chain/n-1; /chain/0 is the feed.
    server.http.Get(R"(/chain/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        // Ends the chain: /chain/30 needs 30 redirects to get here, which makes 31 requests with
        // the first one.
        if (n == 0)
            return res.set_content(rss("Chain", "end", 1), "application/rss+xml");
        res.set_redirect(server.url("/chain/" + std::to_string(n - 1)));
    });
    server.http.Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/loop"));
    });
    server.http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    // The first 12 bytes serve as a fingerprint to look for in everything the reader puts out.
    const std::string passwd_head = read_bytes("/etc/passwd").substr(0, 12);
    // An empty text is found at position 0 of any string, which would make the searches below
    // meaningless.
    ASSERT_FALSE(passwd_head.empty());
    const std::string good = good_feed();

    struct Case {
        const char* name;
        std::string start;
        bool shows;
        std::string last_request;  // how far the client went
        std::size_t requests;
    };
    // The limit counts redirects, not requests. From /chain/31, the 31 requests end at /chain/1,
    // whose redirect to /chain/0 is the 31st and is not followed. The loop stops after the same 31
    // requests, and the file target after one.
    const Case cases[] = {
        {"30 redirects", "/chain/30", true, "GET /chain/0", 31},
        {"31 redirects", "/chain/31", false, "GET /chain/1", 31},
        {"a loop", "/loop", false, "GET /loop", 31},
        {"to a local file", "/to-file", false, "GET /to-file", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_feeds({server.url(c.start), good});
        // The server's request log runs on through all cases, so its length before the refresh
        // marks where this case begins.
        const std::size_t before = server.requests().size();
        test_support::StderrCapture err;
        const auto [out, seconds] = refresh();

        auto seen = server.requests();
        seen.erase(seen.begin(), seen.begin() + static_cast<long>(before));
        // The good feed is second in the list, so its request must come last. Taking it off leaves
        // the requests made for the case itself.
        ASSERT_EQ(seen.back(), "GET /good");
        seen.pop_back();
        EXPECT_EQ(seen.size(), c.requests);
        EXPECT_EQ(seen.back(), c.last_request);
        // A chain that is given up prints no 200 line, which leaves the one of the good feed.
        EXPECT_EQ(status_lines(out), c.shows ? 2u : 1u) << out;
        auto expected = good_column();
        if (c.shows)
            expected.insert(expected.begin(), {"Chain", "-"});
        EXPECT_EQ(column(), expected);
        // The file's text is looked for in all three outputs: standard output, standard error and
        // the labels.
        EXPECT_EQ(out.find(passwd_head), std::string::npos);
        EXPECT_EQ(err.text().find(passwd_head), std::string::npos);
        for (const auto& text : label_texts())
            EXPECT_EQ(text.find(passwd_head), std::string::npos);
        // list_feeds replaces the remembered list in each turn, so TearDown could compare just the
        // last one.
        expect_list_kept();
    }
}

// ---- bodies too big, compressed or not ------------------------------------

TEST_F(Hostile, GzipBombFeedIsLeftOutWithBoundedMemory) {
    // 1 GiB of text inflated from about 1 MiB on the wire.
    const Pieces bomb =
        compressed(Wrapper::gzip,
                   "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bomb</title>"
                   "<description>",
                   std::string(MiB, 'A'), 1024);
    server.http.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        // Declares the body as compressed, so that the client is the one to inflate it.
        res.set_header("Content-Encoding", "gzip");
        stream(res, bomb, "application/rss+xml");
    });
    list_feeds({server.url("/bomb"), good_feed()});
    // Called once the bomb is built, so that making it does not count towards the reader's peak.
    reset_peak();
    const long before = peak_mib();
    const auto [out, seconds] = refresh();
    const long peak = peak_mib();

    EXPECT_EQ(status_lines(out), 1u) << out;
    EXPECT_EQ(column(), good_column());
    // The inflated filler alone is 1024 × 1 MiB, so a peak below 1024 MiB shows that the text was
    // never held whole.
    EXPECT_LT(peak, 1024);
    report("gzip_bomb_feed_wire_bytes", std::to_string(total_size(bomb)));
    report("gzip_bomb_feed_peak_mib",
           std::to_string(peak) + " (before " + std::to_string(before) + ")");
    report("gzip_bomb_feed_seconds", std::to_string(seconds));
}

TEST_F(Hostile, TwoHundredMebibyteFeedIsReadWholeAndShown) {
    std::string filler;
    // Whole sentences are added until 1 MiB is reached, so the 200 copies join without a broken
    // word.
    while (filler.size() < MiB)
        filler += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    const Pieces body = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss "
         "version=\"2.0\"><channel><title>Huge</title>"
         "<description>big</description><item><title>Huge item "
         "0</title><link>http://example.org/0</link>"
         "<description>"},
        {filler, 200},
        {"</description></item>" + item("Huge item 1", "small") + "</channel></rss>"},
    };
    server.http.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
        stream(res, body, "application/rss+xml");
    });
    list_feeds({server.url("/huge"), good_feed()});
    reset_peak();
    const long before = peak_mib();
    const auto [out, seconds] = refresh();
    const long peak = peak_mib();

    EXPECT_EQ(status_lines(out), 2u) << out;
    ASSERT_EQ(column(), (std::vector<std::string>{"Huge", "-", "-", "Good", "-"}));
    // The last item comes after the 200 MiB: the body was read whole.
    EXPECT_EQ(grid_cell(view->news_frames[2], 0, 1).cget("-text"), "Huge item 1");
    // The summary label shows the first 348 code points and three dots. The item has no author,
    // hence "N/A".
    EXPECT_EQ(grid_cell(view->news_frames[1], 1, 1).cget("-text"),
              first_code_points(filler, 348) + "...\n\nAuthor: N/A");
    report("feed_200mib_body_bytes", std::to_string(total_size(body)));
    report("feed_200mib_peak_mib",
           std::to_string(peak) + " (before " + std::to_string(before) + ")");
    report("feed_200mib_seconds", std::to_string(seconds));
}

// ---- untrusted certificate ----------------------------------------------

TEST_F(Hostile, SelfSignedCertificateIsRefused) {
    const auto key = dir / "key.pem", cert = dir / "cert.pem";
    // With -nodes the key is written without a passphrase, so the server can load it unattended.
    // The subject carries the same address as the feed's URL.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    OwnServer tls(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    ASSERT_TRUE(tls.http->is_valid());
    // Atomic because the handler runs on a server thread while the test thread reads the count.
    std::atomic<int> served{0};
    tls.http->Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(rss("Untrusted", "d", 1), "application/rss+xml");
    });
    tls.start();
    list_feeds({tls.url("https", "/feed"), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_EQ(served, 0);  // the handshake failed before any request
    // Searches for the text without a status number, so an error status printed for the refused
    // feed would be counted too.
    EXPECT_EQ(occurrences(out, "STATUS RESPONSE"), 1u) << out;
    EXPECT_EQ(column(), good_column());
    // The server itself works: only the certificate is refused.
    httplib::SSLClient client("127.0.0.1", tls.port());
    // Switches verification off for this client alone, to show that the handler can be reached
    // when the certificate is accepted.
    client.enable_server_certificate_verification(false);
    const auto res = client.Get("/feed");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}
// ---- many feeds, half of them failing -------------------------------------

TEST_F(Hostile, FiveHundredFeedsHalfFailing) {
    auto pool = std::make_unique<httplib::Server>();
    // The factory hands over a raw pointer that the library takes charge of. It is set before
    // start(), since the queue is made when listening begins.
    pool->new_task_queue = [] { return new httplib::ThreadPool(16); };
    OwnServer own(std::move(pool));
    own.http->Get(R"(/good/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(rss("Feed" + req.matches[1].str(), "d", 2), "application/rss+xml");
    });
    own.http->Get(R"(/page/(\d+))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>Not a feed</p></body></html>", "text/html");
    });
    own.start();
    const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::closed_port());

    // Even lines are good feeds; odd ones fail in turn: 404, refused, a web page.
    std::vector<std::string> urls, expected;
    // Odd i give i / 2 from 0 to 249, and the remainder by 3 picks the failure: 84 missing, 83
    // refused and 83 pages.
    std::size_t missing = 0, pages = 0;
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            urls.push_back(own.url("http", "/good/" + n));
            expected.insert(expected.end(), {"Feed" + n, "-", "-"});
        } else if (i / 2 % 3 == 0) {
            // No handler is registered for /missing, so the server answers 404 by itself.
            urls.push_back(own.url("http", "/missing/" + n));
            ++missing;
        } else if (i / 2 % 3 == 1) {
            urls.push_back(refused + "/feed/" + n);
        } else {
            urls.push_back(own.url("http", "/page/" + n));
            expected.push_back("");  // a 200 body that holds no feed: an empty header card
            ++pages;
        }
    }
    list_feeds(urls);
    reset_peak();
    const long before = peak_mib();
    const auto [out, seconds] = refresh();
    const long peak = peak_mib();

    EXPECT_EQ(column(), expected);
    // 250 good feeds and 83 web pages make 333 lines with status 200.
    EXPECT_EQ(status_lines(out, 200), 250 + pages);
    // A 404 is printed as a status but gives no card, so these feeds are absent from expected.
    EXPECT_EQ(status_lines(out, 404), missing);
    EXPECT_LT(seconds, 120.0);
    report("feeds_500_seconds", std::to_string(seconds));
    report("feeds_500_peak_mib", std::to_string(peak) + " (before " + std::to_string(before) + ")");
}
}  // namespace
