#include "tk/glib_loop.hpp"

#include <glib.h>
#include <poll.h>
#include <tcl.h>

#include <algorithm>
#include <vector>

namespace tk::detail {
namespace {

// One GLib iteration per Tcl iteration: prepared in Tcl's setup step (which
// also tells Tcl how long it may sleep and which descriptors wake it),
// checked and dispatched in Tcl's check step, after the wait.
struct GlibLoop {
    GMainContext* context = g_main_context_default();
    std::vector<GPollFD> fds;
    // The descriptors Tcl watches for us, with their masks.
    std::vector<std::pair<int, int>> watched;
    gint max_priority = 0;
    bool prepared = false;
    bool dispatching = false;
};

GlibLoop& loop() {
    static GlibLoop* const instance = new GlibLoop;
    return *instance;
}

// Tcl only needs to wake up: the check step reads the descriptors itself.
void wake(ClientData, int) {}

void watch(GlibLoop& l, int count) {
    std::vector<std::pair<int, int>> wanted;
    for (int i = 0; i < count; ++i) {
        const GPollFD& fd = l.fds[i];
        int mask = 0;
        if (fd.events & (G_IO_IN | G_IO_HUP | G_IO_ERR))
            mask |= TCL_READABLE;
        if (fd.events & G_IO_OUT)
            mask |= TCL_WRITABLE;
        if (fd.events & G_IO_PRI)
            mask |= TCL_EXCEPTION;
        auto same = std::find_if(wanted.begin(), wanted.end(),
                                 [&](const auto& w) { return w.first == fd.fd; });
        if (same != wanted.end())
            same->second |= mask;
        else
            wanted.emplace_back(fd.fd, mask);
    }
    for (const auto& [fd, mask] : l.watched) {
        if (std::none_of(wanted.begin(), wanted.end(),
                         [fd = fd](const auto& w) { return w.first == fd; }))
            Tcl_DeleteFileHandler(fd);
    }
    for (const auto& w : wanted) {
        if (std::find(l.watched.begin(), l.watched.end(), w) == l.watched.end())
            Tcl_CreateFileHandler(w.first, w.second, wake, nullptr);
    }
    l.watched = std::move(wanted);
}

void setup(ClientData, int) {
    GlibLoop& l = loop();
    // A Tcl loop run from inside a GLib callback must not start another
    // GLib iteration.
    if (l.dispatching || l.prepared)
        return;
    if (g_main_context_prepare(l.context, &l.max_priority)) {
        Tcl_Time now{0, 0};
        Tcl_SetMaxBlockTime(&now);
    }
    gint timeout = -1;
    int count = 0;
    while ((count = g_main_context_query(l.context, l.max_priority, &timeout, l.fds.data(),
                                         static_cast<gint>(l.fds.size()))) >
           static_cast<int>(l.fds.size())) {
        l.fds.resize(count);
    }
    l.fds.resize(count);
    watch(l, count);
    if (timeout >= 0) {
        Tcl_Time wait{timeout / 1000, (timeout % 1000) * 1000};
        Tcl_SetMaxBlockTime(&wait);
    }
    l.prepared = true;
}

void check(ClientData, int) {
    GlibLoop& l = loop();
    if (!l.prepared)
        return;
    l.prepared = false;
    for (auto& fd : l.fds)
        fd.revents = 0;
    if (!l.fds.empty()) {
        std::vector<pollfd> polled(l.fds.size());
        for (std::size_t i = 0; i < l.fds.size(); ++i)
            polled[i] = pollfd{l.fds[i].fd, static_cast<short>(l.fds[i].events), 0};
        if (::poll(polled.data(), polled.size(), 0) > 0) {
            for (std::size_t i = 0; i < l.fds.size(); ++i)
                l.fds[i].revents = static_cast<gushort>(polled[i].revents);
        }
    }
    if (g_main_context_check(l.context, l.max_priority, l.fds.data(),
                             static_cast<gint>(l.fds.size()))) {
        l.dispatching = true;
        g_main_context_dispatch(l.context);
        l.dispatching = false;
    }
}

}  // namespace

void run_glib_in_tcl_loop() {
    static bool running = false;
    if (running)
        return;
    running = true;
    // The UI thread owns the default context for the rest of the process.
    g_main_context_acquire(loop().context);
    Tcl_CreateEventSource(setup, check, nullptr);
}

}  // namespace tk::detail
