// A wide-area network on loopback, for tests and benchmarks: a relay that
// stands for several hosts (127.0.0.x), delays every byte stream by a set
// one-way time, makes each new connection wait one round trip before its
// first bytes go out (the handshake), and counts connections per host. TLS
// is spoken end to end through it by servers with a certificate of TestCa,
// so that TLS handshakes pay the delays as they would on a real network.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/local_server.hpp"

namespace test_support {

class WanRelay {
  public:
    explicit WanRelay(std::chrono::milliseconds one_way);
    ~WanRelay();
    WanRelay(const WanRelay&) = delete;
    WanRelay& operator=(const WanRelay&) = delete;

    // Listens on `host` (an address 127.0.0.x) and relays every connection
    // to 127.0.0.1:`backend_port`. Returns the port it listens on.
    int add_host(const std::string& host, int backend_port);
    // "scheme://host:port/path" for a host added before.
    std::string url(const std::string& scheme, const std::string& host,
                    const std::string& path) const;
    // Connections accepted on `host` so far.
    std::size_t connections(const std::string& host) const;
    std::size_t connections() const;
    // Connections open now, on every host.
    std::size_t open_connections() const;

    // What passed through a host since it was added or last reset.
    struct Traffic {
        std::size_t connections = 0;
        std::chrono::steady_clock::time_point first_accepted{};
        std::chrono::steady_clock::time_point last_delivered{};  // to the client
    };
    Traffic traffic(const std::string& host) const;
    void reset_traffic();

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

// A certificate authority made at test time (openssl command line) and one
// server certificate it signed, valid for 127.0.0.1 to 127.0.0.9.
class TestCa {
  public:
    explicit TestCa(const std::filesystem::path& dir);
    std::filesystem::path ca_file;  // the authority, for SSL_CERT_FILE
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};

// An HTTP/1.1 or TLS server for the relay's tests: keeps connections open,
// serves many requests on each, and has threads for many connections.
std::unique_ptr<OwnServer> keep_alive_server(const TestCa* tls = nullptr);
// Starts a server made by keep_alive_server and returns once it has answered
// a request, so that its threads exist before a test's time-outs run.
void start_answering(OwnServer& server);

// Answers every request with 200 and an RSS document titled after the path,
// misbehaving as set: `Closes` ends the connection after each answer without
// saying so; `Http10` answers in HTTP/1.0 (so the connection ends with it).
class RawServer {
  public:
    enum class Mode { Closes, Http10 };
    explicit RawServer(Mode mode);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    int port() const { return port_; }
    std::size_t requests() const { return requests_; }

  private:
    Mode mode_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> requests_{0};
    std::thread thread_;
};

// The RSS document RawServer and the relay tests serve: one item.
std::string titled_feed(const std::string& title);

}  // namespace test_support
