// The news column at 60 and 300 feeds of (1 + 5) cards, fetched once from a
// local server: the time to build it (per card) and of one wheel step with
// its redraw. A wheel step must stay far below a 16 ms frame at any length.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "app/News_Reader.hpp"
#include "bench/column_support.hpp"
#include "feeds/rss_reader.hpp"
#include "net/http_client.hpp"
#include "tests/support/local_server.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"

namespace {

constexpr int ENTRIES = 5;

std::vector<feeds::ParsedFeed> fetch_feeds(int count) {
    static test_support::LocalServer server;
    feeds::RssReader reader;
    for (int f = 0; f < count; ++f) {
        const std::string path = "/c" + std::to_string(count) + "_" + std::to_string(f);
        server.serve(path, bench::ordinary_feed(f, ENTRIES));
        reader.add_feed_url(server.url(path));
    }
    std::fflush(stdout);
    auto parsed = reader.get_feed();
    std::fflush(stdout);
    return parsed;
}

// A round trip to the X server: everything asked of it so far is done.
void sync_display() {
    tk::call({"winfo", "pointerxy", "."});
}

void BM_BuildColumn(benchmark::State& state, int feeds) {
    const auto parsed = fetch_feeds(feeds);
    app::NewsReaderApp view(tk::root());
    view.pack({"-fill", "both", "-expand", "true"});
    tk::call({"update"});
    for (auto _ : state) {
        bench::build_column(view, parsed);
        sync_display();
    }
    const auto cards = static_cast<double>(feeds * (ENTRIES + 1));
    state.counters["us_per_card"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * cards,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// One wheel event through the application-wide binding, the canvas's
// scrolling, the column's windows and the redraw; down to the end, then up.
void BM_WheelStep(benchmark::State& state, int feeds) {
    const auto parsed = fetch_feeds(feeds);
    app::NewsReaderApp view(tk::root());
    view.pack({"-fill", "both", "-expand", "true"});
    bench::build_column(view, parsed);
    tk::call({"update"});
    const auto& area = *view.news_frame_wrapper;
    const std::string port = area.viewPort.path();
    tk::call({"event", "generate", port, "<Enter>", "-x", "5", "-y", "5"});
    std::string button = "<Button-5>";
    for (auto _ : state) {
        tk::call({"event", "generate", port, button, "-x", "5", "-y", "5"});
        tk::call({"update", "idletasks"});
        sync_display();
        std::istringstream in(area.canvas({"yview"}));
        double first = 0, last = 0;
        in >> first >> last;
        if (last >= 1.0)
            button = "<Button-4>";
        if (first <= 0.0)
            button = "<Button-5>";
    }
    tk::call({"event", "generate", port, "<Leave>"});
}

}  // namespace

int main(int argc, char** argv) {
    net::http_global_init();
    imaging::init();
    tk::Interp interp;
    tk::call({"wm", "geometry", ".", "800x600+0+0"});
    for (int feeds : {60, 300}) {
        const std::string n = std::to_string(feeds);
        benchmark::RegisterBenchmark(("BM_BuildColumn_" + n).c_str(), BM_BuildColumn, feeds)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("BM_WheelStep_" + n).c_str(), BM_WheelStep, feeds)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(2.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::exit_process(0);
}
