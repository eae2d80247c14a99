#include "widgets/scroll_frame.hpp"

#include <charconv>
#include <cmath>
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
        if (text.empty() || *end != '\0') return std::nullopt;
        return value;
    } else {
        T value{};
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
        return value;
    }
}

}  // namespace

std::optional<int> wheel_steps(std::string_view os, const WheelEvent& event) {
    if (os == "Windows") return static_cast<int>(std::trunc(-event.delta.value_or(0) / 120.0));
    if (os == "Darwin") return static_cast<int>(std::trunc(-event.delta.value_or(0)));
    if (event.num == 4) return -1;
    if (event.num == 5) return 1;
    return std::nullopt;
}

ScrollFrame::ScrollFrame(const tk::Widget& parent) : tk::Frame(parent) {
    canvas = create("canvas", *this, {"-borderwidth", "0"});
    viewPort = create("frame", canvas);
    // Both scripts hold only our own generated path names.
    vsb = create("scrollbar", *this, {"-orient", "vertical", "-command", canvas.path() + " yview"});
    canvas.configure({"-yscrollcommand", vsb.path() + " set"});

    vsb.pack({"-side", "right", "-fill", "y"});
    canvas.pack({"-side", "left", "-fill", "both", "-expand", "true"});

    canvas_window = canvas({"create", "window", "4", "4", "-window", viewPort.path(), "-anchor", "nw"});

    viewPort.bind("<Configure>", [this](auto) { onFrameConfigure(); });
    canvas.bind(
        "<Configure>",
        [this](auto args) { onCanvasConfigure(parse_field<int>(args[0]).value_or(0)); }, {"%w"});
    viewPort.bind("<Enter>", [this](auto) { onEnter(); });
    viewPort.bind("<Leave>", [this](auto) { onLeave(); });
    wheel_command_ = canvas.command([this](auto args) {
        onMouseWheel({parse_field<double>(args[0]), parse_field<int>(args[1])});
    });

    onFrameConfigure();
}

ScrollFrame::~ScrollFrame() {
    try {
        // An application-wide binding must not outlive the command it calls.
        for (const char* event : {LINUX_WHEEL_EVENTS[0], LINUX_WHEEL_EVENTS[1], WHEEL_EVENT}) {
            if (tk::call({"bind", "all", event}).find(wheel_command_) != std::string::npos) {
                tk::call({"bind", "all", event, ""});
            }
        }
        if (exists()) destroy();
    } catch (const std::exception&) {
        // The interpreter is gone, and the widgets with it.
    }
}

void ScrollFrame::onFrameConfigure() {
    canvas.configure({"-scrollregion", canvas({"bbox", "all"})});
}

void ScrollFrame::onCanvasConfigure(int width) {
    canvas({"itemconfigure", canvas_window, "-width", std::to_string(width)});
}

void ScrollFrame::onMouseWheel(const WheelEvent& event) {
    if (auto n = wheel_steps(platform::os_name(), event)) {
        canvas({"yview", "scroll", std::to_string(*n), "units"});
    }
}

void ScrollFrame::onEnter() {
    const std::string script = wheel_command_ + " %D %b";
    if (platform::os_name() == "Linux") {
        for (const char* event : LINUX_WHEEL_EVENTS) tk::call({"bind", "all", event, script});
    } else {
        tk::call({"bind", "all", WHEEL_EVENT, script});
    }
}

void ScrollFrame::onLeave() {
    if (platform::os_name() == "Linux") {
        for (const char* event : LINUX_WHEEL_EVENTS) tk::call({"bind", "all", event, ""});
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
        button.configure({"-command", button.command([this, row](auto) { printMsg("Hello " + row); })});
        button.grid({"-row", row, "-column", "1"});
    }
    scrollFrame.pack({"-side", "top", "-fill", "both", "-expand", "true"});
}

void Example::printMsg(const std::string& msg) { std::cout << msg << std::endl; }

}  // namespace widgets
