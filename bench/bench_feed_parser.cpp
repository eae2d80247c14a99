// Feed parsing throughput over the shared feed corpus, beside libxml2's own
// DOM and streaming parses of the same bytes: the parser should cost little
// more than libxml2 reading the document.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "feeds/feed_parser.hpp"

namespace {

namespace fs = std::filesystem;

// Times three ways of parsing the same documents held in memory, so disk reads stay outside the
// measured loops. Each benchmark first calls have_corpus, which loads the files on first use, then
// parses each document once per iteration and ends with finish, which turns the iteration count
// into throughput. Both libxml2 runs share these options, so they treat malformed input alike.
constexpr int kLibxml2Options =
    XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A variable that is set but empty counts as unset. NR_SOURCE_DIR has to be defined by the build.
fs::path corpus_dir() {
    if (const char* dir = std::getenv("NR_CORPUS_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return fs::path(NR_SOURCE_DIR) / ".." / "shared" / "corpus" / "feeds";
}

struct Corpus {
    std::vector<std::string> documents;
    std::size_t bytes = 0;
};

const Corpus& corpus() {
    static const Corpus loaded = [] {
        Corpus c;
        std::error_code error;
        std::vector<fs::path> paths;
        // With the error_code overloads a missing folder ends the loop instead of throwing, which
        // leaves the corpus empty for have_corpus to report. An error midway keeps the paths found
        // so far.
        for (fs::recursive_directory_iterator it(corpus_dir(), error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file() && it->path().extension() != ".md") {
                paths.push_back(it->path());
            }
        }
        // Directory order is unspecified; sorting gives each run the same parse order.
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            std::ifstream in(path, std::ios::binary);
            c.documents.emplace_back(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
            c.bytes += c.documents.back().size();
        }
        return c;
    }();
    return loaded;
}

// False means the run is already marked as failed, and the caller must return without calling
// finish.
bool have_corpus(benchmark::State& state) {
    if (corpus().documents.empty()) {
        state.SkipWithError(("no feed files under " + corpus_dir().string()).c_str());
        return false;
    }
    return true;
}

// Call this after the loop, when iterations() is final. One iteration covers the whole corpus, so
// 10 iterations over 2,000,000 bytes count as 20,000,000.
void finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(corpus().bytes));
    state.counters["files"] = static_cast<double>(corpus().documents.size());
}

void BM_parse_feed(benchmark::State& state) {
    if (!have_corpus(state)) {
        return;
    }
    for (auto _ : state) {
        for (const std::string& document : corpus().documents) {
            benchmark::DoNotOptimize(feeds::parse_feed(document));
        }
    }
    finish(state);
}

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

void BM_libxml2_dom(benchmark::State& state) {
    if (!have_corpus(state)) {
        return;
    }
    for (auto _ : state) {
        for (const std::string& document : corpus().documents) {
            // The tree is freed at the end of each pass, so the measured time includes xmlFreeDoc.
            std::unique_ptr<xmlDoc, DocDeleter> doc(
                xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                              kLibxml2Options));
            benchmark::DoNotOptimize(doc.get());
        }
    }
    finish(state);
}

struct ReaderDeleter {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

void BM_libxml2_stream(benchmark::State& state) {
    if (!have_corpus(state)) {
        return;
    }
    for (auto _ : state) {
        for (const std::string& document : corpus().documents) {
            std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
                xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                   nullptr, kLibxml2Options));
            int nodes = 0;
            // A read gives 1 for a node, 0 at the end and -1 on an error, so both of the latter
            // stop the count; a null reader leaves it at 0.
            while (reader && xmlTextReaderRead(reader.get()) == 1) {
                ++nodes;
            }
            benchmark::DoNotOptimize(nodes);
        }
    }
    finish(state);
}

}  // namespace

BENCHMARK(BM_parse_feed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libxml2_dom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libxml2_stream)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
