/*
 * Relays loopback TCP connections with a delay, and makes the certificates, servers and feed text
 * that go with it. One thread in `Loop::run` owns the relayed connections: it polls the listening
 * sockets and both ends of each connection, turns what it reads into chunks stamped with a due
 * time, and sends them once that time has come. Other threads reach it through the host list,
 * under `mutex`, and through a pipe whose byte ends the poll early. Hosts are only appended, so an
 * index keeps tying a connection to its counters.
 */
#include "tests/support/wan_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one side at a time, handed to the other side at `due`;
// an empty chunk stands for the end of the stream.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    // `write_due` goes by this flag, not by the empty bytes.
    bool end = false;
};

// One direction of a relayed connection.
struct Stream {
    // Each socket is `from` in one stream and `to` in the other, so closing both ends of one
    // stream closes the whole connection.
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    // Set when the end is read and queued; `write_done` follows only when the end has been passed
    // on, after the chunks before it.
    bool read_done = false;
    bool write_done = false;
    Clock::time_point last_data{};  // when bytes last went out
};

struct Connection {
    Clock::time_point opened;
    // Index into `Loop::hosts`, not a pointer: the vector may move its elements when a host is
    // added.
    std::size_t host = 0;
    Stream up;    // client to server
    Stream down;  // server to client
};

// Binds to port 0, so that the kernel picks a free port, and reads the choice back into `port`.
// The caller owns the returned descriptor.
int listen_on(const std::string& host, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("WanRelay: socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 128) != 0) {
        ::close(fd);
        throw std::runtime_error("WanRelay: cannot listen on " + host);
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

// Returns -1 on failure instead of throwing: it runs on the relay's thread, where an uncaught
// exception would end the process.
int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Non-blocking, so that one slow peer can't hold up the thread that serves them all; TCP_NODELAY
// keeps small writes from waiting on top of the relay's own delay.
void make_relay_socket(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

}  // namespace

struct WanRelay::Loop {
    struct Host {
        std::string address;
        int listen_fd = -1;
        int port = 0;
        int backend_port = 0;
        Traffic traffic;
        // Kept outside `Traffic`, so that `reset_traffic` doesn't lose count of connections that
        // are still open.
        std::size_t open = 0;
    };

    std::chrono::milliseconds one_way;
    // A pipe: the loop polls the first end, and a byte written to the second wakes it.
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;  // guards hosts
    std::vector<Host> hosts;
    // Touched by the loop's thread alone, hence not under the mutex.
    std::vector<std::unique_ptr<Connection>> connections;

    // Takes one waiting client and connects it to the backend. Runs without the mutex held by the
    // caller, since it takes the lock itself and the mutex is not recursive.
    void accept_on(std::size_t index, int listen_fd, int backend_port) {
        const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = connect_loopback(backend_port);
        {
            std::lock_guard lock(mutex);
            Traffic& traffic = hosts[index].traffic;
            // The first connection since the host was added or reset sets the time. A client whose
            // backend can't be reached is counted here too, but never in `open`.
            if (traffic.connections++ == 0)
                traffic.first_accepted = Clock::now();
        }
        if (server < 0) {
            ::close(client);
            return;
        }
        {
            std::lock_guard lock(mutex);
            ++hosts[index].open;
        }
        make_relay_socket(client);
        make_relay_socket(server);
        auto connection = std::make_unique<Connection>();
        connection->opened = Clock::now();
        connection->host = index;
        connection->up.from = connection->down.to = client;
        connection->up.to = connection->down.from = server;
        connections.push_back(std::move(connection));
    }

    // Reads what is there; bytes go out one way later, and the first ones
    // of a connection not before its handshake round trip has passed.
    bool read_into(Stream& stream, Clock::time_point earliest) {
        char buffer[64 * 1024];
        const ssize_t n = ::read(stream.from, buffer, sizeof buffer);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        // With 50 ms one way, a request read 1 ms after opening has `earliest` at 100 ms and goes
        // out at 150 ms. An answer read right then is due at 200 ms: one round trip for the
        // handshake and one for the request.
        const Clock::time_point due = std::max(Clock::now(), earliest) + one_way;
        if (n == 0) {
            stream.read_done = true;
            // The end is delayed like data and stays behind the bytes read before it.
            stream.queue.push_back({due, {}, true});
        } else {
            stream.queue.push_back({due, std::string(buffer, static_cast<std::size_t>(n)), false});
        }
        return true;
    }

    // Sends the chunks whose time has come, in order. False means that the connection has failed
    // and must be dropped; a full socket buffer is no failure.
    bool write_due(Stream& stream, Clock::time_point now) {
        while (!stream.queue.empty() && stream.queue.front().due <= now) {
            Chunk& chunk = stream.queue.front();
            // Passes on the end of this direction only; the other one may still carry data.
            if (chunk.end) {
                ::shutdown(stream.to, SHUT_WR);
                stream.write_done = true;
                stream.queue.pop_front();
                continue;
            }
            const ssize_t n =
                ::send(stream.to, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EINTR;
            chunk.bytes.erase(0, static_cast<std::size_t>(n));
            stream.last_data = now;
            // The socket took only a part. The rest stays at the front, already due, so the next
            // round polls for room to write.
            if (!chunk.bytes.empty())
                return true;
            stream.queue.pop_front();
        }
        return true;
    }

    void run() {
        while (!stop) {
            // Rebuilt each round: the wake pipe first, then one entry per host, then two per
            // connection. The code after the poll finds its entries by these positions.
            std::vector<pollfd> polled{{wake[0], POLLIN, 0}};
            {
                std::lock_guard lock(mutex);
                for (const Host& host : hosts)
                    polled.push_back({host.listen_fd, POLLIN, 0});
            }
            const std::size_t first_connection = polled.size();
            const auto now = Clock::now();
            auto next = now + std::chrono::seconds(1);
            // Per connection: the client's socket, then the server's.
            for (const auto& c : connections) {
                for (const auto& [in, out] :
                     {std::pair{&c->up, &c->down}, std::pair{&c->down, &c->up}}) {
                    // One socket serves both streams: it is read for `in` and written for `out`.
                    // Room to write is asked for only when a chunk is due; otherwise its due time
                    // shortens the wait.
                    short events = in->read_done ? 0 : POLLIN;
                    if (!out->queue.empty()) {
                        if (out->queue.front().due <= now)
                            events |= POLLOUT;
                        else
                            next = std::min(next, out->queue.front().due);
                    }
                    // Poll reports a hang-up even when no events are asked for, so an idle socket
                    // is entered as -1, which poll skips. Otherwise a half-closed connection would
                    // keep the loop spinning.
                    polled.push_back({events != 0 ? in->from : -1, events, 0});
                }
            }
            // Rounded up: with 0.4 ms to go, rounding down would wait 0 ms and spin until the
            // chunk is due.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0)));
            if (polled[0].revents != 0) {
                // Woken to stop or to listen on a new host.
                char drained[64];
                (void)!::read(wake[0], drained, sizeof drained);
                continue;
            }
            {
                std::unique_lock lock(mutex);
                for (std::size_t i = 1; i < first_connection; ++i) {
                    if (polled[i].revents != 0) {
                        const Host& host = hosts[i - 1];
                        // Copied before unlocking, because `add_host` may move the hosts as soon
                        // as the lock is gone.
                        const int listen_fd = host.listen_fd, backend_port = host.backend_port;
                        lock.unlock();
                        accept_on(i - 1, listen_fd, backend_port);
                        lock.lock();
                    }
                }
            }
            // Connections accepted just now are polled from the next round on.
            const std::size_t polled_connections = (polled.size() - first_connection) / 2;
            for (std::size_t i = 0; i < polled_connections; ++i) {
                Connection& c = *connections[i];
                bool alive = true;
                const short client = polled[first_connection + 2 * i].revents;
                const short server = polled[first_connection + 2 * i + 1].revents;
                // Hang-ups and errors are handled by reading too: the read returns what is left,
                // then the end or a failure.
                constexpr short READABLE = POLLIN | POLLHUP | POLLERR;
                if (!c.up.read_done && (client & READABLE))
                    alive = read_into(c.up, c.opened + 2 * one_way) && alive;
                if (!c.down.read_done && (server & READABLE))
                    alive = read_into(c.down, c.opened) && alive;
                const auto later = Clock::now();
                // `write_due` changes this only when bytes went out, so comparing it afterwards
                // shows whether the client received some.
                const Clock::time_point delivered = c.down.last_data;
                alive = write_due(c.up, later) && write_due(c.down, later) && alive;
                if (c.down.last_data != delivered) {
                    std::lock_guard lock(mutex);
                    hosts[c.host].traffic.last_delivered = later;
                }
                if (!alive || (c.up.write_done && c.down.write_done)) {
                    {
                        std::lock_guard lock(mutex);
                        --hosts[c.host].open;
                    }
                    ::close(c.up.from);
                    ::close(c.up.to);
                    // Only emptied here and erased after the loop, so that index i still matches
                    // its two poll entries.
                    connections[i].reset();
                }
            }
            std::erase(connections, nullptr);
        }
        for (const auto& c : connections) {
            ::close(c->up.from);
            ::close(c->up.to);
        }
    }
};

WanRelay::WanRelay(std::chrono::milliseconds one_way) : loop_(std::make_unique<Loop>()) {
    loop_->one_way = one_way;
    if (::pipe2(loop_->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("WanRelay: pipe");
    // Started last, since the thread uses the delay and the pipe at once.
    thread_ = std::thread([this] { loop_->run(); });
}

WanRelay::~WanRelay() {
    // The flag is set before the byte is written, so the woken loop sees it. Hosts and pipe are
    // touched only after the join, when no other thread uses them.
    loop_->stop = true;
    (void)!::write(loop_->wake[1], "x", 1);
    thread_.join();
    for (const auto& host : loop_->hosts)
        ::close(host.listen_fd);
    ::close(loop_->wake[0]);
    ::close(loop_->wake[1]);
}

int WanRelay::add_host(const std::string& host, int backend_port) {
    Loop::Host added;
    added.address = host;
    added.backend_port = backend_port;
    added.listen_fd = listen_on(host, added.port);
    {
        std::lock_guard lock(loop_->mutex);
        // Added under the lock first, then the loop is woken to poll the new socket; without the
        // wake-up a client could wait up to a second.
        loop_->hosts.push_back(added);
    }
    (void)!::write(loop_->wake[1], "x", 1);
    return added.port;
}

std::string WanRelay::url(const std::string& scheme, const std::string& host,
                          const std::string& path) const {
    std::lock_guard lock(loop_->mutex);
    for (const auto& h : loop_->hosts) {
        if (h.address == host)
            return scheme + "://" + host + ":" + std::to_string(h.port) + path;
    }
    throw std::runtime_error("WanRelay: no host " + host);
}

// Sums over the entries with this address, as one address may be added several times on different
// ports; `url` and `traffic` take the first.
std::size_t WanRelay::connections(const std::string& host) const {
    std::lock_guard lock(loop_->mutex);
    std::size_t count = 0;
    for (const auto& h : loop_->hosts) {
        if (h.address == host)
            count += h.traffic.connections;
    }
    return count;
}

std::size_t WanRelay::connections() const {
    std::lock_guard lock(loop_->mutex);
    std::size_t count = 0;
    for (const auto& h : loop_->hosts)
        count += h.traffic.connections;
    return count;
}

std::size_t WanRelay::open_connections() const {
    std::lock_guard lock(loop_->mutex);
    std::size_t count = 0;
    for (const auto& h : loop_->hosts)
        count += h.open;
    return count;
}

WanRelay::Traffic WanRelay::traffic(const std::string& host) const {
    std::lock_guard lock(loop_->mutex);
    for (const auto& h : loop_->hosts) {
        if (h.address == host)
            return h.traffic;
    }
    throw std::runtime_error("WanRelay: no host " + host);
}

void WanRelay::reset_traffic() {
    std::lock_guard lock(loop_->mutex);
    // A zero connection count also makes the next accept set `first_accepted` anew.
    for (auto& h : loop_->hosts)
        h.traffic = {};
}

TestCa::TestCa(const std::filesystem::path& dir)
    : ca_file(dir / "ca.pem"), cert_file(dir / "server.pem"), key_file(dir / "server.key") {
    const std::string d = dir.string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(dir / "server.ext")
        << "basicConstraints=CA:FALSE\n"
           "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,"
           "IP:127.0.0.6,IP:127.0.0.7,IP:127.0.0.8,IP:127.0.0.9\n";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Joined by &&, so the first failing step fails the whole: make the authority, make the
    // server's key and request, then sign that with the authority.
    const std::string commands =
        "cd '" + d + "' && openssl req -x509" + ec +
        " -days 1 -subj /CN=Test-CA -keyout ca.key -out ca.pem"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
        " && openssl req" +
        ec +
        " -subj /CN=127.0.0.1 -keyout server.key -out server.csr"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -days 1 -extfile server.ext -out server.pem";
    if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("TestCa: openssl failed");
}

std::unique_ptr<OwnServer> keep_alive_server(const TestCa* tls) {
    std::unique_ptr<httplib::Server> server;
    if (tls != nullptr)
        server =
            std::make_unique<httplib::SSLServer>(tls->cert_file.c_str(), tls->key_file.c_str());
    else
        server = std::make_unique<httplib::Server>();
    // A thread per open connection, as httplib serves them.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // httplib ends a connection after this many requests or idle seconds; low limits would cause
    // reconnects that show up in the relay's counts.
    server->set_keep_alive_max_count(100'000);
    server->set_keep_alive_timeout(30);
    return std::make_unique<OwnServer>(std::move(server));
}

void start_answering(OwnServer& server) {
    server.start();
    const bool tls = dynamic_cast<httplib::SSLServer*>(server.http.get()) != nullptr;
    httplib::Client client(server.url(tls ? "https" : "http", ""));
    // This client isn't given the test authority, so verification would fail.
    client.enable_server_certificate_verification(false);
    for (int tries = 0; tries < 1000; ++tries) {
        // Any response counts, a 404 included. Pauses of 10 ms over 1000 tries allow at least 10
        // seconds.
        if (client.Get("/.ready"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("start_answering: no answer");
}

// The title goes in as it is, for the channel and, with " item" after it, for its one item.
std::string titled_feed(const std::string& title) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title><description>d</description><item><title>" + title +
           " item</title><link>http://example.com/</link></item></channel></rss>";
}

RawServer::RawServer(Mode mode) : mode_(mode) {
    listen_fd_ = listen_on("127.0.0.1", port_);
    // Serves one connection at a time, so requests are answered in the order their connections are
    // accepted.
    thread_ = std::thread([this] {
        std::vector<int> open;
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 20 ms limit lets the loop look at `stop_` again while no client comes.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            // One request per connection, then the connection ends.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            if (request.find("\r\n\r\n") == std::string::npos) {
                ::close(c);
                continue;
            }
            // Counted before the answer goes out, so a client that has its answer finds itself
            // included.
            ++requests_;
            // The text between the first two spaces: "GET /a HTTP/1.1" gives "/a".
            const auto path_start = request.find(' ') + 1;
            const std::string path =
                request.substr(path_start, request.find(' ', path_start) - path_start);
            const std::string body = titled_feed(path);
            const std::string answer =
                std::string(mode_ == Mode::Http10 ? "HTTP/1.0" : "HTTP/1.1") +
                " 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    });
}

RawServer::~RawServer() {
    // The thread polls `listen_fd_`, so it is joined before the descriptor is closed.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

}  // namespace test_support
