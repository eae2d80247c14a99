// Times a program's start-up as the user sees it: from the moment it is
// started to the moment the X server maps its top-level window. Nothing is
// polled: the timer listens on the root window before it starts the program,
// so the map is seen as the server reports it.
//
// Usage: bench_startup TITLE PROGRAM [ARGUMENT...]
// Prints the seconds to the map of the top-level window named TITLE, then
// ends the program and prints the processor seconds it had used by then, all
// its threads together (less sensitive to other load on the machine). The
// program's output goes to /dev/null.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

// Last: Xlib's macros (None, Bool, Status...) collide with C++ headers.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto GIVE_UP = std::chrono::seconds(30);

bool named(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || name == nullptr)
        return false;
    const bool match = title == name;
    XFree(name);
    return match;
}

// Waits for the MapNotify of a top-level window named `title`; the time of
// its arrival, or nothing when `pid` ends or time runs out first.
bool wait_for_map(Display* display, const std::string& title, pid_t pid, Clock::time_point start,
                  Clock::time_point& mapped) {
    while (Clock::now() - start < GIVE_UP) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const Clock::time_point now = Clock::now();
            if (named(display, event.xmap.window, title)) {
                mapped = now;
                return true;
            }
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, 100);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup TITLE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_startup: no X display\n");
        return 1;
    }
    // Other windows may come and go while a name is read.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const Clock::time_point start = Clock::now();
    const int failed = posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", argv[2]);
        return 1;
    }
    Clock::time_point mapped;
    const bool seen = wait_for_map(display, argv[1], pid, start, mapped);
    ::kill(pid, SIGKILL);
    rusage usage{};
    ::wait4(pid, nullptr, 0, &usage);
    XCloseDisplay(display);
    if (!seen) {
        std::fprintf(stderr, "bench_startup: no window \"%s\" from %s\n", argv[1], argv[2]);
        return 1;
    }
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    std::printf("%.6f %.6f\n", std::chrono::duration<double>(mapped - start).count(),
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return 0;
}
