// Columns far longer than X11 can place in one window (positions are 16-bit):
// every card reachable with the wheel and the bar, shown once, in order,
// none overlapping, and no window placed outside the protocol's range.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "platform/os_name.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using app_test::AppTest;

constexpr int X_MIN = -32768;
constexpr int X_MAX = 32767;

// A mapped child of the inner panel: where it lies on the canvas (the
// column's own coordinates), and its window's position and height.
struct Shown {
    std::string path;
    double column_y;
    int y;
    int height;
};

class LongColumn : public AppTest, public testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // One Tcl pass over the panel's children per view instead of a call
        // per child from C++.
        tk::call({"proc", "shown_children", "canvas port", R"tcl(
            set out {}
            set top [winfo rooty $canvas]
            foreach c [winfo children $port] {
                if {[winfo ismapped $c]} {
                    lappend out $c [$canvas canvasy [expr {[winfo rooty $c] - $top}]] \
                        [winfo y $c] [winfo height $c]
                }
            }
            return $out
        )tcl"});
    }

    app::NewsReaderApp& build(int feeds) {
        return make_column(feeds,
                           "<author>someone@example.org</author>"
                           "<pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate>");
    }

    widgets::ScrollFrame& area() const { return *view->news_frame_wrapper; }

    std::vector<Shown> shown() const {
        std::istringstream in(
            tk::call({"shown_children", area().canvas.path(), area().viewPort.path()}));
        std::vector<Shown> out;
        Shown s;
        while (in >> s.path >> s.column_y >> s.y >> s.height)
            out.push_back(s);
        return out;
    }

    std::pair<double, double> bar() const {
        std::istringstream in(area().vsb({"get"}));
        double first = 0, last = 0;
        in >> first >> last;
        return {first, last};
    }

    int root_y(const tk::Widget& w) const {
        return std::stoi(tk::call({"winfo", "rooty", w.path()}));
    }
    int height(const tk::Widget& w) const {
        return std::stoi(tk::call({"winfo", "height", w.path()}));
    }

    // The card lies wholly inside the canvas's visible area.
    void expect_fully_visible(const tk::Widget& card) const {
        const tk::Widget& canvas = area().canvas;
        const int inset =
            std::stoi(canvas.cget("-highlightthickness")) + std::stoi(canvas.cget("-borderwidth"));
        ASSERT_EQ(tk::call({"winfo", "ismapped", card.path()}), "1") << card.path();
        EXPECT_GE(root_y(card), root_y(canvas) + inset);
        EXPECT_LE(root_y(card) + height(card), root_y(canvas) + height(canvas) - inset);
    }

    // Walks the column a page at a time through the bar's own command, as a
    // click in its trough does, checking each view; then the whole column.
    void expect_every_card_once_in_order() {
        std::map<std::string, std::size_t> order;
        for (std::size_t i = 0; i < view->news_frames.size(); ++i)
            order[view->news_frames[i].path()] = i;
        std::map<std::string, std::pair<double, int>> seen;  // column y, height

        const std::string bar_command = area().vsb.cget("-command");
        tk::call({bar_command, "moveto", "0"});
        settle();
        for (int page = 0;; ++page) {
            ASSERT_LT(page, 5000);
            const auto now = shown();
            for (std::size_t i = 0; i < now.size(); ++i) {
                const auto& s = now[i];
                ASSERT_TRUE(order.contains(s.path)) << s.path;
                EXPECT_TRUE(s.y >= X_MIN && s.y <= X_MAX && s.height <= X_MAX) << s.path;
                const auto [it, fresh] = seen.emplace(s.path, std::make_pair(s.column_y, s.height));
                if (!fresh) {
                    EXPECT_EQ(it->second.first, s.column_y) << s.path << " moved in the column";
                }
            }
            for (const auto* w : {&area().viewPort, &area().canvas}) {
                EXPECT_LE(std::abs(std::stoi(tk::call({"winfo", "y", w->path()}))), X_MAX);
                EXPECT_LE(height(*w), X_MAX);
            }
            if (bar().second >= 1.0)
                break;
            tk::call({bar_command, "scroll", "1", "pages"});
            tk::call({"update", "idletasks"});
        }

        ASSERT_EQ(seen.size(), view->news_frames.size());
        double bottom = -1e18;
        for (const auto& card : view->news_frames) {
            const auto& [y, h] = seen.at(card.path());
            EXPECT_GE(y, bottom) << card.path() << " overlaps the card above or is out of order";
            bottom = y + h;
        }
    }

    void scroll_to_end_with_the_wheel() {
        area().yview_moveto(0);
        tk::call({"event", "generate", area().viewPort.path(), "<Enter>", "-x", "5", "-y", "5"});
        int steps = 0;
        while (bar().second < 1.0 && steps < 100000) {
            tk::call(
                {"event", "generate", area().viewPort.path(), "<Button-5>", "-x", "5", "-y", "5"});
            if (++steps % 200 == 0)
                tk::call({"update", "idletasks"});
        }
        tk::call({"event", "generate", area().viewPort.path(), "<Leave>"});
        settle();
    }

    // Presses the slider, drags it to the bottom of the bar, lets go.
    void drag_the_bar_to_the_end() {
        area().yview_moveto(0);
        settle();
        const tk::Widget& vsb = area().vsb;
        const std::string x =
            std::to_string(std::stoi(tk::call({"winfo", "width", vsb.path()})) / 2);
        int y = 0;
        while (y < height(vsb) && vsb({"identify", x, std::to_string(y)}) != "slider")
            ++y;
        ASSERT_LT(y, height(vsb)) << "no slider";
        const std::string end = std::to_string(height(vsb) - 1);
        tk::call(
            {"event", "generate", vsb.path(), "<ButtonPress-1>", "-x", x, "-y", std::to_string(y)});
        tk::call({"event", "generate", vsb.path(), "<B1-Motion>", "-x", x, "-y", end});
        tk::call({"event", "generate", vsb.path(), "<ButtonRelease-1>", "-x", x, "-y", end});
        settle();
    }
};

TEST_P(LongColumn, EveryCardReachableOnceInOrder) {
    if (platform::os_name() != "Linux")
        GTEST_SKIP() << "X11 wheel buttons";
    auto& v = build(GetParam());
    ASSERT_EQ(v.news_frames.size(), static_cast<std::size_t>(GetParam() * 6));

    scroll_to_end_with_the_wheel();
    EXPECT_EQ(bar().second, 1.0);
    expect_fully_visible(v.news_frames.back());

    drag_the_bar_to_the_end();
    EXPECT_EQ(bar().second, 1.0);
    expect_fully_visible(v.news_frames.back());

    expect_every_card_once_in_order();

    // A refresh from the far end to a short list: the view comes back
    // within the new column, which is whole and reachable.
    write_feed_list(server.url("/f0") + "\n" + server.url("/f1"));
    testing::internal::CaptureStdout();
    v.setup_feed();
    settle();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(v.news_frames.size(), 12u);
    EXPECT_GE(bar().first, 0.0);
    EXPECT_LE(bar().second, 1.0);
    EXPECT_FALSE(shown().empty());
    area().yview_moveto(1.0);
    settle();
    expect_fully_visible(v.news_frames.back());
    expect_every_card_once_in_order();
}

INSTANTIATE_TEST_SUITE_P(Feeds, LongColumn, testing::Values(60, 300),
                         [](const auto& param) { return std::to_string(param.param) + "Feeds"; });

}  // namespace
