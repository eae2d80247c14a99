/*
 * Checks a scrolling panel in a live Tk window: how wheel events turn into steps, how the scroll
 * region follows the content, and how stacked children are mapped only while in view. The fixture
 * builds one frame in the root window for each of its tests. The tests then change content, size
 * or position, or generate events, and read the outcome back from Tk, mostly as text. Tk puts
 * layout off until it is idle, so settle() has to run before widget geometry is read. The stacked
 * tests share that fixture but append children instead of gridding them.
 */
#include "widgets/scroll_frame.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/os_name.hpp"
#include "tk/interp.hpp"

namespace {

using widgets::ScrollFrame;
using widgets::wheel_steps;
using widgets::WheelEvent;

// One event and the steps expected for it. Empty `steps` means the event is no wheel move on that
// system; 0 means a wheel move too small to scroll.
struct WheelCase {
    const char* os;
    WheelEvent event;
    std::optional<int> steps;
};

// On Windows a step is 120 units, with the sign turned and the fraction dropped: 180 gives -1 and
// -119 gives 0. On Darwin the delta itself counts, so 1.7 gives -1. The other names go by buttons
// 4 and 5 and ignore the delta. Names are case-sensitive: "windows" with only a delta gives
// nothing.
TEST(WheelSteps, FollowTheTableOfEachSystem) {
    const WheelCase cases[] = {
        {"Windows", {120.0, {}}, -1}, {"Windows", {-120.0, {}}, 1}, {"Windows", {240.0, {}}, -2},
        {"Windows", {180.0, {}}, -1}, {"Windows", {60.0, {}}, 0},   {"Windows", {-119.0, {}}, 0},
        {"Windows", {-240.0, {}}, 2}, {"Darwin", {3.0, {}}, -3},    {"Darwin", {-1.0, {}}, 1},
        {"Darwin", {1.7, {}}, -1},    {"Darwin", {2.0, {}}, -2},    {"Darwin", {-2.0, {}}, 2},
        {"Linux", {{}, 4}, -1},       {"Linux", {{}, 5}, 1},        {"Linux", {120.0, 4}, -1},
        {"Linux", {{}, 1}, {}},       {"Linux", {{}, {}}, {}},      {"FreeBSD", {120.0, {}}, {}},
        {"FreeBSD", {{}, 5}, 1},      {"windows", {120.0, {}}, {}},
    };
    for (const auto& c : cases) {
        std::ostringstream name;
        // The values -999 and -1 stand for a missing field in the failure message only.
        name << c.os << " delta=" << c.event.delta.value_or(-999)
             << " num=" << c.event.num.value_or(-1);
        EXPECT_EQ(wheel_steps(c.os, c.event), c.steps) << name.str();
    }
}

class ScrollFrameTest : public testing::Test {
  protected:
    void SetUp() override {
        // A size set explicitly keeps the window from growing to fit its content, so sixty rows
        // really overflow it.
        tk::call({"wm", "geometry", ".", "300x200+0+0"});
        frame = std::make_unique<ScrollFrame>(tk::root());
        frame->pack({"-fill", "both", "-expand", "true"});
        settle();
    }
    void TearDown() override { frame.reset(); }

    // Tk's `update` handles pending events and idle callbacks, which is where geometry is worked
    // out. Without it, winfo would still report the old sizes and places.
    static void settle() {
        tk::call({"update"});
        tk::interp().update();
    }
    // Grids the labels straight into the panel, the ordinary way to fill it. The handles go out of
    // scope here, but the labels stay in Tk.
    void fill_rows(int rows) {
        for (int r = 0; r < rows; ++r) {
            auto label = tk::Widget::create("label", frame->viewPort, {"-text", std::to_string(r)});
            label.grid({"-row", std::to_string(r), "-column", "0"});
        }
        settle();
    }
    // `yview` returns two fractions, the top and bottom of the visible part. stod stops at the
    // space between them, so this is the first.
    double top() const { return std::stod(frame->canvas({"yview"})); }
    int canvas_height() const {
        return std::stoi(tk::call({"winfo", "height", frame->canvas.path()}));
    }
    double region_height() const {
        std::istringstream in(frame->canvas.cget("-scrollregion"));
        double x0, y0, x1, y1;
        in >> x0 >> y0 >> x1 >> y1;
        return y1 - y0;
    }
    // The event passes through all the widget's binding tags, "all" included, so application-wide
    // bindings fire as for a real press.
    void generate(const std::string& widget, const std::string& event) {
        tk::call({"event", "generate", widget, event, "-x", "5", "-y", "5"});
        settle();
    }

    std::unique_ptr<ScrollFrame> frame;
};

TEST_F(ScrollFrameTest, HoldsOneWindowItemAndARegionFromTheStart) {
    // `find all` lists the ids of all items, so equality with one id also proves that there is no
    // second item.
    EXPECT_EQ(frame->canvas({"find", "all"}), frame->canvas_window);
    EXPECT_EQ(frame->canvas({"type", frame->canvas_window}), "window");
    EXPECT_EQ(frame->canvas({"coords", frame->canvas_window}), "4.0 4.0");
    EXPECT_EQ(frame->canvas({"itemcget", frame->canvas_window, "-anchor"}), "nw");
    EXPECT_EQ(frame->canvas({"itemcget", frame->canvas_window, "-window"}), frame->viewPort.path());
    EXPECT_NE(frame->canvas.cget("-scrollregion"), "");
    EXPECT_EQ(frame->canvas.cget("-borderwidth"), "0");
    EXPECT_EQ(frame->vsb.cget("-orient"), "vertical");
    // The bar is packed first, on the right.
    EXPECT_EQ(tk::call({"pack", "slaves", frame->path()}),
              frame->vsb.path() + " " + frame->canvas.path());
}

TEST_F(ScrollFrameTest, ResizingTheCanvasSetsThePanelWidth) {
    tk::call({"wm", "geometry", ".", "420x200"});
    settle();
    // The panel takes its width from the canvas, not from what its children ask for; the window
    // item and the panel itself must both agree.
    const std::string width = tk::call({"winfo", "width", frame->canvas.path()});
    EXPECT_EQ(frame->canvas({"itemcget", frame->canvas_window, "-width"}), width);
    EXPECT_EQ(tk::call({"winfo", "width", frame->viewPort.path()}), width);
}

TEST_F(ScrollFrameTest, ScrollRegionFollowsTheContent) {
    const double empty = region_height();
    fill_rows(60);
    const double full = region_height();
    // The height of a row depends on the font, so this is only a loose lower bound.
    EXPECT_GT(full, empty + 500);
    EXPECT_EQ(frame->canvas.cget("-scrollregion"), tk::call({frame->canvas.path(), "bbox", "all"}));
    // The bar's slider shows the visible fraction.
    std::istringstream bar(frame->vsb({"get"}));
    double first, last;
    bar >> first >> last;
    EXPECT_NEAR(last - first, canvas_height() / full, 0.02);
}

TEST_F(ScrollFrameTest, WheelButtonsScrollOneTenthWhileThePointerIsInside) {
    if (platform::os_name() != "Linux")
        GTEST_SKIP() << "X11 wheel buttons";
    fill_rows(60);
    auto label = tk::Widget::create("label", tk::root(), {"-text", "elsewhere"});
    // Packed ahead of the frame, the label takes its strip at the top and lies outside the
    // scrolled area. This shrinks the canvas, so its height is measured only afterwards.
    label.pack({"-before", frame->path(), "-side", "top"});
    settle();

    // Outside: no application-wide binding, nothing moves.
    generate(label.path(), "<Button-5>");
    EXPECT_EQ(top(), 0.0);

    // Entering the panel is what installs the application-wide bindings; leaving it below removes
    // those for both buttons.
    generate(frame->viewPort.path(), "<Enter>");
    EXPECT_NE(tk::call({"bind", "all", "<Button-5>"}), "");
    // Application-wide: a press on any widget scrolls the news area.
    generate(label.path(), "<Button-5>");
    // The integer division drops part of a pixel: a height of 183 moves by 18. Dividing by the
    // region's height turns pixels into the fraction that top() returns.
    const double unit = (canvas_height() / 10) / region_height();
    EXPECT_NEAR(top(), unit, 1.5 / region_height());
    generate(label.path(), "<Button-5>");
    // The tolerance grows from 1.5 to 2.5 pixels because each step may round once more.
    EXPECT_NEAR(top(), 2 * unit, 2.5 / region_height());
    generate(label.path(), "<Button-4>");
    EXPECT_NEAR(top(), unit, 2.5 / region_height());

    generate(frame->viewPort.path(), "<Leave>");
    EXPECT_EQ(tk::call({"bind", "all", "<Button-4>"}), "");
    EXPECT_EQ(tk::call({"bind", "all", "<Button-5>"}), "");
    const double before = top();
    generate(label.path(), "<Button-5>");
    EXPECT_EQ(top(), before);
    // The label is a child of the root window, not of the frame, so it has to be removed
    // separately.
    label.destroy();
}

TEST_F(ScrollFrameTest, ShortContentLeavesNothingToScroll) {
    if (platform::os_name() != "Linux")
        GTEST_SKIP() << "X11 wheel buttons";
    // Two labels are shorter than the 200-pixel window. The binding is active here, so it is the
    // lack of overflow that must keep the top at 0.
    fill_rows(2);
    generate(frame->viewPort.path(), "<Enter>");
    generate(frame->viewPort.path(), "<Button-5>");
    EXPECT_EQ(top(), 0.0);
}

// There is one application-wide binding per button, whichever frame set it. Entering the second
// frame replaces the first one's script, and leaving the first then clears the binding although
// the second had installed it.
TEST_F(ScrollFrameTest, ASecondFrameTakesOverAndEitherLeaveRemoves) {
    if (platform::os_name() != "Linux")
        GTEST_SKIP() << "X11 wheel buttons";
    tk::call({"wm", "geometry", ".", "600x200"});
    frame->pack({"-side", "left"});
    auto other = std::make_unique<ScrollFrame>(tk::root());
    other->pack({"-side", "left", "-fill", "both", "-expand", "true"});
    settle();
    generate(frame->viewPort.path(), "<Enter>");
    const std::string first = tk::call({"bind", "all", "<Button-5>"});
    generate(other->viewPort.path(), "<Enter>");
    const std::string second = tk::call({"bind", "all", "<Button-5>"});
    EXPECT_NE(first, second);
    generate(frame->viewPort.path(), "<Leave>");
    EXPECT_EQ(tk::call({"bind", "all", "<Button-5>"}), "");
}

// Children stacked with append: the column's layout is kept as numbers and
// only the children in view have a mapped window.
class StackedColumn : public ScrollFrameTest {
  protected:
    // The frames have no children of their own, so each gets exactly the height asked for, and
    // positions can be worked out as row times height.
    std::vector<tk::Widget> stack_rows(int rows, int height) {
        std::vector<tk::Widget> out;
        for (int r = 0; r < rows; ++r) {
            out.push_back(
                tk::Widget::create("frame", frame->viewPort, {"-height", std::to_string(height)}));
            frame->append(out.back());
        }
        settle();
        return out;
    }
    // Relative to the panel, so a child that begins above the view has a negative value.
    static int y_of(const tk::Widget& w) { return std::stoi(tk::call({"winfo", "y", w.path()})); }
    static bool mapped(const tk::Widget& w) {
        return tk::call({"winfo", "ismapped", w.path()}) == "1";
    }
    // winfo's height includes the focus highlight at both edges. With a height of 200 and a
    // highlight of 2, 196 pixels show content.
    int visible() const {
        return canvas_height() - 2 * std::stoi(frame->canvas.cget("-highlightthickness"));
    }
};

TEST_F(StackedColumn, MapsOnlyTheChildrenInViewAtTheirPlace) {
    const auto rows = stack_rows(2000, 40);  // 80 000 px: far beyond 16-bit positions
    EXPECT_EQ(region_height(), 80000);
    EXPECT_EQ(tk::call({"winfo", "manager", rows[0].path()}), "column");
    // The panel covers the visible area, no more.
    EXPECT_EQ(tk::call({"winfo", "height", frame->viewPort.path()}), std::to_string(visible()));
    EXPECT_TRUE(mapped(rows[0]));
    EXPECT_EQ(y_of(rows[1]), 40);
    EXPECT_FALSE(mapped(rows[100]));

    frame->yview_moveto(1.0);
    settle();
    EXPECT_FALSE(mapped(rows[0]));
    EXPECT_TRUE(mapped(rows[1999]));
    // Scrolled to the end, the last row's lower edge meets the bottom of the view.
    EXPECT_EQ(y_of(rows[1999]), visible() - 40);
    EXPECT_EQ(tk::call({"winfo", "width", rows[1999].path()}),
              tk::call({"winfo", "width", frame->canvas.path()}));
    int shown = 0;
    for (const auto& row : rows)
        shown += mapped(row);
    // With 196 visible pixels, 196 / 40 gives 4 whole rows; the 2 allows for rows cut at the upper
    // and lower edge.
    EXPECT_LE(shown, visible() / 40 + 2);

    // One unit is a tenth of the visible height, as for any canvas.
    frame->yview_scroll(-1, "units");
    settle();
    // (The canvas rounds each move to whole pixels.)
    EXPECT_NEAR(y_of(rows[1999]), visible() - 40 + visible() / 10.0, 1);
}

TEST_F(StackedColumn, FollowsHeightChangesGoneChildrenAndResizing) {
    const auto rows = stack_rows(50, 40);
    EXPECT_EQ(region_height(), 2000);
    // A mapped and an unmapped child change height. Both must count in the region, which grows by
    // 70 - 40 and 100 - 40.
    rows[0].configure({"-height", "70"});    // in view
    rows[40].configure({"-height", "100"});  // out of view
    settle();
    EXPECT_EQ(y_of(rows[1]), 70);
    EXPECT_EQ(region_height(), 2000 + 30 + 60);

    for (int r = 0; r < 10; ++r)
        rows[r].destroy();
    settle();
    EXPECT_EQ(y_of(rows[10]), 0);
    // Row 0 takes its extra 30 pixels with it: 2090 - (70 + 9 * 40) = 1660, which is what 2000 -
    // 400 + 60 gives.
    EXPECT_EQ(region_height(), 2000 - 400 + 60);

    tk::call({"wm", "geometry", ".", "420x300"});
    settle();
    EXPECT_EQ(tk::call({"winfo", "width", rows[10].path()}),
              tk::call({"winfo", "width", frame->canvas.path()}));
    EXPECT_EQ(tk::call({"winfo", "height", frame->viewPort.path()}), std::to_string(visible()));
    // The taller window must map rows that were out of view. With 296 visible pixels this is row
    // 17, whose top lies at 280.
    EXPECT_TRUE(mapped(rows[10 + visible() / 40]));

    // Handing a child to another geometry manager takes it out of the column.
    rows[10].pack();
    settle();
    EXPECT_EQ(y_of(rows[11]), 0);
}

// see(): the least move that shows a child whole; a child taller than the
// view gets its top at the view's top. Far down the column too, where a
// fraction of the content must be exact to the pixel.
TEST_F(StackedColumn, SeeShowsAChildWholeOrItsTop) {
    auto rows = stack_rows(2000, 40);
    // The one row that cannot fit in the view. It also pushes every later row down, so their
    // places are asked for with extent() instead of computed.
    rows[1500].configure({"-height", std::to_string(visible() + 100)});
    settle();
    // Where the child must end up: the view stays as it was, or the child lies flush with the
    // view's lower or upper edge.
    enum class Lands { Unmoved, AtBottom, AtTop };
    // The order matters, as each case starts from the view the one before it left. Row 999 is
    // still in view only because row 1000 was just brought to the bottom, and row 10 is above the
    // view for the same reason. A negative row sets up its own start.
    const struct {
        const char* name;
        int row;
        Lands lands;
    } cases[] = {
        {"already in view", 2, Lands::Unmoved},
        {"below the view", 1000, Lands::AtBottom},
        {"just above, still in view", 999, Lands::Unmoved},
        {"above the view", 10, Lands::AtTop},
        {"taller than the view", 1500, Lands::AtTop},
        {"the last one", 1999, Lands::AtBottom},
        {"partly above the view", -1, Lands::AtTop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int row = c.row;
        if (row < 0) {
            // The view's top halfway down row 1990.
            row = 1990;
            const auto place = frame->extent(rows[row]);
            ASSERT_TRUE(place);
            char fraction[32];
            // Seventeen significant digits carry a double through text unchanged, so the position
            // does not shift by a pixel on the way to Tk.
            std::snprintf(fraction, sizeof fraction, "%.17g",
                          (place->top + 20.0) / region_height());
            frame->canvas({"yview", "moveto", fraction});
            frame->yview_scroll(0, "units");
            ASSERT_EQ(frame->view().top, place->top + 20);
        }
        const auto before = frame->view();
        const auto place = frame->extent(rows[row]);
        ASSERT_TRUE(place);
        frame->see(rows[row]);
        settle();
        const auto after = frame->view();
        ASSERT_TRUE(mapped(rows[row]));
        const int y = y_of(rows[row]);
        const int h = std::stoi(tk::call({"winfo", "height", rows[row].path()}));
        // Ties the numbers to the screen: a child's place in the content less the top of the view
        // must be its real position in the panel.
        EXPECT_EQ(y, place->top - after.top);
        switch (c.lands) {
            case Lands::Unmoved:
                EXPECT_EQ(after.top, before.top);
                break;
            case Lands::AtBottom:
                EXPECT_EQ(y + h, visible());
                break;
            case Lands::AtTop:
                EXPECT_EQ(y, 0);
                break;
        }
    }
    // A widget that is not in the column has no extent, and the result is empty.
    EXPECT_FALSE(frame->extent(frame->canvas));
}

TEST_F(StackedColumn, WheelScrollsTheColumn) {
    if (platform::os_name() != "Linux")
        GTEST_SKIP() << "X11 wheel buttons";
    const auto rows = stack_rows(100, 40);
    generate(frame->viewPort.path(), "<Enter>");
    // The presses land on the rows themselves, which have no wheel binding set here; the
    // application-wide one installed by entering the panel must serve them.
    generate(rows[0].path(), "<Button-5>");
    generate(rows[1].path(), "<Button-5>");
    EXPECT_NEAR(y_of(rows[0]), -2 * (visible() / 10.0), 2);  // a pixel lost per step
    generate(frame->viewPort.path(), "<Leave>");
}

TEST(Example, HundredRowsWhoseButtonsPrintTheirRow) {
    widgets::Example example(tk::root());
    example.pack({"-side", "top", "-fill", "both", "-expand", "true"});
    const auto& port = example.scrollFrame.viewPort;
    const std::string last_row = tk::call({"grid", "slaves", port.path(), "-row", "99"});
    ASSERT_FALSE(last_row.empty());
    // A hundred rows of two cells. Together with row 99 being filled, the count guards against
    // missing or extra widgets.
    EXPECT_EQ(tk::call({"llength", tk::call({"grid", "slaves", port.path()})}), "200");

    // Row and column together pick out one widget, so the answer is a single path that can be
    // wrapped as a handle.
    auto cell = [&](int row, int column) {
        return tk::Widget(tk::call({"grid", "slaves", port.path(), "-row", std::to_string(row),
                                    "-column", std::to_string(column)}));
    };
    EXPECT_EQ(cell(99, 1).cget("-text"), "this is the second column for row 99");
    EXPECT_EQ(cell(0, 0).cget("-text"), "0");
    EXPECT_EQ(cell(42, 0).cget("-width"), "3");
    EXPECT_EQ(cell(42, 0).cget("-relief"), "solid");

    testing::internal::CaptureStdout();
    // Two different rows are pressed to show that each button keeps its own number and not the
    // last value of a shared counter.
    cell(7, 1)({"invoke"});
    cell(99, 1)({"invoke"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello 7\nHello 99\n");
    example.destroy();
}

}  // namespace
