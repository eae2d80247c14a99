// Thumbnails: the address chosen per card, background loading, drawing.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/app/app_fixture.hpp"
#include "tests/imaging/encode.hpp"

namespace {

using app_test::AppTest;
using app_test::rss;

vips::VImage solid(int width, int height, std::vector<double> rgb) {
    return vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
        .new_from_image(rgb)
        .cast(VIPS_FORMAT_UCHAR);
}

// A solid picture of the given size and colour, as PNG.
std::string picture(int width, int height, std::vector<double> rgb) {
    return imaging_test::encode(solid(width, height, std::move(rgb)), ".png");
}

// A two-frame GIF: red first, then blue.
std::string animated_gif() {
    return imaging_test::encode(
        imaging_test::animation({solid(40, 30, {255, 0, 0}), solid(40, 30, {0, 0, 255})}), ".gif");
}

std::string enclosure(const std::string& url, const std::string& type) {
    return "<enclosure url=\"" + url + "\" type=\"" + type + "\" length=\"1\"/>";
}

class Thumbnails : public AppTest {
protected:
    // Serves one feed with `entries` items, each carrying `item_extra`.
    void show(const std::string& image_xml, const std::string& item_extra, int entries = 1) {
        // httplib keeps the first handler of a path: every feed gets its own.
        const std::string path = "/feed" + std::to_string(feeds_served++);
        server.serve(path, rss("F", "d", entries, image_xml, item_extra));
        write_feed_list(server.url(path));
        testing::internal::CaptureStdout();
        make_view();
        testing::internal::GetCapturedStdout();
    }
    std::size_t image_requests() const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.rfind("GET /img", 0) == 0;
        return n;
    }
    tk::Widget box(std::size_t card) const { return grid_cell(view->news_frames.at(card), 0, 0); }
    // The photo drawn in a box, or "" when nothing is drawn.
    static std::string drawn(const tk::Widget& canvas) {
        const std::string items = canvas({"find", "all"});
        if (items.empty()) return "";
        EXPECT_EQ(canvas({"type", items}), "image");
        EXPECT_EQ(canvas({"coords", items}), "0.0 0.0");
        EXPECT_EQ(canvas({"itemcget", items, "-anchor"}), "nw");
        return canvas({"itemcget", items, "-image"});
    }
    int feeds_served = 0;

    static std::string pixel(const std::string& photo, int x, int y) {
        return tk::call({photo, "get", std::to_string(x), std::to_string(y)});
    }
    // Lets workers that leave no trace in the view finish (generously, for
    // sanitizer builds).
    static void linger() {
        wait_for([] { return false; }, 2.0);
    }
};

TEST_F(Thumbnails, NoImageAnywhereMeansNoWorkerAndNoRequest) {
    server.serve("/img/x.png", picture(10, 10, {255, 0, 0}));
    show("", "<link>http://example.org/page</link>" + enclosure(server.url("/img/x.png"), "Image/PNG"), 2);
    linger();
    EXPECT_EQ(image_requests(), 0u);
    EXPECT_TRUE(view->article_images.empty());
    EXPECT_EQ(drawn(box(1)), "");
}

TEST_F(Thumbnails, FeedPictureIsDownloadedOncePerCard) {
    server.serve("/img/logo.png", picture(300, 300, {0, 200, 0}));
    show("<image><url>" + server.url("/img/logo.png") + "</url></image>", "", 3);
    ASSERT_TRUE(wait_for([&] { return view->article_images.size() == 3; }));
    EXPECT_EQ(image_requests(), 3u);
    for (std::size_t card = 1; card <= 3; ++card) {
        const std::string photo = drawn(box(card));
        ASSERT_NE(photo, "");
        EXPECT_EQ(tk::call({"image", "width", photo}), "150");
        EXPECT_EQ(tk::call({"image", "height", photo}), "100");
        EXPECT_EQ(pixel(photo, 75, 50), "0 200 0");
    }
}

TEST_F(Thumbnails, FirstImageLinkWinsOverPageLinksAndTheFeedPicture) {
    server.serve("/img/own.png", picture(16, 16, {255, 0, 0}));
    server.serve("/img/second.png", picture(16, 16, {0, 0, 255}));
    server.serve("/img/logo.png", picture(16, 16, {0, 255, 0}));
    show("<image><url>" + server.url("/img/logo.png") + "</url></image>",
         "<link>http://example.org/page</link>" + enclosure(server.url("/img/own.png"), "image/png") +
             enclosure(server.url("/img/second.png"), "image/png"));
    ASSERT_TRUE(wait_for([&] { return view->article_images.size() == 1; }));
    // A 16 x 16 icon is enlarged to fill the box.
    const std::string photo = drawn(box(1));
    EXPECT_EQ(tk::call({"image", "width", photo}), "150");
    EXPECT_EQ(pixel(photo, 0, 0), "255 0 0");
    EXPECT_EQ(pixel(photo, 149, 99), "255 0 0");
    EXPECT_EQ(server.requests().back(), "GET /img/own.png");
    EXPECT_EQ(image_requests(), 1u);
}

TEST_F(Thumbnails, FailuresLeaveTheBoxGreyAndTryNothingElse) {
    server.http.Get("/img/missing.png", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    server.serve("/img/drawing.svg",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", "image/svg+xml");
    server.serve("/img/page.png", "<html><body>hello</body></html>", "text/html");
    server.serve("/img/logo.png", picture(16, 16, {0, 255, 0}));
    struct Case {
        const char* name;
        std::string item_extra;
        int stderr_lines;
    };
    const Case cases[] = {
        {"404 is silent", enclosure(server.url("/img/missing.png"), "image/png"), 0},
        {"two image links, the first fails",
         enclosure(server.url("/img/missing.png"), "image/png") +
             enclosure(server.url("/img/logo.png"), "image/png"),
         0},
        {"empty href", enclosure("", "image/jpeg"), 1},
        {"vector drawing", enclosure(server.url("/img/drawing.svg"), "image/svg+xml"), 1},
        {"web page instead of an image", enclosure(server.url("/img/page.png"), "image/png"), 1},
        // A relative one would be resolved against the feed's address.
        {"not an address", enclosure("http://[not a url", "image/png"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        show("<image><url>" + server.url("/img/logo.png") + "</url></image>", c.item_extra);
        linger();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.stderr_lines) << err;
        EXPECT_TRUE(view->article_images.empty());
        EXPECT_EQ(drawn(box(1)), "");
        for (const auto& r : server.requests()) EXPECT_NE(r, "GET /img/logo.png");
        view.reset();
    }
}

TEST_F(Thumbnails, SilentImageServerIsGivenUpAfterAboutThreeSeconds) {
    test_support::SilentServer silent;
    testing::internal::CaptureStderr();
    show("", enclosure(silent.url("/img/slow.png"), "image/png"));
    const auto start = std::chrono::steady_clock::now();
    std::string err;
    wait_for([&] { return false; }, 4.5);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(drawn(box(1)), "");
}

TEST_F(Thumbnails, AnimatedPictureShowsItsFirstFrame) {
    server.serve("/img/anim.gif", animated_gif(), "image/gif");
    show("", enclosure(server.url("/img/anim.gif"), "image/gif"));
    ASSERT_TRUE(wait_for([&] { return view->article_images.size() == 1; }));
    const std::string photo = drawn(box(1));
    EXPECT_EQ(pixel(photo, 75, 10), "255 0 0");
    EXPECT_EQ(pixel(photo, 75, 90), "255 0 0");
}

TEST_F(Thumbnails, WorkersOutlivingARefreshAppendButDrawNowhere) {
    std::atomic<bool> release{false};
    const std::string png = picture(20, 20, {255, 0, 0});
    server.http.Get("/img/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(png, "image/png");
    });
    show("", enclosure(server.url("/img/slow.png"), "image/png"), 2);
    const tk::Widget old_box = box(1);
    testing::internal::CaptureStdout();
    view->setup_feed();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(old_box.exists());
    release = true;
    // Two old workers and two new ones, each drawing nowhere or in a new box.
    ASSERT_TRUE(wait_for([&] { return view->article_images.size() == 4; }));
    EXPECT_NE(drawn(box(1)), "");
    EXPECT_NE(drawn(box(2)), "");
    EXPECT_EQ(image_requests(), 4u);
}

TEST_F(Thumbnails, ClosingTheViewWhileWorkersRunIsSafe) {
    std::atomic<bool> release{false};
    server.http.Get("/img/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(picture(20, 20, {1, 2, 3}), "image/png");
    });
    show("", enclosure(server.url("/img/slow.png"), "image/png"), 3);
    view.reset();
    release = true;
    // Their completion steps find the view gone and do nothing.
    linger();
    SUCCEED();
}

}  // namespace
