// Thumbnail decode + scale: time per image, throughput of 8 workers, and
// Pillow on the same bytes for comparison (speed ratio, and PSNR against its
// exact Lanczos-3 result).
#include "imaging/thumbnail.hpp"

#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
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

std::string encode_photo(int width, int height, std::uint32_t seed, const std::string& format) {
    return imaging_test::encode(imaging_test::to_image(imaging_test::synthetic_photo(width, height, seed)), format);
}

std::string animated_gif() {
    std::vector<vips::VImage> frames;
    for (std::uint32_t seed = 0; seed < 6; ++seed) {
        frames.push_back(imaging_test::to_image(imaging_test::synthetic_photo(480, 320, 20 + seed)));
    }
    return imaging_test::encode(imaging_test::animation(frames), ".gif");
}

// A flat picture just under the pixel limit: the most a hostile feed can make
// one decode cost.
std::string limit_png() {
    const vips::VImage flat =
        (vips::VImage::black(7000, 7000, vips::VImage::option()->set("bands", 3)) + std::vector<double>{40, 90, 140})
            .cast(VIPS_FORMAT_UCHAR);
    return imaging_test::encode(flat, ".png[compression=9]");
}

std::vector<Sample> make_samples(const std::filesystem::path& dir) {
    std::vector<Sample> samples{
        {"jpeg_1200x800", dir / "photo_1200x800.jpg", encode_photo(1200, 800, 11, ".jpg[Q=85]"), 2.5, true},
        {"jpeg_4000x3000", dir / "photo_4000x3000.jpg", encode_photo(4000, 3000, 12, ".jpg[Q=85]"), 10.0, true},
        {"png_640x480", dir / "photo_640x480.png", encode_photo(640, 480, 13, ".png"), 0.0, true},
        {"gif_480x320_6_frames", dir / "animated_480x320.gif", animated_gif(), 0.0, true},
        {"png_7000x7000_flat", dir / "flat_7000x7000.png", limit_png(), 0.0, false},
    };
    for (const Sample& sample : samples) {
        std::ofstream(sample.path, std::ios::binary) << sample.bytes;
    }
    return samples;
}

struct Timing {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// Keeps each benchmark's time per image for the comparison table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                timings[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
    }
    std::map<std::string, Timing> timings;
};

void register_benchmarks(const std::vector<Sample>& samples) {
    for (const Sample& sample : samples) {
        benchmark::RegisterBenchmark(("thumbnail/" + sample.name).c_str(),
                                     [&sample](benchmark::State& state) {
                                         for (auto _ : state) {
                                             imaging::Rgba thumbnail =
                                                 imaging::make_thumbnail(sample.bytes, WIDTH, HEIGHT);
                                             benchmark::DoNotOptimize(thumbnail.pixels.data());
                                         }
                                         state.SetItemsProcessed(state.iterations());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Feeds refresh with many workers at once; each takes the next picture of
    // the usual kinds in turn.
    benchmark::RegisterBenchmark("thumbnail_workers/mixed",
                                 [&samples](benchmark::State& state) {
                                     std::size_t next = static_cast<std::size_t>(state.thread_index());
                                     for (auto _ : state) {
                                         const Sample& sample = samples[next++ % 4];
                                         imaging::Rgba thumbnail = imaging::make_thumbnail(sample.bytes, WIDTH, HEIGHT);
                                         benchmark::DoNotOptimize(thumbnail.pixels.data());
                                     }
                                     state.SetItemsProcessed(state.iterations());
                                     imaging::thread_shutdown();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(8);
}

struct PcloseDeleter {
    void operator()(std::FILE* pipe) const noexcept { pclose(pipe); }
};

// Runs pillow_thumbnail.py on the files; returns its timings per path.
std::map<std::string, Timing> run_pillow(const std::vector<Sample>& samples) {
    std::string command = "/usr/bin/python3 '" NR_PILLOW_SCRIPT "'";
    for (const Sample& sample : samples) {
        if (sample.compare) {
            command += " '" + sample.path.string() + "'";
        }
    }
    std::map<std::string, Timing> timings;
    const std::unique_ptr<std::FILE, PcloseDeleter> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        return timings;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        Timing timing;
        char path[4000];
        if (std::sscanf(line, "%lf %lf %3999[^\n]", &timing.wall_ms, &timing.cpu_ms, path) == 3) {
            timings[path] = timing;
        }
    }
    return timings;
}

imaging::Rgba load_rgb_png(const std::filesystem::path& path) {
    const vips::VImage rgba =
        vips::VImage::new_from_file(path.c_str()).extract_band(0, vips::VImage::option()->set("n", 3)).bandjoin_const({255});
    std::size_t size = 0;
    const std::unique_ptr<void, void (*)(void*)> data(rgba.cast(VIPS_FORMAT_UCHAR).write_to_memory(&size), g_free);
    const auto* bytes = static_cast<const std::uint8_t*>(data.get());
    return {rgba.width(), rgba.height(), std::vector<std::uint8_t>(bytes, bytes + size)};
}

// Both sides decode on one thread; the CPU-time ratio stays meaningful when
// other work shares the machine, the wall-clock one is what a user waits.
void compare_with_pillow(const std::vector<Sample>& samples, const std::map<std::string, Timing>& ours) {
    const std::map<std::string, Timing> pillow = run_pillow(samples);
    std::printf("\n%-22s %7s | %9s %9s %6s | %9s %9s %6s | %7s  %s\n", "image", "bits/px", "ours ms", "Pillow ms",
                "ratio", "ours CPU", "Pillow CPU", "ratio", "PSNR dB", "target");
    for (const Sample& sample : samples) {
        if (!sample.compare) {
            continue;
        }
        const auto our = ours.find("thumbnail/" + sample.name + "/real_time");
        const auto their = pillow.find(sample.path.string());
        if (our == ours.end() || their == pillow.end()) {
            std::printf("%-22s (no figures: benchmark filtered out or Pillow failed)\n", sample.name.c_str());
            continue;
        }
        const vips::VImage header = vips::VImage::new_from_file(sample.path.c_str());
        const double bits_per_pixel =
            8.0 * static_cast<double>(sample.bytes.size()) / (static_cast<double>(header.width()) * header.height());
        const double wall_ratio = their->second.wall_ms / our->second.wall_ms;
        const double cpu_ratio = their->second.cpu_ms / our->second.cpu_ms;
        const double db = imaging_test::psnr(imaging::make_thumbnail(sample.bytes, WIDTH, HEIGHT),
                                             load_rgb_png(sample.path.string() + ".pillow.png"));
        std::string verdict = "-";
        if (sample.target_ratio > 0) {
            const bool met = wall_ratio >= sample.target_ratio && db >= 35.0;
            char text[64];
            std::snprintf(text, sizeof text, "%s (>= %.1fx at >= 35 dB)", met ? "met" : "MISSED", sample.target_ratio);
            verdict = text;
        }
        std::printf("%-22s %7.2f | %9.2f %9.2f %5.1fx | %9.2f %9.2f %5.1fx | %7.1f  %s\n", sample.name.c_str(),
                    bits_per_pixel, our->second.wall_ms, their->second.wall_ms, wall_ratio, our->second.cpu_ms,
                    their->second.cpu_ms, cpu_ratio, db, verdict.c_str());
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
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    compare_with_pillow(samples, reporter.timings);
    benchmark::Shutdown();
    return 0;
}
