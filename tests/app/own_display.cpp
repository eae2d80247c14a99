/*
 * Starts an X server as a child process and ends it with the object. The server chooses its own
 * display number and writes it to a pipe, which the constructor reads to form the name. Any
 * resources are put on the root window before the constructor returns, so that clients started
 * afterwards find them.
 */
#include "tests/app/own_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

OwnDisplay::OwnDisplay(int dpi, const std::string& resources) {
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    const std::string fd = std::to_string(ready[1]);
    const std::string dots = std::to_string(dpi);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        // -noreset: the server keeps the resources when their writer leaves.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2048x1600x24", "-dpi",
                 dots.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    // The read blocks until the server reports its number. The parent has closed its own write
    // end, so if the server cannot be started the pipe ends and the number stays empty, instead of
    // the read waiting forever.
    std::string number;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ready[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    if (!resources.empty()) {
        // As a desktop's xrdb does: the resource text on the root window.
        Display* dpy = XOpenDisplay(name_.c_str());
        if (dpy == nullptr)
            throw std::runtime_error("cannot open " + name_);
        XChangeProperty(dpy, RootWindow(dpy, 0), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        // Waits until the server has handled the property change.
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }
}

OwnDisplay::~OwnDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace test_support
