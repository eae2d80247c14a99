// The fetch keeps its connections, DNS answers and TLS sessions from one
// address to the next, over a simulated wide-area network, and every feed
// still comes out as it would alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "feeds/rss_reader.hpp"
#include "net/http_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wan_relay.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::keep_alive_server;
using test_support::OwnServer;
using test_support::RawServer;
using test_support::start_answering;
using test_support::TestCa;
using test_support::titled_feed;
using test_support::WanRelay;

// What a fetch shows: its status lines, then the title of every record.
struct Outcome {
    std::string out;
    std::vector<std::string> titles;
    // Compares the printed status lines and the titles together, so one EXPECT_EQ on two outcomes
    // fails if either differs.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print both outcomes
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
    os << outcome.out << "titles:";
    for (const auto& title : outcome.titles)
        os << " " << title;
    return os;
}

// Builds a new reader for each call, so the connection counts in the tests below belong to a
// single list of addresses. The printed text is captured around get_feed alone, then paired with
// the titles in the order the records came back.
Outcome fetch(const std::vector<std::string>& urls) {
    feeds::RssReader reader;
    for (const auto& url : urls)
        reader.add_feed_url(url);
    testing::internal::CaptureStdout();
    const auto records = reader.get_feed();
    Outcome outcome{testing::internal::GetCapturedStdout(), {}};
    for (const auto& record : records)
        outcome.titles.push_back(record.feed.title);
    return outcome;
}

// Every path answers with a feed titled after it; the server counts requests.
void serve_titled_feeds(OwnServer& server) {
    // The title is the whole path, so a request for "/feed/3" gives a feed titled "/feed/3". That
    // lets a test tell from the titles alone which addresses were answered, and in what order.
    server.http->Get(R"(/feed/.*)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(titled_feed(req.path), "application/rss+xml");
    });
}

// The CA file for the duration of a test.
class TrustedCa {
  public:
    // The last argument of 1 replaces a value that is already set. The object has to exist before
    // the fetch that needs the CA.
    explicit TrustedCa(const std::filesystem::path& file) {
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    // Removes the variable, so tests that run later in this process do not inherit a CA file from
    // this one.
    ~TrustedCa() { ::unsetenv("SSL_CERT_FILE"); }
    // A copy's destructor would unset the variable while the first object still relies on it.
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;
};

class FeedConnections : public testing::Test {
  protected:
    // GoogleTest runs this once, before the first test of the suite, so the HTTP library is
    // initialised before any client is built.
    static void SetUpTestSuite() { net::http_global_init(); }
    test_support::TempDir dir;
};

// Twenty addresses are spread over five hosts, four each. One connection per host means the last
// three requests to it reused the first one's connection.
TEST_F(FeedConnections, TwentyFeedsOnFiveTlsHostsOpenFiveConnections) {
    const TestCa ca(dir.path());
    const TrustedCa trusted(ca.ca_file);
    WanRelay relay(50ms);
    std::vector<std::unique_ptr<OwnServer>> servers;
    std::vector<std::string> hosts;
    for (int i = 0; i < 5; ++i) {
        servers.push_back(keep_alive_server(&ca));
        serve_titled_feeds(*servers.back());
        start_answering(*servers.back());
        hosts.push_back("127.0.0." + std::to_string(i + 2));
        relay.add_host(hosts.back(), servers.back()->port());
    }
    // The hosts take turns, so every connection waits while the others serve.
    std::vector<std::string> over_relay, direct;
    for (int i = 0; i < 20; ++i) {
        const std::string path = "/feed/" + std::to_string(i);
        // With i = 7 the host index is 2, so the address is path "/feed/7" on 127.0.0.4. The next
        // request to that host is i = 12, after four other hosts have been asked.
        over_relay.push_back(relay.url("https", hosts[i % 5], path));
        // The same path on the same server, without the relay between them, so the titles must
        // match those of the relayed list.
        direct.push_back(servers[i % 5]->url("https", path));
    }

    const Outcome relayed = fetch(over_relay);
    // The total rules out connections to some other host; the loop below rules out one host having
    // two while another has none.
    EXPECT_EQ(relay.connections(), 5u);
    for (const auto& host : hosts)
        EXPECT_EQ(relay.connections(host), 1u) << host;
    // The direct fetch is the yardstick: the relay and the reuse may change timing but not output
    // or order.
    EXPECT_EQ(relayed, fetch(direct));
    // Two empty outcomes would also be equal, so the number of titles is checked as well.
    EXPECT_EQ(relayed.titles.size(), 20u);
}

TEST_F(FeedConnections, EveryFeedComesOutAsAlone) {
    WanRelay relay(5ms);
    auto good = keep_alive_server();
    auto other = keep_alive_server();
    auto idle = keep_alive_server();
    // The list holds plain pointers because unique_ptr cannot be copied into an initializer list.
    // Ownership stays with the three variables above.
    for (auto* server : {good.get(), other.get(), idle.get()})
        serve_titled_feeds(*server);
    // Drops a connection that has been idle for a second.
    idle->http->set_keep_alive_timeout(1);
    good->http->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such feed", "text/plain");
    });
    // Sleeps past the client's time-out, so this address yields neither a status line nor a
    // record.
    good->http->Get("/stall", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(4s);
        res.set_content(titled_feed("late"), "application/rss+xml");
    });
    // The target is built when the request arrives, by which time the relay knows 127.0.0.3. The
    // relay is captured by reference and declared before the servers, so it is destroyed after
    // them.
    good->http->Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(relay.url("http", "127.0.0.3", "/feed/moved"));
    });
    for (auto* server : {good.get(), other.get(), idle.get()})
        start_answering(*server);
    const RawServer closes(RawServer::Mode::Closes);
    const RawServer old(RawServer::Mode::Http10);
    relay.add_host("127.0.0.2", good->port());
    relay.add_host("127.0.0.3", other->port());
    relay.add_host("127.0.0.4", idle->port());
    relay.add_host("127.0.0.5", closes.port());
    relay.add_host("127.0.0.6", old.port());
    const auto at = [&](const std::string& host, const std::string& path) {
        return relay.url("http", host, path);
    };

    const std::string OK = "'STATUS RESPONSE: <Response [200]>'\n";
    // Each row is one fetch. A redirected address gives a single status line, that of the final
    // answer, while a timed-out one gives none: the last row has five addresses but four lines and
    // four titles.
    const struct {
        const char* name;
        std::vector<std::string> urls;
        Outcome expected;
        std::size_t connections;  // on the host of the first address
    } cases[] = {
        {"closes after every answer without saying so",
         {at("127.0.0.5", "/feed/a"), at("127.0.0.5", "/feed/b"), at("127.0.0.5", "/feed/c")},
         {OK + OK + OK, {"/feed/a", "/feed/b", "/feed/c"}},
         3},
        {"answers in HTTP/1.0",
         {at("127.0.0.6", "/feed/a"), at("127.0.0.6", "/feed/b")},
         {OK + OK, {"/feed/a", "/feed/b"}},
         2},
        {"redirect to another host",
         {at("127.0.0.2", "/feed/a"), at("127.0.0.2", "/redirect"), at("127.0.0.2", "/feed/b")},
         {OK + OK + OK, {"/feed/a", "/feed/moved", "/feed/b"}},
         1},
        {"404 between two good feeds",
         {at("127.0.0.2", "/feed/a"), at("127.0.0.2", "/missing"), at("127.0.0.2", "/feed/b")},
         {OK + "'STATUS RESPONSE: <Response [404]>'\n" + OK, {"/feed/a", "/feed/b"}},
         2},  // the 404's body is left unread: its connection cannot serve again
        // The time-out leaves the idle host's connection unused for three
        // seconds: that host has dropped it by then.
        {"time-out between two good feeds; idle connection dropped",
         {at("127.0.0.4", "/feed/a"), at("127.0.0.2", "/feed/a"), at("127.0.0.2", "/stall"),
          at("127.0.0.2", "/feed/b"), at("127.0.0.4", "/feed/b")},
         {OK + OK + OK + OK, {"/feed/a", "/feed/a", "/feed/b", "/feed/b"}},
         2},
    };
    for (const auto& c : cases) {
        const std::string host = c.urls.front().substr(7, 9);
        const std::size_t before = relay.connections(host);
        EXPECT_EQ(fetch(c.urls), c.expected) << c.name;
        EXPECT_EQ(relay.connections(host) - before, c.connections) << c.name;
    }
    // One GET per address, also where a connection had to be replaced.
    EXPECT_EQ(closes.requests(), 3u);
    EXPECT_EQ(old.requests(), 2u);
}

TEST_F(FeedConnections, NothingButTheConnectionCarriesOver) {
    auto server = keep_alive_server();
    std::vector<std::string> seen;
    server->http->Get("/login", [](const httplib::Request&, httplib::Response& res) {
        // The path "/" covers "/feed/echo" too, so a cookie store shared between the addresses
        // would send this cookie there.
        res.set_header("Set-Cookie", "session=1; Path=/");
        res.set_redirect("/feed/in");
    });
    // Registered before the general "/feed/.*" route because httplib takes the first pattern that
    // matches; the other order would leave this handler uncalled.
    server->http->Get("/feed/echo", [&](const httplib::Request& req, httplib::Response& res) {
        // get_header_value gives an empty string for an absent header. If the handler never ran,
        // the list would have no elements and would not equal the three empty strings expected
        // below.
        seen = {req.get_header_value("Cookie"), req.get_header_value("Referer"),
                req.get_header_value("Authorization")};
        res.set_content(titled_feed(req.path), "application/rss+xml");
    });
    serve_titled_feeds(*server);
    start_answering(*server);
    const std::string user_url = server->url("http", "/login");
    const std::string with_user = "http://user:secret@" + user_url.substr(7);

    EXPECT_EQ(fetch({with_user, server->url("http", "/feed/echo")}).titles,
              (std::vector<std::string>{"/feed/in", "/feed/echo"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"", "", ""}));
}

TEST_F(FeedConnections, AnAbandonedTransferLeavesTheClientUsable) {
    auto server = keep_alive_server();
    serve_titled_feeds(*server);
    // The provider sends one byte every 200 ms and never marks the body as done, so this answer
    // does not end by itself.
    server->http->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(200ms);
            return sink.write("x", 1);
        });
    });
    start_answering(*server);
    net::HttpClient client;
    // Written by the setter thread while the client reads it during the transfer, hence atomic.
    std::atomic<bool> abandon{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(500ms);
        abandon = true;
    });
    EXPECT_TRUE(client.get_if_ok(server->url("http", "/slow"), 1 << 20, &abandon).abandoned);
    // Joined before the thread object goes out of scope, since destroying a joinable std::thread
    // terminates the program. It also ends the thread's use of the flag.
    setter.join();
    // The same client is used again, this time without a flag; the full body shows that nothing of
    // the abandoned answer is mixed into it.
    const net::Response next = client.get_if_ok(server->url("http", "/feed/next"), 1 << 20);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, titled_feed("/feed/next"));
}

TEST_F(FeedConnections, HttpsTrustsTheAuthoritiesNamedInTheEnvironment) {
    const TestCa ca(dir.path());
    const auto certs = dir.path() / "certs";
    std::filesystem::create_directory(certs);
    std::filesystem::copy_file(ca.ca_file, certs / "test-ca.pem");
    // OpenSSL looks certificates up in a directory by names derived from a hash of the subject.
    // Without the links that rehash creates, test-ca.pem would not be found there.
    ASSERT_EQ(std::system(("openssl rehash '" + certs.string() + "' >/dev/null 2>&1").c_str()), 0);
    auto server = keep_alive_server(&ca);
    serve_titled_feeds(*server);
    start_answering(*server);
    const std::string url = server->url("https", "/feed/secure");

    const struct {
        const char* variable;
        std::string value;
        Outcome expected;
    } cases[] = {
        {"SSL_CERT_FILE",
         ca.ca_file.string(),
         {"'STATUS RESPONSE: <Response [200]>'\n", {"/feed/secure"}}},
        {"SSL_CERT_DIR",
         certs.string(),
         {"'STATUS RESPONSE: <Response [200]>'\n", {"/feed/secure"}}},
        {"neither (the system's authorities)", "", {}},
    };
    for (const auto& c : cases) {
        // A row without a value sets no variable. Its expected outcome is empty: the test CA is
        // then unknown, the TLS handshake fails and no status line is printed.
        if (!c.value.empty())
            ::setenv(c.variable, c.value.c_str(), 1);
        EXPECT_EQ(fetch({url}), c.expected) << c.variable;
        ::unsetenv(c.variable);
    }
}

}  // namespace
