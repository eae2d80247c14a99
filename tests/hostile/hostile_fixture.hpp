// Shared ground of the hostile-server suites: the main view against servers
// that misbehave on purpose. Whatever they do, the reader keeps running, the
// feed list file stays as it was, and the good feeds and pictures still show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/app_fixture.hpp"
#include "tests/support/feed_builders.hpp"
#include "tests/support/file_bytes.hpp"

namespace hostile_test {

using test_support::read_bytes;

inline std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class Hostile : public app_test::AppTest {
  protected:
    void TearDown() override {
        expect_list_kept();
        AppTest::TearDown();
    }

    // Writes the feed list and remembers it, to prove later it was never touched.
    void list_feeds(const std::vector<std::string>& urls) {
        list_.clear();
        for (const auto& url : urls)
            list_ += url + "\n";
        write_feed_list(list_);
    }
    void expect_list_kept() const {
        if (!list_.empty()) {
            EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), list_);
        }
    }

    std::string feed(const std::string& path, std::string body) {
        server.serve(path, std::move(body));
        return server.url(path);
    }
    std::string good_feed() { return feed("/good", test_support::rss("Good", "still here", 1)); }

    // Builds a new view; returns the program's stdout and the seconds taken.
    std::pair<std::string, double> refresh() {
        view.reset();
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        make_view();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {testing::internal::GetCapturedStdout(), seconds};
    }

    // Header-card titles top to bottom; news cards as "-".
    std::vector<std::string> column() const {
        std::vector<std::string> out;
        for (const auto& card : view->news_frames) {
            out.push_back(card.cget("-bg") == "thistle2" ? children(card).at(0).cget("-text")
                                                         : "-");
        }
        return out;
    }
    static std::vector<std::string> good_column() { return {"Good", "-"}; }

    static std::size_t status_lines(const std::string& out, int status = 200) {
        return occurrences(out, "'STATUS RESPONSE: <Response [" + std::to_string(status) + "]>'");
    }

    // Every label text in the column.
    std::vector<std::string> label_texts() const {
        std::vector<std::string> out;
        for (const auto& card : view->news_frames) {
            for (const auto& w : children(card)) {
                if (tk::call({"winfo", "class", w.path()}) == "Label")
                    out.push_back(w.cget("-text"));
            }
        }
        return out;
    }

    tk::Widget box(std::size_t card) const { return grid_cell(view->news_frames.at(card), 0, 0); }

    std::string list_;
};

}  // namespace hostile_test
