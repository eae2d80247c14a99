// Many Saves in a row, as a user who keeps editing the list would make them:
// the main view reads feed_urls.txt from the working folder, and each round
// opens Settings and presses Save, then waits until every picture of the new
// column is drawn. After each round it prints one JSON line with what the
// process holds: anonymous memory, threads, descriptors and sockets.
//
// Usage (under an X display, in a folder holding feed_urls.txt):
//   bench_soak SAVES PICTURES [SETTLE_SECONDS]
// PICTURES is how many thumbnails one column draws; SETTLE_SECONDS (default
// 1.2) is how long each round then lets the thumbnail workers go idle, so
// that they have closed their connections when the figures are read.
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "app/News_Reader.hpp"
#include "imaging/thumbnail.hpp"
#include "net/http_client.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"

namespace {

struct Held {
    long heap_kib = 0;
    long rss_anon_kib = 0;
    long rss_kib = 0;
    long threads = 0;
    long descriptors = 0;
    long sockets = 0;
};

long status_field(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + ":");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size() + 2));
}

Held held() {
    // Freed pages go back to the system first (the reader does so after each
    // refresh and picture anyway), so that what remains is what is in use.
    malloc_trim(0);
    Held h;
    h.heap_kib = static_cast<long>(mallinfo2().uordblks / 1024);
    std::ifstream in("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(in)), {});
    h.rss_anon_kib = status_field(status, "RssAnon");
    h.rss_kib = status_field(status, "VmRSS");
    h.threads = status_field(status, "Threads");
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++h.descriptors;
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().starts_with("socket:"))
            ++h.sockets;
    }
    return h;
}

// Handles events until `done` or `seconds` have passed.
template <typename Pred>
bool run_until(Pred done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
        tk::interp().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Settings, then its Save button, as the user presses them.
void save(app::NewsReaderApp& view) {
    view.btn_settings({"invoke"});
    tk::interp().update();
    const std::string button =
        tk::call({"grid", "slaves", view.wn_settings->path(), "-row", "2", "-column", "0"});
    tk::call({button, "invoke"});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bench_soak SAVES PICTURES [SETTLE_SECONDS]\n";
        return 2;
    }
    const int saves = std::stoi(argv[1]);
    const std::size_t pictures = std::stoul(argv[2]);
    const double settle = argc > 3 ? std::stod(argv[3]) : 1.2;
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 2);  // as the reader does
#endif
    net::http_global_init();
    imaging::init_in_background();
    tk::Interp interp("news_reader");
    // The reader's own diagnostics (status lines, card listings) are not ours.
    std::cout.setstate(std::ios::failbit);
    app::NewsReaderApp view(tk::root());
    view.pack({"-side", "top", "-fill", "both", "-expand", "true"});
    int failed = 0;
    for (int round = 0; round <= saves; ++round) {
        if (round > 0)
            save(view);
        const bool all = run_until([&] { return view.article_images.size() >= pictures; }, 60);
        failed += !all;
        run_until([] { return false; }, settle);
        const Held h = held();
        std::cout.clear();
        std::cout << "{\"save\": " << round << ", \"heap_kib\": " << h.heap_kib
                  << ", \"rss_anon_kib\": " << h.rss_anon_kib << ", \"rss_kib\": " << h.rss_kib
                  << ", \"threads\": " << h.threads << ", \"descriptors\": " << h.descriptors
                  << ", \"sockets\": " << h.sockets
                  << ", \"pictures\": " << view.article_images.size() << "}" << std::endl;
        std::cout.setstate(std::ios::failbit);
    }
    std::cout.clear();
    std::cout.flush();
    tk::exit_process(failed == 0 ? 0 : 1);
}
