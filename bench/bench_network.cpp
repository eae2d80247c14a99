// A wide-area network for the report: 20 feeds on 5 HTTPS hosts, their 100
// pictures on 2 more, behind a relay that delays every byte stream.
//
// Usage: bench_network PICTURE ONE_WAY_MS
// Prints one JSON line: {"ca": file, "feeds": [...], "pictures": [...]}, then
// answers each line on standard input: "reset" forgets the traffic so far;
// "stats" prints the traffic since as one JSON line (times in seconds of the
// monotonic clock). Ends at the end of its input.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/wan_relay.hpp"

namespace {

// Runs seven local servers and hands out URLs that reach them through the relay. The setup
// registers the routes, starts each server and prints the URLs; after that the main thread only
// answers commands while the servers handle requests. Connection figures come from the relay, and
// the number of pictures from a counter shared with the request handlers. Feeds and pictures are
// dealt out to their hosts by remainder, which spreads them evenly.
constexpr int FEEDS = 20, FEED_HOSTS = 5, PICTURE_HOSTS = 2, ENTRIES = 5;

double seconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_network PICTURE ONE_WAY_MS\n";
        return 2;
    }
    // The file is read once, and its bytes answer each picture request whatever the number in the
    // URL.
    std::ifstream in(argv[1], std::ios::binary);
    const std::string picture(std::istreambuf_iterator<char>(in), {});
    test_support::WanRelay relay(std::chrono::milliseconds(std::stoi(argv[2])));
    const test_support::TempDir dir;
    const test_support::TestCa ca(dir.path());

    // Atomic because request handlers increment it while the command loop reads and clears it.
    std::atomic<int> pictures_served{0};
    std::vector<std::unique_ptr<test_support::OwnServer>> servers;
    std::vector<std::string> hosts;
    for (int i = 0; i < FEED_HOSTS + PICTURE_HOSTS; ++i) {
        servers.push_back(test_support::keep_alive_server(&ca));
        hosts.push_back("127.0.0." + std::to_string(i + 2));
    }
    // Even pictures go to hosts[5] and odd ones to hosts[6]: picture 17 gives 5 + 17 % 2 = 6,
    // which is 127.0.0.8.
    const auto picture_url = [&](int n) {
        return relay.url("https", hosts[FEED_HOSTS + n % PICTURE_HOSTS],
                         "/img/" + std::to_string(n) + ".jpg");
    };
    for (int i = 0; i < FEED_HOSTS + PICTURE_HOSTS; ++i) {
        auto& http = *servers[i]->http;
        if (i < FEED_HOSTS) {
            // Each feed host would answer for any feed number; only the printed URLs tie a feed to
            // one host. Entry numbers run on across feeds, so feed 3 holds entries 15 to 19 and no
            // two feeds share a picture.
            http.Get(R"(/feed/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
                const int f = std::stoi(req.matches[1]);
                std::string items;
                for (int e = 0; e < ENTRIES; ++e) {
                    const std::string n = std::to_string(f * ENTRIES + e);
                    items += "<item><title>Entry " + n + "</title><link>http://example.org/" + n +
                             "</link><description>Summary " + n +
                             "</description><enclosure url=\"" + picture_url(f * ENTRIES + e) +
                             "\" type=\"image/jpeg\" length=\"1\"/></item>";
                }
                res.set_content("<rss version=\"2.0\"><channel><title>Feed " + std::to_string(f) +
                                    "</title><description>d</description>" + items +
                                    "</channel></rss>",
                                "application/rss+xml");
            });
        } else {
            http.Get(R"(/img/\d+\.jpg)", [&](const httplib::Request&, httplib::Response& res) {
                res.set_content(picture, "image/jpeg");
                // Counts requests answered by the handler, which is before the body has travelled
                // through the relay.
                ++pictures_served;
            });
        }
        // The routes are in place before the server starts answering, and the relay knows each
        // host before any URL is printed.
        test_support::start_answering(*servers[i]);
        relay.add_host(hosts[i], servers[i]->port());
    }

    nlohmann::json urls{{"ca", ca.ca_file.string()}, {"feeds", {}}, {"pictures", {}}};
    for (int f = 0; f < FEEDS; ++f)
        urls["feeds"].push_back(
            relay.url("https", hosts[f % FEED_HOSTS], "/feed/" + std::to_string(f)));
    for (int n = 0; n < FEEDS * ENTRIES; ++n)
        urls["pictures"].push_back(picture_url(n));
    // The flush matters: a program reading this through a pipe needs the line before it can send
    // its first command.
    std::cout << urls.dump() << std::endl;

    for (std::string command; std::getline(std::cin, command);) {
        if (command == "reset") {
            relay.reset_traffic();
            pictures_served = 0;
            // The empty object tells the caller that the counters are cleared and new traffic may
            // begin. Unknown commands get no reply.
            std::cout << "{}" << std::endl;
        } else if (command == "stats") {
            nlohmann::json stats{{"feed_connections", 0},
                                 {"picture_connections", 0},
                                 {"pictures_served", pictures_served.load()}};
            // Zero stands for no picture connection yet, both in the loop and in the printed
            // result.
            double first = 0, last = 0;
            for (int i = 0; i < FEED_HOSTS + PICTURE_HOSTS; ++i) {
                const auto traffic = relay.traffic(hosts[i]);
                const char* kind = i < FEED_HOSTS ? "feed_connections" : "picture_connections";
                stats[kind] = stats[kind].get<std::size_t>() + traffic.connections;
                // Hosts without connections are skipped, as they have no meaningful times. If the
                // two hosts accept first at 12.5 and 12.3 and deliver last at 14.0 and 13.1, first
                // goes 12.5 then 12.3, and last stays 14.0.
                if (i >= FEED_HOSTS && traffic.connections > 0) {
                    const double t = seconds(traffic.first_accepted);
                    first = first == 0 ? t : std::min(first, t);
                    last = std::max(last, seconds(traffic.last_delivered));
                }
            }
            stats["first_picture_connection"] = first;
            stats["last_picture_delivery"] = last;
            std::cout << stats.dump() << std::endl;
        }
    }
    return 0;
}
