/*
 * Runs the HTTP client's two blocking GET calls against local servers and checks the status, body,
 * error text and timing they give. http_get returns the body whatever the final status;
 * http_get_if_ok takes a cap on the decoded body, leaves the body empty unless the final status is
 * 200, and can be abandoned through a flag. HTTP error statuses are ordinary results, while
 * refused addresses, failed or stalled transfers, broken gzip and oversized bodies arrive as
 * RequestError. Tests share the fixture's basic routes and add their own before sending requests.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "product/identity.hpp"
#include "tests/support/local_server.hpp"

namespace {

using net::http_get;
using net::http_get_if_ok;
using net::RequestError;
using net::Response;
using test_support::LocalServer;

const std::string FEED = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>";

// Compresses in a single deflate call: the output buffer is sized by deflateBound, so Z_FINISH can
// complete without a loop. The result is then cut to the bytes really written.
std::string gzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own format.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&stream, data.size()), '\0');
    // zlib declares its input pointer non-const by default, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Serves `wire` as an already gzip-encoded body; the content type is one the
// server would not compress again.
void serve_encoded(LocalServer& server, const std::string& path, std::string wire) {
    // The handler outlives this call, so it owns the bytes instead of referring to the caller's
    // string.
    server.http.Get(path,
                    [wire = std::move(wire)](const httplib::Request&, httplib::Response& res) {
                        res.set_header("Content-Encoding", "gzip");
                        res.set_content(wire, "application/octet-stream");
                    });
}

class HttpClient : public testing::Test {
  protected:
    // Runs once, before the first test and so before any of the client threads started below.
    static void SetUpTestSuite() { net::http_global_init(); }

    HttpClient() {
        server.serve("/feed", FEED);
        // /status/N answers N with a small body.
        server.http.Get(R"(/status/(\d+))",
                        [](const httplib::Request& req, httplib::Response& res) {
                            res.status = std::stoi(req.matches[1]);
                            // A 204 reply has no body by definition, so none is set.
                            if (res.status != 204)
                                res.set_content("body of " + req.matches[1].str(), "text/plain");
                        });
        server.serve_redirects("/feed");
        // The redirect carries a body of its own, so a test can tell it apart from the body of the
        // final reply.
        server.http.Get("/to-missing", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/status/404", 301);
            res.set_content("moved", "text/plain");
        });
    }

    // GoogleTest builds a new fixture for each test, so every test starts with a fresh server, and
    // checks on the request log see only that test's requests.
    LocalServer server;
};

TEST_F(HttpClient, GetReadsTheBodyWhateverTheStatus) {
    const struct {
        std::string path;
        long status;
        std::string body;
    } cases[] = {
        {"/feed", 200, FEED},
        {"/status/404", 404, "body of 404"},
        {"/status/500", 500, "body of 500"},
        {"/status/206", 206, "body of 206"},
        {"/status/204", 204, ""},
        {"/to-missing", 404, "body of 404"},  // the final status counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Response response = http_get(server.url(c.path));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST_F(HttpClient, SendsOurUserAgentAndTheAddressUnchanged) {
    server.http.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        // Echoes the raw request target, so decoding or re-encoding the %20 on the way would show
        // in the body.
        res.set_content(req.target, "text/plain");
    });
    const Response response = http_get(server.url("/echo?a=1&b=x%20y"));
    EXPECT_EQ(response.body, "/echo?a=1&b=x%20y");
    EXPECT_EQ(server.last_user_agent(),
              std::string(product::PRODUCT_TOKEN) + " " + std::string(product::HOME_PAGE));
}

TEST_F(HttpClient, DecodesGzipAndRejectsBrokenGzip) {
    serve_encoded(server, "/gzip", gzip(FEED));
    serve_encoded(server, "/broken", "this is not gzip at all, though it claims to be");

    EXPECT_EQ(http_get(server.url("/gzip")).body, FEED);
    // The cap equals the decoded length exactly, which must still be accepted.
    EXPECT_EQ(http_get_if_ok(server.url("/gzip"), FEED.size()).body, FEED);
    EXPECT_THROW(http_get(server.url("/broken")), RequestError);
    EXPECT_THROW(http_get_if_ok(server.url("/broken"), 1 << 20), RequestError);
}

TEST_F(HttpClient, FollowsThirtyRedirectsButNotThirtyOne) {
    // /hop/N takes N + 1 redirects to reach the feed: /hop/29 needs 30 and is the last to succeed,
    // /hop/30 needs 31.
    const Response response = http_get(server.url("/hop/29"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, FEED);

    const std::string url = server.url("/hop/30");
    try {
        http_get(url);
        FAIL() << "31 redirects were followed";
    } catch (const RequestError& error) {
        // The error names the address the caller asked for, not the hop at which the client
        // stopped.
        EXPECT_EQ(error.url(), url);
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(std::string(error.what()).rfind(url + ": ", 0), 0u) << error.what();
    }
    EXPECT_THROW(http_get_if_ok(url, 1 << 20), RequestError);
}

TEST_F(HttpClient, RefusesAddressesThatAreNotHttp) {
    // The port is the one the server listens on, so a wrongly accepted http guess would reach it
    // and show up in the request log checked at the end.
    const std::string port = std::to_string(server.port());
    const std::string cases[] = {
        "127.0.0.1:" + port + "/feed",  // no scheme: curl would guess one
        "localhost:" + port + "/feed",
        "ftp://127.0.0.1:" + port + "/feed",
        "file:///etc/hostname",
        "gopher://127.0.0.1:" + port + "/feed",
        "",
        server.url("/to-ftp"),
        server.url("/to-file"),
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        try {
            http_get(url);
            ADD_FAILURE() << "not refused";
        } catch (const RequestError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(url + ": ", 0), 0u) << message;
            // The prefix is the address plus two characters, colon and space, so at least one
            // character of explanation must follow. For the empty address the message needs three
            // characters or more.
            EXPECT_GT(message.size(), url.size() + 2);
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
        EXPECT_THROW(http_get_if_ok(url, 1 << 20), RequestError);
    }
    // Only the two redirecting addresses reached the server, once per call.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /to-ftp", "GET /to-ftp",
                                                           "GET /to-file", "GET /to-file"}));
}

TEST_F(HttpClient, UnreachablePortIsARequestError) {
    const std::string url = "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/";
    try {
        http_get(url);
        FAIL() << "connected to a closed port";
    } catch (const RequestError& error) {
        EXPECT_EQ(error.url(), url);
        EXPECT_NE(std::string(error.what()).find("connect"), std::string::npos) << error.what();
    }
}

// The time-out is a wait: 3 s since the last byte received, wherever it
// falls, and no limit on the whole transfer.
TEST_F(HttpClient, SilenceOfThreeSecondsAnywhereEndsTheTransfer) {
    using std::chrono::milliseconds;
    // One step of a reply: pause, then send `bytes` bytes of the body.
    struct Step {
        int pause_ms;
        std::size_t bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // after the headers
        bool read;
    };
    // The first case takes 10 s in all and still succeeds, because no gap reaches 3 s. The third
    // fails although data had already arrived, and the fourth because the wait for the first body
    // byte counts too.
    const Case cases[] = {
        {"one byte every 2.5 s for 10 s", {{2500, 1}, {2500, 1}, {2500, 1}, {2500, 1}}, true},
        {"ten bytes every 0.5 s", std::vector<Step>(10, Step{500, 1}), true},
        {"400 bytes, 5 s silence, the rest", {{0, 400}, {5000, 600}}, false},
        {"headers, then 3.5 s before the body", {{3500, 1000}}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<Step> steps = cases[i].steps;
        server.http.Get("/pauses/" + std::to_string(i), [steps](const httplib::Request&,
                                                                httplib::Response& res) {
            // The library calls the provider again and again until done() is called, and each call
            // plays one step. The counter lives in the lambda, which is made anew for each
            // request: with four steps, calls one to four send data and the fifth ends the reply.
            res.set_chunked_content_provider(
                "application/octet-stream",
                [steps, step = std::size_t{0}](size_t, httplib::DataSink& sink) mutable {
                    if (step == steps.size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(milliseconds(steps[step].pause_ms));
                    const std::string piece(steps[step++].bytes, 'x');
                    return sink.write(piece.data(), piece.size());
                });
        });
    }
    // The cases run side by side: each is mostly waiting.
    struct Outcome {
        bool read = false;
        std::size_t bytes = 0;
        std::string error;
        std::chrono::steady_clock::duration took{};
    };
    // One slot per client thread, sized before they start: each thread writes only its own
    // element, so no lock is needed, and the results are read only after the joins.
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        clients.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            // An exception leaving a thread's function would terminate the whole test program, so
            // the error is kept as text for the checks below.
            try {
                outcomes[i].bytes =
                    http_get_if_ok(server.url("/pauses/" + std::to_string(i)), 1 << 20).body.size();
                outcomes[i].read = true;
            } catch (const RequestError& error) {
                outcomes[i].error = error.what();
            }
            outcomes[i].took = std::chrono::steady_clock::now() - start;
        });
    }
    for (auto& client : clients)
        client.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome& outcome = outcomes[i];
        std::size_t total = 0;
        for (const Step& step : cases[i].steps)
            total += step.bytes;
        EXPECT_EQ(outcome.read, cases[i].read) << outcome.error;
        if (cases[i].read) {
            EXPECT_EQ(outcome.bytes, total);
        } else {
            EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << outcome.error;
            // Given up after the 3 s of silence, not at the end of a longer pause.
            EXPECT_GE(outcome.took, milliseconds(2900));
            EXPECT_LT(outcome.took, milliseconds(4500));
        }
    }
}

// Mostly the paths of the http_get test above, but here the bodies of 404, 500 and even 206 must
// come back empty: only 200 counts as OK.
TEST_F(HttpClient, GetIfOkReadsOnlyFinalOkBodies) {
    const struct {
        std::string path;
        long status;
        std::string body;
    } cases[] = {
        {"/feed", 200, FEED},     {"/hop/3", 200, FEED},    {"/status/404", 404, ""},
        {"/status/500", 500, ""}, {"/status/206", 206, ""}, {"/status/204", 204, ""},
        {"/to-missing", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Response response = http_get_if_ok(server.url(c.path), 1 << 20);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST_F(HttpClient, GetIfOkStopsBeforeALargeErrorBody) {
    constexpr std::size_t size = 256u << 20;  // far more than socket buffers hold
    struct Progress {
        std::atomic<std::size_t> sent{0};
        std::atomic<int> finished{0};  // 1: whole body sent, -1: cut short
    };
    // Shared with the server thread, which may outlive this test body.
    auto progress = std::make_shared<Progress>();
    server.http.Get("/big-404", [progress](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content_provider(
            size, "application/octet-stream",
            [progress, chunk = std::string(64 << 10, 'x')](size_t offset, size_t length,
                                                           httplib::DataSink& sink) {
                // The provider is called with a growing offset until all 256 MiB are sent, 64 KiB
                // at a time; min keeps the last piece within the length still due.
                const size_t n = std::min(length, chunk.size());
                // The write fails once the client has closed the connection. Returning false then
                // ends the reply, and the callback below records -1.
                if (!sink.write(chunk.data(), n))
                    return false;
                progress->sent = offset + n;
                return true;
            },
            [progress](bool success) { progress->finished = success ? 1 : -1; });
    });

    const Response response = http_get_if_ok(server.url("/big-404"), 1 << 20);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");

    // The client can return before the server notices the closed connection, so wait for the
    // server's verdict, at most 100 x 50 ms = 5 s.
    for (int i = 0; i < 100 && progress->finished == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(progress->finished, -1);
    // Some data may sit in socket buffers before the close is seen, so the bound is a generous 64
    // MiB, not zero.
    EXPECT_LT(progress->sent, size / 4);
}

TEST_F(HttpClient, GetIfOkBoundsTheDecodedBody) {
    const std::string body(1000, 'a');
    server.serve("/thousand", body, "application/octet-stream");
    // The compressed size lies far below the 1 MiB cap used for it and the decoded 16 MiB far
    // above, so only a limit counted on decoded bytes rejects it.
    serve_encoded(server, "/bomb", gzip(std::string(16u << 20, '\0')));  // ~16 KiB on the wire

    // The cap is inclusive: 1000 bytes pass with a cap of 1000 and fail with 999. A cap of 0 means
    // no bytes at all, not no limit.
    EXPECT_EQ(http_get_if_ok(server.url("/thousand"), 1000).body, body);
    const struct {
        std::string path;
        std::size_t max_body;
    } too_large[] = {{"/thousand", 999}, {"/thousand", 0}, {"/bomb", 1 << 20}};
    for (const auto& c : too_large) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.max_body));
        EXPECT_THROW(http_get_if_ok(server.url(c.path), c.max_body), RequestError);
    }
}

TEST_F(HttpClient, GetIfOkWorksFromManyThreadsAtOnce) {
    server.serve("/big", std::string(4096, 'b'), "application/octet-stream");
    constexpr int threads = 16;
    constexpr int rounds = 12;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    // Thread and round together pick the kind of request, so success, error status
                    // and oversized body overlap. In 12 rounds each thread makes four requests of
                    // each kind, 192 in total.
                    switch ((t + i) % 3) {
                        case 0: {
                            const Response r = http_get_if_ok(server.url("/feed"), 1 << 20);
                            if (r.status != 200 || r.body != FEED)
                                ++failures;
                            break;
                        }
                        case 1: {
                            const Response r = http_get_if_ok(server.url("/status/404"), 1 << 20);
                            if (r.status != 404 || !r.body.empty())
                                ++failures;
                            break;
                        }
                        default:
                            // 4096 bytes against a cap of 1024 must throw, so reaching the next
                            // line is itself a failure.
                            http_get_if_ok(server.url("/big"), 1024);
                            ++failures;  // should have thrown
                    }
                } catch (const RequestError&) {
                    // Only the oversized kind may throw; an error from either of the other two
                    // counts as a failure.
                    if ((t + i) % 3 != 2)
                        ++failures;
                }
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

// A transfer whose caller lets go ends at its next wait for data, silently,
// before the 3 s stall limit; a flag set before the start sends nothing.
TEST_F(HttpClient, GetIfOkGivesUpWhenTheCallerLetsGo) {
    std::atomic<bool> abandon{true};
    // The address is one that works, so the empty request log shows that the flag alone kept the
    // request from being sent.
    const Response skipped = http_get_if_ok(server.url("/feed"), 1 << 20, &abandon);
    EXPECT_TRUE(skipped.abandoned);
    EXPECT_TRUE(server.requests().empty());

    // With the flag passed but not set, the transfer must behave as it does without one.
    abandon = false;
    const Response whole = http_get_if_ok(server.url("/feed"), 1 << 20, &abandon);
    EXPECT_FALSE(whole.abandoned);
    EXPECT_EQ(whole.body, FEED);

    test_support::SilentServer silent;
    std::thread letting_go([&] {
        // The delay lets the transfer get under way, so that it is dropped while waiting and not
        // skipped at the start as above.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abandon = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const Response waited = http_get_if_ok(silent.url("/never"), 1 << 20, &abandon);
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread refers to the local flag, so it must end before the flag goes out of scope.
    letting_go.join();
    EXPECT_TRUE(waited.abandoned);
    // No reply was received, so there is no HTTP status to report and it stays 0.
    EXPECT_EQ(waited.status, 0);
    EXPECT_LT(took, std::chrono::milliseconds(2900));
}

}  // namespace
