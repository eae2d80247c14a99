/*
 * Runs loopback servers on background threads, on ports the system picks. LocalServer is ready
 * once constructed and logs requests under a mutex, because httplib's workers write the log while
 * the test reads it. OwnServer splits construction from start(), so the caller can configure the
 * server in between. SilentServer works on raw sockets and holds its connections open without
 * replying. The destructors stop and join a running thread before the state it uses goes away.
 */
#include "tests/support/local_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test_support {

LocalServer::LocalServer() {
    // Runs ahead of routing, so requests that match no route are logged too; Unhandled lets normal
    // routing go on.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path);
        last_user_agent_ = req.get_header_value("User-Agent");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("LocalServer: cannot bind");
    thread_ = std::thread([this] { http.listen_after_bind(); });
    // httplib 0.11 has no wait_until_ready(); stop() before the loop runs would hang.
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // httplib says it runs before its worker threads exist. One answered
    // request means they do, so that tests counting threads start from a
    // settled number.
    httplib::Client(url("")).Get("/");
    // The warm-up request was logged before it was answered, so clearing here leaves the log empty
    // for the test.
    std::lock_guard lock(mutex_);
    requests_.clear();
    last_user_agent_.clear();
}

LocalServer::~LocalServer() {
    http.stop();
    thread_.join();
}

std::string LocalServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalServer::serve(const std::string& path, std::string body, std::string content_type) {
    http.Get(path, [body = std::move(body), content_type = std::move(content_type)](
                       const httplib::Request&, httplib::Response& res) {
        res.set_content(body, content_type);
    });
}

void LocalServer::serve_redirects(const std::string& target) {
    // For example, /hop/2 leads to /hop/1, then /hop/0, then target: three redirects.
    http.Get(R"(/hop/(\d+))", [target](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        res.set_redirect(left == 0 ? target : "/hop/" + std::to_string(left - 1));
        res.set_content("moving on", "text/plain");
    });
    // The target follows the port directly, so it has to begin with a slash.
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(port_) + target;
    http.Get("/to-ftp",
             [ftp](const httplib::Request&, httplib::Response& res) { res.set_redirect(ftp); });
    http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
}

std::vector<std::string> LocalServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string LocalServer::last_user_agent() const {
    std::lock_guard lock(mutex_);
    return last_user_agent_;
}

OwnServer::OwnServer(std::unique_ptr<httplib::Server> server) : http(std::move(server)) {}

OwnServer::~OwnServer() {
    // If start() was not called or could not bind, there is no thread to stop or join.
    if (thread_.joinable()) {
        http->stop();
        thread_.join();
    }
}

// Call it once, after the handlers are registered: assigning to a thread_ that is still joinable
// ends the process. No warm-up request is sent, so worker threads may still be starting on return.
void OwnServer::start() {
    port_ = http->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("OwnServer: cannot bind");
    thread_ = std::thread([this] { http->listen_after_bind(); });
    while (!http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string OwnServer::url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

namespace {

// Returns a bound socket that the caller must close, and stores its port in `port`.
int bind_loopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname() below reads back which.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

SilentServer::SilentServer() {
    listen_fd_ = bind_loopback(port_);
    ::listen(listen_fd_, 64);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 50 ms timeout lets the loop notice stop_ soon even when nobody connects; a
            // blocking accept() would hold up the destructor.
            if (::poll(&p, 1, 50) > 0) {
                int c = ::accept(listen_fd_, nullptr, nullptr);
                if (c >= 0) {
                    // Keeping the descriptor open is what makes the client wait, as closing it
                    // would end the connection. The list needs no lock, since the destructor
                    // touches it after the join; the count is atomic because tests read it
                    // meanwhile.
                    accepted_.push_back(c);
                    ++accepted_count_;
                }
            }
        }
    });
}

SilentServer::~SilentServer() {
    // The thread must be joined before the sockets are closed, or it could poll a descriptor that
    // is already gone.
    stop_ = true;
    thread_.join();
    for (int c : accepted_)
        ::close(c);
    ::close(listen_fd_);
}

std::string SilentServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The number is not reserved after the return, so use it promptly.
int closed_port() {
    int port = 0;
    int fd = bind_loopback(port);
    ::close(fd);  // bound once, now free: nothing listens there
    return port;
}

}  // namespace test_support
