// Shows the scroll frame with a hundred rows in a window of its own.
#include <iostream>

#include "tk/exit_process.hpp"
#include "tk/interp.hpp"
#include "widgets/scroll_frame.hpp"

int main() {
    try {
        tk::Interp interp("scroll_frame_demo");
        tk::call({"wm", "title", ".", "Scroll Frame Demo"});
        widgets::Example example(tk::root());
        example.pack({"-side", "top", "-fill", "both", "-expand", "true"});
        interp.main_loop();
    } catch (const std::exception& e) {
        std::cerr << "scroll_frame_demo: " << e.what() << '\n';
        tk::exit_process(1);
    }
    tk::exit_process(0);
}
