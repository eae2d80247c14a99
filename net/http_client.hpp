// The program's one HTTP request form (libcurl). Requests carry the
// product's User-Agent (product/identity.hpp). An HttpClient keeps
// connections, DNS answers and TLS sessions from one request to the next and
// nothing else; it belongs to one thread at a time. Several clients on
// several threads may share DNS answers and TLS sessions (SharedCaches).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

// The HTTP client's family of failures: resolve, connect, TLS, time-out,
// too many redirects, bad or unsupported address, broken body.
class RequestError : public std::runtime_error {
  public:
    RequestError(std::string url, const std::string& reason);
    const std::string& url() const noexcept { return url_; }

  private:
    std::string url_;
};

struct Response {
    long status = 0;
    std::string body;  // after content decoding
    std::string url;   // the address finally answered, after redirects
    // The caller's flag was set: the transfer was given up, nothing was read.
    bool abandoned = false;
};

// Starts libcurl, once for the process and safely from any thread. Requests
// and SharedCaches call it first themselves; calling it sooner only moves
// its cost.
void http_global_init();

// DNS answers and TLS sessions, safe to share between clients on several
// threads. Must outlive every client that uses it.
class SharedCaches {
  public:
    SharedCaches();
    ~SharedCaches();
    SharedCaches(const SharedCaches&) = delete;
    SharedCaches& operator=(const SharedCaches&) = delete;

    struct State;

  private:
    friend class HttpClient;
    std::unique_ptr<State> state_;
};

class HttpClient {
  public:
    // At most `idle_connections` connections are kept open between requests.
    explicit HttpClient(SharedCaches* shared = nullptr, long idle_connections = 8);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET the address and read the whole body, whatever the status.
    Response get(const std::string& url);

    // Streamed GET: the body is read only when the final status is 200, and
    // never beyond max_body bytes (a larger body is a RequestError). Returns
    // the status and, for 200 only, the body. When `abandon` is given and
    // another thread sets it, the transfer is given up at its next wake (at
    // least every second while it waits) and the result is marked abandoned;
    // a flag already set makes no request at all.
    Response get_if_ok(const std::string& url, std::size_t max_body,
                       const std::atomic<bool>* abandon = nullptr);

    // Closes the connections kept open; DNS answers and TLS sessions stay.
    void close_connections();

    struct Handles;

  private:
    std::unique_ptr<Handles> handles_;
};

// One request on a client of its own: nothing is kept.
Response http_get(const std::string& url);
Response http_get_if_ok(const std::string& url, std::size_t max_body,
                        const std::atomic<bool>* abandon = nullptr);

}  // namespace net
