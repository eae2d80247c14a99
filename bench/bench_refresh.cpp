// Building the news column: 50 feeds of 5 entries, fetched once from a local
// server; the benchmark times only the card building (no network).
#include <benchmark/benchmark.h>

#include <string>

#include "app/News_Reader.hpp"
#include "bench/column_support.hpp"
#include "feeds/rss_reader.hpp"
#include "net/http_client.hpp"
#include "tests/support/local_server.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"

namespace {

// Measures the cost of a news column twice: through the application's own view, and through a
// plain Tcl procedure that creates comparable widgets. Both runs count the same number of cards,
// so their items per second can be set side by side. The main function prepares networking,
// imaging and the Tk interpreter first, because the benchmarks create widgets under the root
// window.
constexpr int FEEDS = 50;
// The Tcl script below repeats 50 and 5 as literals; change them together with these constants, or
// its card count will be wrong.
constexpr int ENTRIES = 5;

// The library may call this function several times while it settles on an iteration count, so the
// server, reader and view are set up anew on each call, outside the timed loop.
void BM_BuildCards(benchmark::State& state) {
    test_support::LocalServer server;
    feeds::RssReader reader;
    for (int f = 0; f < FEEDS; ++f) {
        server.serve("/f" + std::to_string(f), bench::ordinary_feed(f, ENTRIES));
        reader.add_feed_url(server.url("/f" + std::to_string(f)));
    }
    std::fflush(stdout);
    const auto parsed = reader.get_feed();

    app::NewsReaderApp view(tk::root());
    view.pack({"-fill", "both", "-expand", "true"});
    // Handles the events pending from packing the view now, so that the first timed round does not
    // pay for them.
    tk::call({"update"});
    for (auto _ : state) {
        bench::build_column(view, parsed);
    }
    // Each feed has one header card besides its entries: 50 * (5 + 1) = 300 cards per iteration.
    const auto cards = static_cast<double>(FEEDS * (ENTRIES + 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cards));
    // The rate is cards per second, and inverting it gives seconds per card: 300 cards in 6 ms are
    // 50,000 per second, or 0.00002 seconds each.
    state.counters["us_per_card"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * cards,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_BuildCards)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The toolkit's floor: the same widgets with the same options, made by one
// Tcl procedure with literal texts, no C++ in between.
void BM_BareTkCards(benchmark::State& state) {
    // Defining the procedure again on a later call simply replaces it. Its variables are
    // substituted when it runs, not here.
    tk::call({"proc", "bare_cards", "{parent}", R"tcl(
        for {set f 0} {$f < 50} {incr f} {
            set h [frame $parent.h$f -bg thistle2]
            grid columnconfigure $h 0 -weight 1
            grid [label $h.t -text "Feed $f" -justify left -anchor w -font {{Century Gothic} 18 bold} -bg thistle2 -fg firebrick3 -wraplength 800] -row 0 -column 0 -sticky ew -padx 5 -pady 5
            grid [label $h.d -text "A feed with a description of moderate length that wraps onto a second line in the header card." -justify left -anchor w -font {{Century Gothic} 15 italic} -bg thistle2 -fg firebrick4 -wraplength 800] -row 1 -column 0 -sticky ew -padx 5 -pady 5
            pack $h -side top -fill both -expand 1 -pady 10
            for {set i 0} {$i < 5} {incr i} {
                set c [frame $parent.c${f}_$i -bg white]
                grid [canvas $c.i -width 150 -height 100 -relief solid -bg grey50] -row 0 -column 0 -rowspan 2 -sticky ew -padx 5 -pady {5 0}
                grid [label $c.t -text "Entry $i with a headline long enough to wrap at six hundred pixels in the bold title font" -fg blue -font {{Helvetica Neue} 16 bold} -justify left -anchor w -cursor hand2 -wraplength 600] -row 0 -column 1 -sticky ew -padx 5 -pady {5 0}
                bind $c.t <Button-1> [list puts $i]
                grid [label $c.d -text "[string repeat x 348]...

Author: someone@example.org
Date published: Mon, 01 Jan 2024 10:00:00 GMT" -fg blue -font {{Helvetica Neue} 14} -justify left -anchor w -bg grey95 -wraplength 600] -row 1 -column 1 -sticky ew -padx 5 -pady {0 5}
                pack $c -side top -fill both -expand 1
            }
        }
    )tcl"});
    auto holder = tk::Widget::create("frame", tk::root());
    holder.pack({"-fill", "both", "-expand", "true"});
    for (auto _ : state) {
        // The script uses fixed child names such as h0 and c0_0, so each round needs a fresh
        // parent; reusing one would clash with existing widgets.
        auto panel = tk::Widget::create("frame", holder);
        panel.pack({"-fill", "both", "-expand", "true"});
        tk::call({"bare_cards", panel.path()});
        // Tk postpones layout and drawing to idle time; running that work here puts it inside the
        // measured round.
        tk::call({"update", "idletasks"});
        // Destroying the panel also destroys its cards, so widgets do not pile up between rounds.
        // This cost is timed too.
        panel.destroy();
    }
    holder.destroy();
    const auto cards = static_cast<double>(FEEDS * (ENTRIES + 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cards));
}
BENCHMARK(BM_BareTkCards)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    net::http_global_init();
    imaging::init();
    // Must exist before the benchmarks run, since both use tk::root().
    tk::Interp interp;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::exit_process(0);
}
