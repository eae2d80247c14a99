// The reader's entry: root window, main view, event loop.
#include <malloc.h>

#include <iostream>
#include <span>
#include <string>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "imaging/thumbnail.hpp"
#include "platform/text_file.hpp"
#include "tk/accessible.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"
#include "tk/widget.hpp"

namespace {

// On a machine of few cores, loading the image codecs would compete with the
// UI thread for the window: they load once the window is mapped, unless a
// thumbnail needs them sooner.
void start_imaging_once_shown() {
    const tk::Widget root = tk::root();
    // Children carry the root's binding tag too: only the root's own map counts.
    root.bind("<Map>",
              [root, started = false](std::span<const std::string> args) mutable {
                  if (started || args.empty() || args[0] != root.path())
                      return;
                  started = true;
                  imaging::init_in_background();
              },
              {"%W"});
}

}  // namespace

int main() {
#ifdef M_ARENA_MAX
    // Every thumbnail worker would get a malloc arena of its own, each keeping
    // freed decode buffers. At most two pictures decode at once, with few
    // allocations each: one arena for all holds the peak lowest (0.5 MiB
    // below two, 1.3 MiB at scale 2).
    mallopt(M_ARENA_MAX, 1);
#endif
    try {
        tk::Interp interp("news_reader");
        // Before any window or text exists: lengths and fonts at the desktop's scale.
        app::apply_desktop_scale();
        app::set_window_icon();
        try {
            app::NewsReaderApp view(tk::root());
            view.pack({"-side", "top", "-fill", "both", "-expand", "true"});
            start_imaging_once_shown();
            tk::follow_desktop_accessibility();
            interp.main_loop();
        } catch (const platform::FileError& e) {
            // The window is never shown without a completed first refresh:
            // only the message is.
            tk::call({"wm", "withdraw", "."});
            app::show_error("cannot read the feed list", e.what(), tk::root());
            tk::exit_process(1);
        }
        // Detached thumbnail workers may still run: skip all teardown.
        tk::exit_process(0);
    } catch (const std::exception& e) {
        std::cerr << "news_reader: " << e.what() << '\n';
        tk::exit_process(1);
    }
}
