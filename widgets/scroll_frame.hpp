// A frame that scrolls an inner panel of any height vertically, with a
// scroll bar and with the mouse wheel. Clients put their widgets in viewPort:
// either placed there by the client (grid, pack), which X11 limits to about
// 32 767 px of content, or stacked with append, which has no such limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tk/column_layout.hpp"
#include "tk/widget.hpp"

namespace widgets {

// What a wheel event carries: a wheel delta (Windows, macOS) or the button
// number (X11 reports the wheel as buttons 4 and 5). Tk leaves the field
// that does not apply unset.
struct WheelEvent {
    std::optional<double> delta;
    std::optional<int> num;
};

// Scroll units for one wheel event under operating system `os`; none when
// no scroll request is to be made at all.
std::optional<int> wheel_steps(std::string_view os, const WheelEvent& event);

class ScrollFrame : public tk::Frame {
  public:
    // Where the inner panel's north-west corner lies on the canvas, in
    // pixels of a 96-dpi desktop.
    static constexpr int PORT_ORIGIN = 4;

    // `port_origin`: that position on this desktop.
    explicit ScrollFrame(const tk::Widget& parent, int port_origin = PORT_ORIGIN);
    // Owns its widget: destroying the object destroys the frame.
    ~ScrollFrame();
    ScrollFrame(const ScrollFrame&) = delete;
    ScrollFrame& operator=(const ScrollFrame&) = delete;

    tk::Widget canvas;
    tk::Widget viewPort;
    tk::Widget vsb;
    std::string canvas_window;

    void onFrameConfigure();
    void onCanvasConfigure(int width);
    void onMouseWheel(const WheelEvent& event);
    void onEnter();
    void onLeave();

    // Stacks `child`, a widget made in viewPort, at the bottom of the column,
    // as wide as the visible area, with `pady` pixels above and below. From
    // the first child on, viewPort is only as tall as the visible area and
    // holds windows only for the children in view, so the column may be of
    // any length.
    void append(const tk::Widget& child, int pady = 0);

    // The canvas's own scrolling ("units": a tenth of the visible height;
    // "pages"), as the bar's arrows and the wheel do.
    void yview_scroll(int n, std::string_view what);
    // Puts the view's top at `fraction` of the content, as dragging the bar does.
    void yview_moveto(double fraction);

    // Where a widget stacked with append lies in the column; none for
    // anything else.
    std::optional<tk::ColumnLayout::Extent> extent(const tk::Widget& child) const;
    // The visible band of the column, in the same coordinates.
    tk::ColumnLayout::Extent view() const;
    // Scrolls the least that shows `child` (stacked with append) whole, or,
    // when it is taller than the view, puts its top at the view's top.
    void see(const tk::Widget& child);

  private:
    // Keeps viewPort over the visible area and the column's windows in step
    // with the canvas's view.
    void follow_view();
    int visible_height() const;
    // The canvas y of the view's top.
    std::int64_t view_top() const;
    bool stacked() const { return column_ != nullptr; }

    int port_origin_;
    std::string wheel_command_;
    std::unique_ptr<tk::ColumnLayout> column_;
    int canvas_width_ = 1;
    int canvas_height_ = 1;
    int inset_ = 0;
    std::int64_t port_top_ = -1;
};

// The demonstration: a hundred rows of a label and a button.
class Example : public tk::Frame {
  public:
    explicit Example(const tk::Widget& root);

    void printMsg(const std::string& msg);

    ScrollFrame scrollFrame;
};

}  // namespace widgets
