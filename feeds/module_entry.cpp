// The feed parser as a module of its own, linked to libxml2, which brings
// ICU: the reader loads it with the first feed it parses, so a window with
// no feeds never waits for them.
#include "feeds/module_api.hpp"

extern "C" __attribute__((visibility("default"))) const feeds::detail::ModuleApi*
nr_feeds_module_api() {
    static constexpr feeds::detail::ModuleApi api{feeds::parse_feed};
    return &api;
}
