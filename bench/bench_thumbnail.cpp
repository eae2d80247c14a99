// Thumbnail decode + scale: time per image, throughput of 8 workers, and
// Pillow on the same bytes for comparison (speed ratio, and PSNR against its
// exact Lanczos-3 result, which has no shrink-on-load).
#include "imaging/thumbnail.hpp"
#include "platform/c_file.hpp"

#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 150;
constexpr int HEIGHT = 100;

struct Sample {
    std::string name;
    std::filesystem::path path;
    std::string bytes;
    double target_ratio;  // minimum speed-up over Pillow, 0 when none is set
    bool compare;         // also run through Pillow
};

imaging_test::Image photo(int width, int height, std::uint32_t seed) {
    return imaging_test::from_picture(imaging_test::synthetic_photo(width, height, seed));
}

std::string animated_gif() {
    std::vector<imaging_test::Image> frames;
    for (std::uint32_t seed = 0; seed < 6; ++seed) {
        frames.push_back(photo(480, 320, 20 + seed));
    }
    return imaging_test::encode_gif(frames);
}

// A flat picture just under the pixel limit: the most a hostile feed can make
// one decode cost.
std::string limit_png() {
    return imaging_test::encode_png(
        imaging_test::flat(7000, 7000, imaging_test::Layout::rgb, {40, 90, 140}),
        {.compression = 9});
}

std::vector<Sample> make_samples(const std::filesystem::path& dir) {
    std::vector<Sample> samples{
        {"jpeg_1200x800", dir / "photo_1200x800.jpg",
         imaging_test::encode_jpeg(photo(1200, 800, 11), {.quality = 85}), 2.5, true},
        {"jpeg_4000x3000", dir / "photo_4000x3000.jpg",
         imaging_test::encode_jpeg(photo(4000, 3000, 12), {.quality = 85}), 10.0, true},
        {"png_640x480", dir / "photo_640x480.png", imaging_test::encode_png(photo(640, 480, 13)),
         0.0, true},
        {"gif_480x320_6_frames", dir / "animated_480x320.gif", animated_gif(), 0.0, true},
        {"png_7000x7000_flat", dir / "flat_7000x7000.png", limit_png(), 0.0, false},
    };
    for (const Sample& sample : samples) {
        std::ofstream(sample.path, std::ios::binary) << sample.bytes;
    }
    return samples;
}

void register_benchmarks(const std::vector<Sample>& samples) {
    for (const Sample& sample : samples) {
        benchmark::RegisterBenchmark(("thumbnail/" + sample.name).c_str(),
                                     [&sample](benchmark::State& state) {
                                         for (auto _ : state) {
                                             imaging::Rgba thumbnail = imaging::make_thumbnail(
                                                 sample.bytes, WIDTH, HEIGHT);
                                             benchmark::DoNotOptimize(thumbnail.pixels.data());
                                         }
                                         state.SetItemsProcessed(state.iterations());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Feeds refresh with many workers at once; each takes the next picture of
    // the usual kinds (those also given to Pillow) in turn.
    const auto usual = static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.compare; }));
    benchmark::RegisterBenchmark(
        "thumbnail_workers/mixed",
        [&samples, usual](benchmark::State& state) {
            std::size_t next = static_cast<std::size_t>(state.thread_index());
            for (auto _ : state) {
                const Sample& sample = samples[next++ % usual];
                imaging::Rgba thumbnail = imaging::make_thumbnail(sample.bytes, WIDTH, HEIGHT);
                benchmark::DoNotOptimize(thumbnail.pixels.data());
            }
            state.SetItemsProcessed(state.iterations());
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(8);
}

// Runs pillow_thumbnail.py on the files; returns its best time (ms) per path.
std::map<std::string, double> run_pillow(const std::vector<Sample>& samples) {
    std::string command = "/usr/bin/python3 '" NR_PILLOW_SCRIPT "'";
    for (const Sample& sample : samples) {
        if (sample.compare) {
            command += " '" + sample.path.string() + "'";
        }
    }
    std::map<std::string, double> best;
    const platform::UniquePipe pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        return best;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        double best_ms = 0;
        double median_ms = 0;
        char path[4000];
        if (std::sscanf(line, "%lf %lf %3999[^\n]", &best_ms, &median_ms, path) == 3) {
            best[path] = best_ms;
        }
    }
    return best;
}

// Best of repeated runs for about half a second, like the Pillow side.
double our_best_ms(const Sample& sample) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    const Clock::time_point start = Clock::now();
    for (int runs = 0;
         runs < 3 || (runs < 100 && Clock::now() - start < std::chrono::milliseconds(500));
         ++runs) {
        const Clock::time_point t = Clock::now();
        benchmark::DoNotOptimize(
            imaging::make_thumbnail(sample.bytes, WIDTH, HEIGHT).pixels.data());
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return best;
}

// Other work on the machine comes and goes, so the two sides take turns for a
// few rounds and each keeps its best time: the ratio of the two is then
// stable even on a shared machine.
void compare_with_pillow(const std::vector<Sample>& samples) {
    constexpr int ROUNDS = 3;
    std::map<std::string, double> ours;
    std::map<std::string, double> pillow;
    for (int round = 0; round < ROUNDS; ++round) {
        for (const Sample& sample : samples) {
            if (sample.compare) {
                const double ms = our_best_ms(sample);
                ours[sample.name] = round == 0 ? ms : std::min(ours[sample.name], ms);
            }
        }
        for (const auto& [path, ms] : run_pillow(samples)) {
            pillow[path] = round == 0 ? ms : std::min(pillow[path], ms);
        }
    }
    std::printf("\nDecode + scale to %d x %d, best of %d alternating rounds:\n", WIDTH, HEIGHT,
                ROUNDS);
    std::printf("%-22s %8s %9s %10s %7s %8s  %s\n", "image", "file KB", "ours ms", "Pillow ms",
                "ratio", "PSNR dB", "target");
    for (const Sample& sample : samples) {
        const auto their = pillow.find(sample.path.string());
        if (!sample.compare || their == pillow.end()) {
            continue;
        }
        const double ratio = their->second / ours[sample.name];
        const double db =
            imaging_test::psnr(imaging::make_thumbnail(sample.bytes, WIDTH, HEIGHT),
                               imaging_test::read_png_opaque(sample.path.string() + ".pillow.png"));
        std::string verdict = "-";
        if (sample.target_ratio > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%s (>= %.1fx at >= 35 dB)",
                          ratio >= sample.target_ratio && db >= 35.0 ? "met" : "MISSED",
                          sample.target_ratio);
            verdict = text;
        }
        std::printf("%-22s %8.0f %9.2f %10.2f %6.1fx %8.1f  %s\n", sample.name.c_str(),
                    static_cast<double>(sample.bytes.size()) / 1024, ours[sample.name],
                    their->second, ratio, db, verdict.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    imaging::init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const imaging_test::TempDir dir;
    const std::vector<Sample> samples = make_samples(dir.path());
    register_benchmarks(samples);
    benchmark::RunSpecifiedBenchmarks();
    compare_with_pillow(samples);
    benchmark::Shutdown();
    return 0;
}
