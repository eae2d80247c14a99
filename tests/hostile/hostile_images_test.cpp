// Pictures that cannot be shown: bombs, lies about size and type, files cut
// short. Each leaves a grey box and one line on standard error.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/hostile/hostile_fixture.hpp"
#include "tests/imaging/encode.hpp"
#include "tests/support/hostile_bodies.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/stderr_capture.hpp"

namespace {

using hostile_test::Hostile;
using hostile_test::occurrences;
using test_support::channel;
using test_support::compressed;
using test_support::enclosure;
using test_support::grey_png;
using test_support::item;
using test_support::materialize;
using test_support::MiB;
using test_support::peak_mib;
using test_support::Pieces;
using test_support::report;
using test_support::reset_peak;
using test_support::rss;
using test_support::Wrapper;

// The rgb vector goes to flat together with Layout::rgb, so callers give three channel values, as
// in {0, 200, 0} for green.
std::string solid_png(int width, int height, const std::vector<int>& rgb) {
    return imaging_test::encode_png(
        imaging_test::flat(width, height, imaging_test::Layout::rgb, rgb));
}

// ---- hostile images -----------------------------------------------------------

TEST_F(Hostile, BadImagesLeaveGreyBoxesAndOneLineEach) {
    // Used twice: served as the one good picture, and put at the front of the gzip bomb, whose
    // inflated bytes thus begin as a real PNG.
    const std::string good_png = solid_png(30, 20, {0, 200, 0});
    // Noise compresses badly, so cutting the file in half cuts into pixel data.
    const imaging_test::Image noise = imaging_test::noise(300, 200, 1);
    const std::string jpeg = imaging_test::encode_jpeg(noise),
                      png = imaging_test::encode_png(noise);
    // 10 000 × 10 000 grey pixels, complete, in about 100 KiB.
    std::string rows;
    // One chunk is 100 rows of 10 001 bytes, 1 000 100 bytes in all. Repeated 100 times it gives
    // the 10 000 rows the header declares, so this picture lacks nothing.
    for (int r = 0; r < 100; ++r)
        rows += std::string(10'001, '\0');  // filter byte + pixels
    const std::string full_bomb =
        grey_png(10'000, 10'000, materialize(compressed(Wrapper::zlib, "", rows, 100)));
    // Guards the premise of the case: about 100 MB of pixel rows must travel in fewer than 200 000
    // bytes.
    ASSERT_LT(full_bomb.size(), 200'000u);
    // A real picture followed by 64 MiB of zeros, gzipped for the transport.
    const Pieces gzip_bomb = compressed(Wrapper::gzip, good_png, std::string(MiB, '\0'), 64);

    struct Case {
        const char* name;
        std::string bytes;
        std::string type;
        std::string content_encoding;
    };
    // The first case declares 30 000 rows but carries one, a filter byte and 30 000 pixels, since
    // a repeat of 0 adds nothing to the prefix.
    const Case cases[] = {
        {"header declaring 30000 x 30000",
         grey_png(30'000, 30'000,
                  materialize(compressed(Wrapper::zlib, std::string(30'001, '\0'), "", 0))),
         "image/png", ""},
        {"decompression bomb", full_bomb, "image/png", ""},
        {"gzip bomb", materialize(gzip_bomb), "image/png", "gzip"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "image/jpeg", ""},
        {"truncated png", png.substr(0, png.size() / 2), "image/png", ""},
        {"vector drawing", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
         "image/svg+xml", ""},
        {"web page as png", "<html><body>hello</body></html>", "image/png", ""},
    };

    // One feed per picture: a card per feed, the good picture first.
    server.serve("/img/good.png", good_png, "image/png");
    std::vector<std::string> urls = {
        feed("/pictures/good",
             channel("Pictures", "d",
                     item("Good picture", "ok", enclosure(server.url("/img/good.png")))))};
    std::vector<std::string> expected = {"Pictures", "-"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = "/img/case" + std::to_string(i);
        // c is a reference into cases, so the captured reference outlives this turn of the loop
        // and holds until the test body returns.
        server.http.Get(path, [&c](const httplib::Request&, httplib::Response& res) {
            if (!c.content_encoding.empty())
                res.set_header("Content-Encoding", c.content_encoding);
            res.set_content(c.bytes, c.type);
        });
        urls.push_back(
            feed("/pictures/" + std::to_string(i),
                 channel(c.name, "d",
                         item("Bad picture", "broken", enclosure(server.url(path), c.type)))));
        // urls and expected grow in step. A feed with one item adds a header card and a news card,
        // even when its picture fails.
        expected.insert(expected.end(), {c.name, "-"});
    }
    urls.push_back(good_feed());
    expected.insert(expected.end(), {"Good", "-"});
    list_feeds(urls);

    // The peak is reset after the bodies are built, so the cost of encoding them stays out of the
    // measurement.
    reset_peak();
    test_support::StderrCapture err;
    refresh();
    // Pictures may still be loading when the view is built, so the test polls for both signs of
    // the end: a line for each bad picture and the stored good one.
    const bool all_done = wait_for(
        [&] { return err.lines() >= std::size(cases) && !view->article_images.empty(); }, 30);
    wait_for([] { return false; }, 0.5);  // room for lines that should not come
    const std::string log = err.text();
    const long peak = peak_mib();

    EXPECT_TRUE(all_done) << log;
    // Stops the test on a mismatch, because the box indexes below rest on this layout.
    ASSERT_EQ(column(), expected);
    // Card 1 is the good news card. Its canvas holds at least one item once the picture is drawn;
    // an empty answer means nothing was drawn.
    EXPECT_NE(box(1)({"find", "all"}), "");
    EXPECT_EQ(view->article_images.size(), 1u);
    EXPECT_EQ(err.lines(), std::size(cases)) << log;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(occurrences(log, server.url("/img/case" + std::to_string(i)) + ":"), 1u) << log;
        // Cards 0 and 1 belong to the good picture, so case i has its header at 2 + 2i and its
        // news card at 3 + 2i: 3 for the first case, 15 for the seventh.
        EXPECT_EQ(box(3 + 2 * i)({"find", "all"}), "");
        EXPECT_EQ(box(3 + 2 * i).cget("-bg"), "grey50");
    }
    EXPECT_LT(peak, 1024);
    report("bad_images_peak_mib", std::to_string(peak));
    std::cout << log;
}
}  // namespace
