// The refresh and the pictures over a simulated wide-area network with TLS:
// connections are kept, and the window shows what it shows on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/app_fixture.hpp"
#include "tests/imaging/encode.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/stderr_capture.hpp"
#include "tests/support/wan_relay.hpp"

namespace {

using namespace std::chrono_literals;
using app_test::AppTest;
using test_support::enclosure;
using test_support::keep_alive_server;
using test_support::OwnServer;
using test_support::start_answering;
using test_support::TestCa;
using test_support::WanRelay;

// A 40 by 30 picture in one flat colour; the tests only care whether it arrives and is drawn.
std::string small_png() {
    return imaging_test::encode_png(
        imaging_test::flat(40, 30, imaging_test::Layout::rgb, {0, 128, 255}));
}

// Each test gets its own certificate authority, and SSL_CERT_FILE makes it the trusted one for the
// whole process while the test runs.
class PicturesOverTheNetwork : public AppTest {
  protected:
    // The base class goes first because the authority is created in its directory.
    void SetUp() override {
        AppTest::SetUp();
        ca = std::make_unique<TestCa>(dir);
        ::setenv("SSL_CERT_FILE", ca->ca_file.c_str(), 1);
    }
    // The variable is process-wide, so leaving it set would leak into later tests. Unsetting it
    // twice is harmless, which matters for a test that has already removed it.
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("SSL_CERT_FILE");
    }

    // The label texts of every card, top to bottom.
    std::vector<std::string> column() const {
        std::vector<std::string> texts;
        // Only direct children are looked at, and the class check leaves out the picture box.
        for (const auto& card : view->news_frames) {
            for (const auto& child : children(card)) {
                if (tk::call({"winfo", "class", child.path()}) == "Label")
                    texts.push_back(child.cget("-text"));
            }
        }
        return texts;
    }
    // Counts the cards whose first cell is a canvas holding at least one item. The class is tested
    // first, so the canvas command is never sent to another kind of widget.
    std::size_t drawn_boxes() const {
        std::size_t n = 0;
        for (const auto& card : view->news_frames) {
            const tk::Widget box = grid_cell(card, 0, 0);
            n += tk::call({"winfo", "class", box.path()}) == "Canvas" &&
                 !box({"find", "all"}).empty();
        }
        return n;
    }

    // The servers hold a bare pointer to it; they are locals of a test, so they are gone before
    // this member is.
    std::unique_ptr<TestCa> ca;
};

TEST_F(PicturesOverTheNetwork, KeptConnectionsShowTheSameWindow) {
    constexpr int FEEDS = 20, FEED_HOSTS = 5, PICTURE_HOSTS = 2, PICTURES = FEEDS * 5;
    WanRelay relay(50ms);  // a round trip of 100 ms
    const std::string png = small_png();
    std::vector<std::unique_ptr<OwnServer>> servers;
    std::vector<std::string> hosts;
    // Atomic because the feed handlers read it on server threads while the test changes it.
    std::atomic<bool> relayed{true};
    // Where a server is reached: through the relay, or directly on loopback.
    const auto at = [&](int host, const std::string& path) {
        return relayed ? relay.url("https", hosts[host], path) : servers[host]->url("https", path);
    };
    for (int i = 0; i < FEED_HOSTS + PICTURE_HOSTS; ++i) {
        servers.push_back(keep_alive_server(ca.get()));
        hosts.push_back("127.0.0." + std::to_string(i + 2));
        auto& http = *servers.back()->http;
        if (i < FEED_HOSTS) {
            http.Get(R"(/feed/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
                const std::string f = req.matches[1];
                std::string items;
                for (int e = 0; e < 5; ++e) {
                    // Numbers run on across feeds: feed 3, entry 2 is picture 17, and 17 % 2 = 1
                    // puts it on host 5 + 1 = 6. The address is built per request, so it follows
                    // the current route.
                    const int n = std::stoi(f) * 5 + e;
                    items += "<item><title>Story " + std::to_string(n) +
                             "</title><link>http://example.org/" + std::to_string(n) + "</link>" +
                             enclosure(at(FEED_HOSTS + n % PICTURE_HOSTS,
                                          "/img/" + std::to_string(n) + ".png")) +
                             "</item>";
                }
                res.set_content("<rss version=\"2.0\"><channel><title>Feed " + f +
                                    "</title><description>d</description>" + items +
                                    "</channel></rss>",
                                "application/rss+xml");
            });
        } else {
            http.Get(R"(/img/\d+\.png)", [&](const httplib::Request&, httplib::Response& res) {
                res.set_content(png, "image/png");
            });
        }
        start_answering(*servers.back());
        relay.add_host(hosts.back(), servers.back()->port());
    }
    // Feeds are dealt out in turn, so feed 7 is on host 2 and every feed host carries four.
    const auto list = [&] {
        std::string text;
        for (int f = 0; f < FEEDS; ++f)
            text += at(f % FEED_HOSTS, "/feed/" + std::to_string(f)) + "\n";
        return text;
    };

    struct Window {
        std::string out;
        std::vector<std::string> column;
        std::size_t drawn = 0;
    };
    // Runs one full refresh on the current route and returns what was shown. The list is written
    // anew each time because its addresses depend on the route.
    const auto show = [&] {
        write_feed_list(list());
        test_support::StderrCapture capture;
        testing::internal::CaptureStdout();
        make_view();
        // Braced initialisers run left to right, so stdout capture ends before the labels are
        // read; the drawn count has to wait for the pictures.
        Window window{testing::internal::GetCapturedStdout(), column()};
        // A fatal assertion cannot be used here, since the lambda returns a value.
        EXPECT_TRUE(wait_for([&] { return view->article_images.size() == PICTURES; }, 60))
            << view->article_images.size() << " of " << PICTURES;
        window.drawn = drawn_boxes();
        EXPECT_EQ(capture.text(), "");
        // Everything read from the view is taken before this; the next run then starts with a new
        // one.
        view.reset();
        return window;
    };

    const Window over_relay = show();
    // Once the pictures are in, no connection stays open for long.
    EXPECT_TRUE(wait_for([&] { return relay.open_connections() == 0; }, 5))
        << relay.open_connections() << " still open";
    std::size_t feed_connections = 0, picture_connections = 0;
    for (int i = 0; i < FEED_HOSTS + PICTURE_HOSTS; ++i)
        (i < FEED_HOSTS ? feed_connections : picture_connections) += relay.connections(hosts[i]);
    // Exactly one connection per feed host, although each serves four feeds.
    EXPECT_EQ(feed_connections, static_cast<std::size_t>(FEED_HOSTS));
    // At most one connection per worker and picture host.
    EXPECT_LE(picture_connections,
              static_cast<std::size_t>(app::NewsReaderApp::THUMBNAIL_WORKERS * PICTURE_HOSTS));
    EXPECT_GE(picture_connections, static_cast<std::size_t>(PICTURE_HOSTS));
    test_support::report("picture connections", std::to_string(picture_connections));

    // Switches both the feed list and the picture links inside the feeds.
    relayed = false;
    const Window direct = show();
    EXPECT_EQ(over_relay.out, direct.out);
    EXPECT_EQ(over_relay.column, direct.column);
    EXPECT_EQ(over_relay.drawn, static_cast<std::size_t>(PICTURES));
    EXPECT_EQ(direct.drawn, static_cast<std::size_t>(PICTURES));
    // Two labels per feed plus two for each of its five entries: 12 a feed, 240 in all.
    EXPECT_EQ(over_relay.column.size(), static_cast<std::size_t>(FEEDS * (2 + 5 * 2)));
}

// HTTPS pictures are checked against the authorities SSL_CERT_FILE names;
// without it the test's authority is unknown and the box stays grey.
TEST_F(PicturesOverTheNetwork, HttpsPicturesNeedATrustedAuthority) {
    auto pictures = keep_alive_server(ca.get());
    pictures->http->Get("/img/x.png",
                        [png = small_png()](const httplib::Request&, httplib::Response& res) {
                            res.set_content(png, "image/png");
                        });
    start_answering(*pictures);
    // The feed comes from the fixture's own server, so only the picture depends on the authority.
    server.serve("/feed",
                 app_test::rss("F", "d", 1, "", enclosure(pictures->url("https", "/img/x.png"))));
    write_feed_list(server.url("/feed"));

    // The trusted pass must come first, because the variable is not set again within the loop.
    for (const bool trusted : {true, false}) {
        if (!trusted)
            ::unsetenv("SSL_CERT_FILE");
        test_support::StderrCapture capture;
        make_quiet_view();
        if (trusted) {
            EXPECT_TRUE(wait_for([&] { return view->article_images.size() == 1; }));
            EXPECT_EQ(capture.text(), "");
        } else {
            // An empty picture list proves nothing at the start, so the error line is awaited as
            // the sign that the download has failed.
            EXPECT_TRUE(wait_for([&] { return capture.lines() == 1; }));
            EXPECT_TRUE(view->article_images.empty());
            EXPECT_NE(capture.text().find(pictures->url("https", "/img/x.png")), std::string::npos)
                << capture.text();
        }
        view.reset();
    }
}

}  // namespace
