// A frame that scrolls an inner panel of any height vertically, with a
// scroll bar and with the mouse wheel. Clients put their widgets in viewPort.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
    explicit ScrollFrame(const tk::Widget& parent);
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

private:
    std::string wheel_command_;
};

// The demonstration: a hundred rows of a label and a button.
class Example : public tk::Frame {
public:
    explicit Example(const tk::Widget& root);

    void printMsg(const std::string& msg);

    ScrollFrame scrollFrame;
};

}  // namespace widgets
