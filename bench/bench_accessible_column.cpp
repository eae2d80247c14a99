// Building a column of 50 feeds × (1 + 5) cards with the accessibility tree
// on, against the same with it off: each in a process of its own, since
// the tree stays once it is on. With --accessible the tree is started and
// the benchmark waits for "go" on standard input, sent by the AT-SPI client
// (accessible_client.py) once it has read the tree and listens for events,
// as a screen reader does; each build then tells that client of the cards
// that went and came.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/News_Reader.hpp"
#include "bench/column_support.hpp"
#include "feeds/rss_reader.hpp"
#include "net/http_client.hpp"
#include "tests/support/local_server.hpp"
#include "tk/accessible.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"

namespace {

constexpr int FEEDS = 50;
constexpr int ENTRIES = 5;

std::vector<feeds::ParsedFeed> fetch_feeds() {
    static test_support::LocalServer server;
    feeds::RssReader reader;
    for (int f = 0; f < FEEDS; ++f) {
        const std::string path = "/a" + std::to_string(f);
        server.serve(path, bench::ordinary_feed(f, ENTRIES));
        reader.add_feed_url(server.url(path));
    }
    std::fflush(stdout);
    auto parsed = reader.get_feed();
    std::fflush(stdout);
    return parsed;
}

// Runs the event loop (the tree answers the client from it) until a line
// arrives on standard input.
void wait_for_client() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (::poll(&in, 1, 0) == 0) {
        tk::interp().update();
        ::usleep(2000);
    }
    char line[16];
    [[maybe_unused]] auto n = ::read(STDIN_FILENO, line, sizeof line);
}

void BM_BuildColumnAccessible(benchmark::State& state, app::NewsReaderApp* view,
                              const std::vector<feeds::ParsedFeed>* parsed) {
    for (auto _ : state) {
        bench::build_column(*view, *parsed);
        // Events go out, and the client's questions are answered.
        tk::interp().update();
        tk::call({"winfo", "pointerxy", "."});
    }
    state.counters["us_per_card"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * FEEDS * (1 + ENTRIES),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

}  // namespace

int main(int argc, char** argv) {
    bool accessible = false;
    for (int i = 1; i < argc; ++i)
        accessible = accessible || std::string(argv[i]) == "--accessible";
    net::http_global_init();
    imaging::init();
    tk::Interp interp("news_reader");
    tk::call({"wm", "geometry", ".", "800x600+0+0"});
    tk::call({"wm", "title", ".", "RSS Reader"});
    const auto parsed = fetch_feeds();
    app::NewsReaderApp view(tk::root());
    view.pack({"-fill", "both", "-expand", "true"});
    bench::build_column(view, parsed);
    tk::call({"update"});
    if (accessible) {
        ::setenv("NEWS_READER_ACCESSIBILITY", "1", 1);
        tk::follow_desktop_accessibility();
        wait_for_client();
    }
    benchmark::RegisterBenchmark("BM_BuildColumnAccessible", BM_BuildColumnAccessible, &view,
                                 &parsed)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::exit_process(0);
}
