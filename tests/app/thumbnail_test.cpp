// Thumbnails: the address chosen per card, background loading, drawing.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/app/app_fixture.hpp"
#include "tests/imaging/encode.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/stderr_capture.hpp"

namespace {

using app_test::AppTest;
using app_test::rss;
using test_support::enclosure;
using test_support::peak_kib;
using test_support::reset_peak;
using test_support::thread_count;

imaging_test::Image solid(int width, int height, const std::vector<int>& rgb) {
    return imaging_test::flat(width, height, imaging_test::Layout::rgb, rgb);
}

// A solid picture of the given size and colour, as PNG.
std::string picture(int width, int height, const std::vector<int>& rgb) {
    return imaging_test::encode_png(solid(width, height, rgb));
}

// A two-frame GIF: red first, then blue.
std::string animated_gif() {
    return imaging_test::encode_gif({solid(40, 30, {255, 0, 0}), solid(40, 30, {0, 0, 255})});
}

// Threads beside the pool's workers that loading pictures may add: the
// notifier's and what the imaging library starts.
constexpr std::size_t FEW_MORE_THREADS = 4;

class Thumbnails : public AppTest {
  protected:
    // Serves one feed with `entries` items, each carrying `item_extra`.
    void show(const std::string& image_xml, const std::string& item_extra, int entries = 1) {
        // httplib keeps the first handler of a path: every feed gets its own.
        const std::string path = "/feed" + std::to_string(feeds_served++);
        server.serve(path, rss("F", "d", entries, image_xml, item_extra));
        write_feed_list(server.url(path));
        make_quiet_view();
    }
    std::size_t image_requests() const {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.rfind("GET /img", 0) == 0;
        return n;
    }
    tk::Widget box(std::size_t card) const { return grid_cell(view->news_frames.at(card), 0, 0); }
    // The photo drawn in a box, or "" when nothing is drawn.
    static std::string drawn(const tk::Widget& canvas) {
        const std::string items = canvas({"find", "all"});
        if (items.empty())
            return "";
        EXPECT_EQ(canvas({"type", items}), "image");
        EXPECT_EQ(canvas({"coords", items}), "0.0 0.0");
        EXPECT_EQ(canvas({"itemcget", items, "-anchor"}), "nw");
        return canvas({"itemcget", items, "-image"});
    }
    int feeds_served = 0;

    // Writes a list of `feeds` feeds served under `prefix`, five entries each,
    // entry n carrying the picture /img/n.`extension`.
    void write_picture_feeds(int feeds, const std::string& prefix, const std::string& extension,
                             const std::string& type) {
        std::string list;
        for (int f = 0; f < feeds; ++f) {
            std::string items;
            for (int i = 0; i < 5; ++i) {
                const std::string n = std::to_string(f * 5 + i);
                items += "<item><title>" + n + "</title><link>http://example.org/" + n + "</link>" +
                         enclosure(server.url("/img/" + n + "." + extension), type) + "</item>";
            }
            const std::string path = prefix + std::to_string(f);
            server.serve(path, "<rss version=\"2.0\"><channel><title>P</title>" + items +
                                   "</channel></rss>");
            list += server.url(path) + "\n";
        }
        write_feed_list(list);
    }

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
    show("",
         "<link>http://example.org/page</link>" + enclosure(server.url("/img/x.png"), "Image/PNG"),
         2);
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
         "<link>http://example.org/page</link>" +
             enclosure(server.url("/img/own.png"), "image/png") +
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
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
                 "image/svg+xml");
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
        test_support::StderrCapture capture;
        show("<image><url>" + server.url("/img/logo.png") + "</url></image>", c.item_extra);
        linger();
        const std::string err = capture.text();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.stderr_lines) << err;
        EXPECT_TRUE(view->article_images.empty());
        EXPECT_EQ(drawn(box(1)), "");
        for (const auto& r : server.requests())
            EXPECT_NE(r, "GET /img/logo.png");
        view.reset();
    }
}

// Workers that fail at the same moment still write one whole line each: the
// server holds every request until all workers wait, then cuts each answer
// short at once.
TEST_F(Thumbnails, SimultaneousFailuresGiveOneWholeLineEach) {
    constexpr int FEEDS = 16;
    constexpr int PICTURES = FEEDS * 5;
    std::mutex mutex;
    std::condition_variable round_done;
    int round = 0, in_round = 0, answered = 0;
    server.http.Get(R"(/img/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
        {
            std::unique_lock lock(mutex);
            const int mine = round;
            const int size = std::min(app::NewsReaderApp::THUMBNAIL_WORKERS, PICTURES - answered);
            if (++in_round >= size) {
                answered += std::exchange(in_round, 0);
                ++round;
                round_done.notify_all();
            } else {
                round_done.wait_for(lock, std::chrono::seconds(2), [&] { return round != mine; });
            }
        }
        // Promises more than it sends: the download fails when the connection closes.
        res.set_content_provider(
            1000, "image/png", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    });
    write_picture_feeds(FEEDS, "/cut/", "png", "image/png");
    test_support::StderrCapture capture;
    make_quiet_view();
    wait_for([&] { return capture.lines() >= PICTURES; }, 60);
    linger();
    std::istringstream err(capture.text());
    const re2::RE2 whole("thumbnail: " + RE2::QuoteMeta(server.url("/img/")) + "(\\d+)\\.png: .+");
    std::set<int> pictures;
    for (std::string line; std::getline(err, line);) {
        int n = -1;
        EXPECT_TRUE(re2::RE2::FullMatch(line, whole, &n)) << line;
        EXPECT_TRUE(pictures.insert(n).second) << "twice: " << line;
    }
    EXPECT_EQ(pictures.size(), static_cast<std::size_t>(PICTURES));
}

TEST_F(Thumbnails, SilentImageServerIsGivenUpAfterAboutThreeSeconds) {
    test_support::SilentServer silent;
    test_support::StderrCapture capture;
    show("", enclosure(silent.url("/img/slow.png"), "image/png"));
    const auto start = std::chrono::steady_clock::now();
    wait_for([&] { return false; }, 4.5);
    const std::string err = capture.text();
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

TEST_F(Thumbnails, ARefreshDropsTheOldColumnsPictures) {
    std::atomic<bool> release{false};
    const std::string png = picture(20, 20, {255, 0, 0});
    server.http.Get("/img/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(png, "image/png");
    });
    show("", enclosure(server.url("/img/slow.png"), "image/png"), 2);
    ASSERT_TRUE(wait_for([&] { return image_requests() == 2; }));
    const tk::Widget old_box = box(1);
    testing::internal::CaptureStdout();
    view->setup_feed();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(old_box.exists());
    // The old downloads are given up; the new cards ask again.
    ASSERT_TRUE(wait_for([&] { return image_requests() == 4; }));
    release = true;
    ASSERT_TRUE(wait_for([&] { return view->article_images.size() == 2; }));
    linger();
    EXPECT_EQ(view->article_images.size(), 2u);
    EXPECT_NE(drawn(box(1)), "");
    EXPECT_NE(drawn(box(2)), "");
    EXPECT_EQ(image_requests(), 4u);
}

// A picture that arrives after a refresh belongs to a card that is gone, even
// though the new card in its place has taken the same path names: it is
// drawn nowhere. The old picture is sent while the refresh fetches the new
// feed, so its completion step waits in the queue until the new card is built.
TEST_F(Thumbnails, APictureArrivingAfterARefreshNeverLandsInTheNewCard) {
    std::atomic<bool> release{false};
    std::atomic<bool> old_sent{false};
    const std::string red = picture(20, 20, {255, 0, 0});
    server.http.Get("/img/old.png", [&](const httplib::Request&, httplib::Response& res) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content_provider(
            red.size(), "image/png",
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(red.data() + offset, length);
            },
            [&](bool success) { old_sent = success; });
    });
    server.serve("/img/new.png", picture(20, 20, {0, 0, 255}));
    server.http.Get("/new", [&](const httplib::Request&, httplib::Response& res) {
        release = true;
        for (int i = 0; i < 1000 && !old_sent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Time for the old worker to read, decode and post its picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        res.set_content(rss("N", "d", 1, "", enclosure(server.url("/img/new.png"), "image/png")),
                        "application/rss+xml");
    });
    show("", enclosure(server.url("/img/old.png"), "image/png"));
    ASSERT_TRUE(wait_for([&] { return image_requests() == 1; }));
    const tk::Widget old_box = box(1);

    write_feed_list(server.url("/new"));
    testing::internal::CaptureStdout();
    view->setup_feed();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(old_sent);
    ASSERT_EQ(box(1).path(), old_box.path());
    EXPECT_FALSE(old_box.exists());

    ASSERT_TRUE(wait_for([&] { return !view->article_images.empty(); }));
    linger();
    // The new card's picture alone: one photo, one item.
    EXPECT_EQ(view->article_images.size(), 1u);
    EXPECT_EQ(box(1)({"find", "all"}), "1");
    EXPECT_EQ(pixel(drawn(box(1)), 10, 10), "0 0 255");
}

// Twenty cards wait on a server that never answers: the workers' downloads
// are in flight, the other jobs queued. After a refresh the queued jobs send
// nothing, and the downloads in flight are given up before their 3 s stall
// (which would print a line each), freeing the workers for the new column.
TEST_F(Thumbnails, ARefreshSendsNothingForQueuedJobsAndGivesUpDownloadsInFlight) {
    test_support::SilentServer silent;
    std::string list;
    for (int f = 0; f < 4; ++f) {
        const std::string path = "/silent" + std::to_string(f);
        server.serve(path,
                     rss("S" + std::to_string(f), "d", 5, "",
                         enclosure(silent.url("/img/" + std::to_string(f) + ".png"), "image/png")));
        list += server.url(path) + "\n";
    }
    write_feed_list(list);
    make_quiet_view();
    const auto workers = static_cast<std::size_t>(app::NewsReaderApp::THUMBNAIL_WORKERS);
    ASSERT_TRUE(wait_for([&] { return silent.accepted() == workers; }));

    server.serve("/img/new.png", picture(16, 16, {0, 0, 255}));
    server.serve("/new", rss("N", "d", 5, "", enclosure(server.url("/img/new.png"), "image/png")));
    write_feed_list(server.url("/new"));
    test_support::StderrCapture capture;
    testing::internal::CaptureStdout();
    view->setup_feed();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(wait_for([&] { return view->article_images.size() == 5; }));
    wait_for([] { return false; }, 3.5);  // past the stall limit of the old downloads
    const std::string err = capture.text();
    EXPECT_EQ(err, "");
    EXPECT_EQ(silent.accepted(), workers);
    EXPECT_EQ(view->article_images.size(), 5u);
}

TEST_F(Thumbnails, ClosingTheViewWhileWorkersRunIsSafe) {
    std::atomic<bool> release{false};
    server.http.Get("/img/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(picture(20, 20, {1, 2, 3}), "image/png");
    });
    const std::string images_before = tk::call({"image", "names"});
    test_support::StderrCapture err;
    show("", enclosure(server.url("/img/slow.png"), "image/png"), 3);
    ASSERT_TRUE(wait_for([&] { return image_requests() == 3; }));
    view.reset();
    release = true;
    // Their completion steps find the view gone and do nothing: no photo is
    // made, and nothing is reported.
    linger();
    EXPECT_EQ(tk::call({"image", "names"}), images_before);
    EXPECT_EQ(err.text(), "");
}

// Many feeds from one server that answers at once: every picture arrives,
// and the threads stay bounded by the pool whatever the number of cards.
TEST_F(Thumbnails, TwoHundredFeedsOfFivePicturesAreAllDrawn) {
    const std::string png = picture(40, 30, {0, 128, 255});
    server.http.Get(R"(/img/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(png, "image/png");
    });
    server.http.Get(R"(/many/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::string items;
        for (int i = 0; i < 5; ++i) {
            const std::string n = req.matches[1].str() + std::to_string(i);
            items += "<item><title>" + n + "</title><link>http://example.org/" + n + "</link>" +
                     enclosure(server.url("/img/" + n + ".png"), "image/png") + "</item>";
        }
        res.set_content(
            "<rss version=\"2.0\"><channel><title>M</title>" + items + "</channel></rss>",
            "application/rss+xml");
    });
    std::string list;
    for (int f = 0; f < 200; ++f)
        list += server.url("/many/" + std::to_string(f)) + "\n";
    write_feed_list(list);

    const std::size_t threads_before = thread_count();
    const std::string names_before = test_support::thread_names();
    std::size_t threads_most = 0;
    std::string names_most;
    test_support::StderrCapture capture;
    make_quiet_view();
    const bool all = wait_for(
        [&] {
            if (const std::size_t n = thread_count(); n > threads_most) {
                threads_most = n;
                names_most = test_support::thread_names();
            }
            return view->article_images.size() == 1000;
        },
        120);
    const std::string err = capture.text();
    EXPECT_TRUE(all) << view->article_images.size() << " of 1000";
    EXPECT_EQ(err, "");
    EXPECT_LE(threads_most - threads_before,
              app::NewsReaderApp::THUMBNAIL_WORKERS + FEW_MORE_THREADS)
        << "before: " << names_before << "; at most: " << names_most;
    test_support::report("threads before", names_before);
    test_support::report("threads at most", names_most);
    ASSERT_EQ(view->news_frames.size(), 1200u);
    for (std::size_t card = 0; card < view->news_frames.size(); ++card) {
        if (card % 6 != 0) {
            EXPECT_NE(drawn(box(card)), "") << card;
        }
    }
}

// Twenty Saves in a row while a hundred slow pictures load: threads and
// toolkit images stay those of one column, and so does memory.
TEST_F(Thumbnails, TwentySavesWhileSlowPicturesLoadKeepOneColumnsWorth) {
    const std::string jpeg = imaging_test::encode_jpeg(solid(800, 600, {200, 120, 40}));
    server.http.Get(R"(/img/(\d+)\.jpg)", [&](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content(jpeg, "image/jpeg");
    });
    write_picture_feeds(20, "/slow/", "jpg", "image/jpeg");

    const std::size_t threads_before = thread_count();
    std::size_t threads_most = 0;
    std::size_t images_most = 0;
    const auto watch = [&] {
        threads_most = std::max(threads_most, thread_count());
        images_most = std::max(images_most, view->article_images.size());
    };
    reset_peak();
    testing::internal::CaptureStdout();
    make_view();
    ASSERT_TRUE(wait_for([&] { return watch(), view->article_images.size() == 100; }, 60));
    const long one_refresh = peak_kib();

    for (int save = 0; save < 20; ++save) {
        view->btn_settings({"invoke"});
        settle();
        grid_cell(*view->wn_settings, 2, 0)({"invoke"});
        settle();
        watch();
    }
    ASSERT_TRUE(wait_for([&] { return watch(), view->article_images.size() == 100; }, 60));
    linger();
    watch();
    testing::internal::GetCapturedStdout();
    const long after_saves = peak_kib();

    EXPECT_EQ(view->article_images.size(), 100u);
    EXPECT_LE(images_most, 100u);
    EXPECT_LE(threads_most - threads_before,
              app::NewsReaderApp::THUMBNAIL_WORKERS + FEW_MORE_THREADS);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers hold freed memory back (quarantine, shadow): no figure there.
    EXPECT_LE(after_saves, one_refresh * 12 / 10)
        << "peak KiB after one refresh " << one_refresh << ", after 20 Saves " << after_saves;
#endif
    std::cout << "[  MEASURE ] peak KiB: one refresh " << one_refresh << ", after 20 Saves "
              << after_saves << "; threads added at most " << threads_most - threads_before << '\n';
}

}  // namespace
