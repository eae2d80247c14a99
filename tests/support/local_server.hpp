// Real HTTP servers on 127.0.0.1 for tests: never the internet.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// An httplib server on an ephemeral loopback port, running on its own thread.
// Register handlers on `http` before the first request; the server stops in
// the destructor.
class LocalServer {
  public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    std::string url(const std::string& path) const;
    int port() const { return port_; }

    // Serves `body` with status 200 and `content_type` at `path`.
    void serve(const std::string& path, std::string body,
               std::string content_type = "application/rss+xml");

    // Redirect routes: /hop/N answers with N + 1 redirects in all, the last to
    // `target` (each redirect carries a body, which must never be delivered);
    // /to-ftp and /to-file redirect to schemes other than http and https.
    void serve_redirects(const std::string& target);

    // Every request seen, as "METHOD path", in arrival order (thread-safe copy).
    std::vector<std::string> requests() const;
    // The User-Agent header of the last request.
    std::string last_user_agent() const;

    httplib::Server http;

  private:
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::string last_user_agent_;
};

// Accepts connections and never answers, until destroyed.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url(const std::string& path) const;
    // Connections accepted so far.
    std::size_t accepted() const { return accepted_count_; }

  private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> accepted_count_{0};
    std::thread thread_;
    std::vector<int> accepted_;
};

// An httplib server of the test's own making (TLS, a bigger thread pool) on
// an ephemeral loopback port: register handlers on `http`, then start().
class OwnServer {
  public:
    explicit OwnServer(std::unique_ptr<httplib::Server> server);
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void start();
    std::string url(const std::string& scheme, const std::string& path) const;
    int port() const { return port_; }

    std::unique_ptr<httplib::Server> http;

  private:
    int port_ = 0;
    std::thread thread_;
};

// A loopback port on which nothing listens (connection refused).
int closed_port();

}  // namespace test_support
