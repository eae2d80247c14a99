// Decodes running on many threads at once give the same pixels as one alone.
#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace imaging_test {
namespace {

constexpr int THREADS = 16;
constexpr int ROUNDS = 2;

int threads_in_process() {
    int n = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

TEST(Thumbnail, ConcurrentDecodesMatchSequentialOnes) {
    imaging::init();
    // Small pictures: the point is overlap, and this also runs under
    // ThreadSanitizer. 600 x 400 still takes the JPEG shrink-on-load path.
    const Image photo = from_picture(synthetic_photo(600, 400, 5));
    const Image small = from_picture(synthetic_photo(97, 61, 6));
    const std::vector<std::string> inputs{
        encode_jpeg(photo),
        encode_png(from_picture(synthetic_photo(320, 240, 5))),
        encode_gif({small, flip_horizontal(small)}),
        encode_webp(small),
        encode_tiff(rotate(small, 90)),
    };
    std::vector<imaging::Rgba> expected;
    for (const std::string& input : inputs) {
        expected.push_back(imaging::make_thumbnail(input, 150, 100));
    }

    // One slot per thread and input: nothing is shared while they run.
    std::vector<std::vector<imaging::Rgba>> results(THREADS,
                                                    std::vector<imaging::Rgba>(inputs.size()));
    std::vector<int> failures(THREADS, 0);
    std::latch start(THREADS);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int round = 0; round < ROUNDS; ++round) {
                    for (std::size_t i = 0; i < inputs.size(); ++i) {
                        // rotate the order so different formats overlap
                        const std::size_t k = (i + static_cast<std::size_t>(t)) % inputs.size();
                        try {
                            imaging::Rgba got = imaging::make_thumbnail(inputs[k], 150, 100);
                            if (round == 0) {
                                results[t][k] = std::move(got);
                            } else if (got.pixels != results[t][k].pixels) {
                                ++failures[t];
                            }
                        } catch (const imaging::DecodeError&) {
                            ++failures[t];
                        }
                    }
                }
            });
        }
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(results[t][i].pixels, expected[i].pixels) << "thread " << t << " input " << i;
        }
    }
}

// Hundreds of decoding threads must not each bring helper threads along:
// every decoder runs in the calling thread, also those that decode a whole
// frame at once (WebP), and none leaves a thread behind.
TEST(Thumbnail, DecodesStartNoThreadsOfTheirOwn) {
    imaging::init();
    const std::string webp = encode_webp(from_picture(synthetic_photo(320, 240, 8)));
    // ThreadSanitizer starts a thread of its own with the first thread made.
    std::thread([] {}).join();
    const int threads_before = threads_in_process();
    // Each thread counts once all have decoded: its fellows at most, no helper.
    std::latch start(THREADS);
    std::latch decoded(THREADS);
    std::vector<int> seen(THREADS, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int round = 0; round < ROUNDS; ++round) {
                    imaging::make_thumbnail(webp, 150, 100);
                }
                decoded.arrive_and_wait();
                seen[t] = threads_in_process();
            });
        }
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_LE(seen[t], threads_before + THREADS) << "thread " << t;
    }
    EXPECT_EQ(threads_in_process(), threads_before);
}

}  // namespace
}  // namespace imaging_test
