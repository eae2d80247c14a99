/*
 * Couples a Tk canvas, a scroll bar and an inner panel shown as a canvas window item, in one of
 * two modes. Until the first append the panel has the height of its content and the canvas scrolls
 * it bodily; afterwards the panel is as tall as the visible area, and follow_view carries it along
 * the canvas while the column layout places the children. Bar, wheel and callers alike change the
 * canvas's yview first and have follow_view run next. Sizes come in through Configure events and
 * stay at 1 until the first one.
 */
#include "widgets/scroll_frame.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/os_name.hpp"

namespace widgets {
namespace {

constexpr const char* LINUX_WHEEL_EVENTS[] = {"<Button-4>", "<Button-5>"};
constexpr const char* WHEEL_EVENT = "<MouseWheel>";

// Tk substitutes "??" for a %-field that the event type does not have.
template <typename T>
std::optional<T> parse_field(const std::string& text) {
    if constexpr (std::is_same_v<T, double>) {
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            return std::nullopt;
        return value;
    } else {
        T value{};
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size())
            return std::nullopt;
        return value;
    }
}

}  // namespace

// Tk's delta is positive for a turn away from the user, while negative units scroll up, hence the
// minus. On Windows one notch is 120: 240 gives -2, and 60 truncates to 0. macOS deltas are taken
// as units, so 3 gives -3. A missing delta on either yields 0, not none.
std::optional<int> wheel_steps(std::string_view os, const WheelEvent& event) {
    if (os == "Windows")
        return static_cast<int>(std::trunc(-event.delta.value_or(0) / 120.0));
    if (os == "Darwin")
        return static_cast<int>(std::trunc(-event.delta.value_or(0)));
    if (event.num == 4)
        return -1;
    if (event.num == 5)
        return 1;
    return std::nullopt;
}

ScrollFrame::ScrollFrame(const tk::Widget& parent, int port_origin)
    : tk::Frame(parent), port_origin_(port_origin) {
    canvas = create("canvas", *this, {"-borderwidth", "0"});
    viewPort = create("frame", canvas);
    // Both ways go through us, so that stacked children follow every move.
    vsb = create("scrollbar", *this, {"-orient", "vertical"});
    vsb.configure({"-command", vsb.command([this](auto args) {
                       tk::Args call{canvas.path(), "yview"};
                       call.insert(call.end(), args.begin(), args.end());
                       tk::call(call);
                       follow_view();
                   })});
    canvas.configure({"-yscrollcommand", canvas.command([this](auto args) {
                          tk::Args call{vsb.path(), "set"};
                          call.insert(call.end(), args.begin(), args.end());
                          tk::call(call);
                          follow_view();
                      })});
    // Border and focus ring take this many pixels on each side of the canvas; view_top and
    // visible_height leave them out.
    inset_ = std::stoi(canvas.cget("-borderwidth")) + std::stoi(canvas.cget("-highlightthickness"));

    vsb.pack({"-side", "right", "-fill", "y"});
    canvas.pack({"-side", "left", "-fill", "both", "-expand", "true"});

    canvas_window =
        canvas({"create", "window", std::to_string(port_origin_), std::to_string(port_origin_),
                "-window", viewPort.path(), "-anchor", "nw"});

    viewPort.bind("<Configure>", [this](auto) { onFrameConfigure(); });
    canvas.bind("<Configure>",
                [this](auto args) {
                    // The height is stored before onCanvasConfigure runs, because that call sizes
                    // a stacked panel from visible_height. An unreadable height keeps the last
                    // one.
                    canvas_height_ = parse_field<int>(args[1]).value_or(canvas_height_);
                    onCanvasConfigure(parse_field<int>(args[0]).value_or(0));
                },
                {"%w", "%h"});
    viewPort.bind("<Enter>", [this](auto) { onEnter(); });
    viewPort.bind("<Leave>", [this](auto) { onLeave(); });
    // The command's name is kept: onEnter builds the binding script from it, and the destructor
    // recognises its own bindings by it.
    wheel_command_ = canvas.command([this](auto args) {
        onMouseWheel({parse_field<double>(args[0]), parse_field<int>(args[1])});
    });

    onFrameConfigure();
}

ScrollFrame::~ScrollFrame() {
    try {
        // An application-wide binding must not outlive the command it calls.
        for (const char* event : {LINUX_WHEEL_EVENTS[0], LINUX_WHEEL_EVENTS[1], WHEEL_EVENT}) {
            // Without a script argument, bind returns the current script, so a binding that
            // another frame has since installed is left alone.
            if (tk::call({"bind", "all", event}).find(wheel_command_) != std::string::npos) {
                tk::call({"bind", "all", event, ""});
            }
        }
        // Tk destroys children along with their parent, so the widget may already be gone.
        if (exists())
            destroy();
    } catch (const std::exception&) {
        // The interpreter is gone, and the widgets with it.
    }
}

void ScrollFrame::onFrameConfigure() {
    if (!stacked()) {
        canvas.configure({"-scrollregion", canvas({"bbox", "all"})});
        return;
    }
    // The column's rectangle, where the panel would lie were it as tall as
    // its content; the canvas takes it as numbers, not as a window.
    const std::int64_t bottom = port_origin_ + std::max<std::int64_t>(column_->height(), 1);
    // With origin 4, width 300 and a column of 1000 px the region is 4 4 304 1004. A changed
    // region can shift the view, so follow_view comes after.
    canvas.configure(
        {"-scrollregion",
         tk::make_list({std::to_string(port_origin_), std::to_string(port_origin_),
                        std::to_string(port_origin_ + canvas_width_), std::to_string(bottom)})});
    follow_view();
}

void ScrollFrame::onCanvasConfigure(int width) {
    canvas_width_ = std::max(width, 1);
    // Tk reads a width of 0 as the window's requested width, so an unreadable event width leaves
    // the panel at its natural size.
    canvas({"itemconfigure", canvas_window, "-width", std::to_string(width)});
    if (stacked()) {
        canvas({"itemconfigure", canvas_window, "-height", std::to_string(visible_height())});
        onFrameConfigure();
    }
}

void ScrollFrame::onMouseWheel(const WheelEvent& event) {
    if (auto n = wheel_steps(platform::os_name(), event))
        yview_scroll(*n, "units");
}

void ScrollFrame::append(const tk::Widget& child, int pady) {
    // Creating the column is what switches stacked() on. The item's height is then fixed, so that
    // the panel no longer takes the height its content asks for.
    if (!stacked()) {
        column_ = std::make_unique<tk::ColumnLayout>(viewPort);
        column_->on_change([this] { onFrameConfigure(); });
        canvas({"itemconfigure", canvas_window, "-height", std::to_string(visible_height())});
    }
    column_->append(child, pady);
}

void ScrollFrame::yview_scroll(int n, std::string_view what) {
    canvas({"yview", "scroll", std::to_string(n), what});
    follow_view();
}

void ScrollFrame::yview_moveto(double fraction) {
    canvas({"yview", "moveto", std::to_string(fraction)});
    follow_view();
}

std::optional<tk::ColumnLayout::Extent> ScrollFrame::extent(const tk::Widget& child) const {
    if (!stacked())
        return std::nullopt;
    return column_->extent(child);
}

tk::ColumnLayout::Extent ScrollFrame::view() const {
    return {view_top() - port_origin_, visible_height()};
}

void ScrollFrame::see(const tk::Widget& child) {
    const auto place = extent(child);
    if (!place)
        return;
    const auto [top, height] = view();
    const std::int64_t bottom = top + height;
    std::int64_t new_top = top;
    // With the view at 100..150, a child at 170 of height 20 ends at 190 and gives 190 - 50 = 140;
    // one at 80 gives 80.
    if (place->height > height || place->top < top)
        new_top = place->top;
    else if (place->top + place->height > bottom)
        new_top = place->top + place->height - height;
    if (new_top == top)
        return;
    // The exact fraction: the canvas turns it back into whole pixels of the
    // scroll region, which may be far longer than a float's six digits cover.
    const std::int64_t length = std::max<std::int64_t>(column_->height(), 1);
    char fraction[32];
    // The scroll region is exactly as tall as the column, so a new top of 140 in 1000 is the
    // fraction 0.14.
    std::snprintf(fraction, sizeof fraction, "%.17g",
                  static_cast<double>(new_top) / static_cast<double>(length));
    canvas({"yview", "moveto", fraction});
    follow_view();
}

std::int64_t ScrollFrame::view_top() const {
    // canvasy maps a window y to a canvas y; the first row inside border and ring is at inset_,
    // not 0. The reply is decimal text, hence the rounding.
    return std::llround(std::stod(canvas({"canvasy", std::to_string(inset_)})));
}

int ScrollFrame::visible_height() const {
    return std::max(canvas_height_ - 2 * inset_, 1);
}

void ScrollFrame::follow_view() {
    if (!stacked())
        return;
    // Canvas coordinates are numbers, not window positions: the view's top
    // may lie at any depth of the column.
    const auto top = view_top();
    // port_top_ remembers where the panel was last put and saves a coords call when it has not
    // moved; set_view still runs, since the size or the column may have changed.
    if (top != port_top_) {
        canvas({"coords", canvas_window, std::to_string(port_origin_), std::to_string(top)});
        port_top_ = top;
    }
    column_->set_view(top - port_origin_, canvas_width_, visible_height());
}

void ScrollFrame::onEnter() {
    const std::string script = wheel_command_ + " %D %b";
    if (platform::os_name() == "Linux") {
        for (const char* event : LINUX_WHEEL_EVENTS)
            tk::call({"bind", "all", event, script});
    } else {
        tk::call({"bind", "all", WHEEL_EVENT, script});
    }
}

void ScrollFrame::onLeave() {
    if (platform::os_name() == "Linux") {
        for (const char* event : LINUX_WHEEL_EVENTS)
            tk::call({"bind", "all", event, ""});
    } else {
        tk::call({"bind", "all", WHEEL_EVENT, ""});
    }
}

Example::Example(const tk::Widget& root) : tk::Frame(root), scrollFrame(*this) {
    for (int r = 0; r < 100; ++r) {
        const std::string row = std::to_string(r);
        auto label = create("label", scrollFrame.viewPort,
                            {"-text", row, "-width", "3", "-borderwidth", "1", "-relief", "solid"});
        label.grid({"-row", row, "-column", "0"});
        auto button = create("button", scrollFrame.viewPort,
                             {"-text", "this is the second column for row " + row});
        // row is captured by value, as the loop's local is gone by the time the button is pressed.
        button.configure(
            {"-command", button.command([this, row](auto) { printMsg("Hello " + row); })});
        button.grid({"-row", row, "-column", "1"});
    }
    scrollFrame.pack({"-side", "top", "-fill", "both", "-expand", "true"});
}

void Example::printMsg(const std::string& msg) {
    std::cout << msg << std::endl;
}

}  // namespace widgets
