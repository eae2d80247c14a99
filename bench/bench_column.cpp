// The news column at 60 and 300 feeds of (1 + 5) cards, fetched once from a
// local server: the time to build it (per card) and of one wheel step with
// its redraw. A wheel step must stay far below a 16 ms frame at any length.
// And a column of 300 cards in Latin and in Arabic text (drawn by Pango):
// time and memory of the build, one wheel step.
#include <benchmark/benchmark.h>

#include <malloc.h>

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

// `texts` null: the ordinary feed of the other column benchmarks.
std::vector<feeds::ParsedFeed> fetch_feeds(int count, const bench::ScriptTexts* texts = nullptr) {
    static test_support::LocalServer server;
    static int served = 0;
    feeds::RssReader reader;
    for (int f = 0; f < count; ++f) {
        const std::string path = "/c" + std::to_string(++served);
        server.serve(path, texts ? bench::script_feed(f, ENTRIES, *texts)
                                 : bench::ordinary_feed(f, ENTRIES));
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

// Heap in use, in KiB: what a build allocates and keeps, whatever freed
// memory it reuses.
long heap_in_use_kib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// A column of 50 feeds × (1 + 5) cards in one script. The memory figure is
// the heap the first build leaves in use.
void BM_BuildScriptColumn(benchmark::State& state, const bench::ScriptTexts* texts) {
    const auto parsed = fetch_feeds(50, texts);
    app::NewsReaderApp view(tk::root());
    view.pack({"-fill", "both", "-expand", "true"});
    tk::call({"update"});
    const long before = heap_in_use_kib();
    bench::build_column(view, parsed);
    sync_display();
    state.counters["column_kib"] = static_cast<double>(heap_in_use_kib() - before);
    for (auto _ : state) {
        bench::build_column(view, parsed);
        sync_display();
    }
    state.counters["us_per_card"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 300,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// One wheel event through the application-wide binding, the canvas's
// scrolling, the column's windows and the redraw; down to the end, then up.
void BM_WheelStep(benchmark::State& state, int feeds, const bench::ScriptTexts* texts = nullptr) {
    const auto parsed = fetch_feeds(feeds, texts);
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
        benchmark::RegisterBenchmark(("BM_WheelStep_" + n).c_str(), BM_WheelStep, feeds, nullptr)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(2.0);
    }
    const std::pair<const char*, const bench::ScriptTexts*> scripts[] = {
        {"latin", &bench::LATIN_TEXTS}, {"arabic", &bench::ARABIC_TEXTS}};
    for (const auto& [name, texts] : scripts) {
        benchmark::RegisterBenchmark((std::string("BM_BuildScriptColumn_") + name).c_str(),
                                     BM_BuildScriptColumn, texts)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark((std::string("BM_WheelStepScript_") + name).c_str(),
                                     BM_WheelStep, 50, texts)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(2.0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::exit_process(0);
}
