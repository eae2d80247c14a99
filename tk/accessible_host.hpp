// Internal to tk/: how the accessibility modules read the widget
// descriptions (tk/accessible.hpp) and the status module's and the tree
// module's entries. The modules are loaded with dlopen and link nothing of
// nr_tk, so the descriptions are reached through virtual calls.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tk/accessible.hpp"

namespace tk::detail {

struct AccessibleEntry {
    Accessible info;
    std::uint64_t serial = 0;
};

// Told of every description made or dropped, on the UI thread.
class AccessibleListener {
  public:
    virtual void added(const std::string& path, const AccessibleEntry& entry) = 0;
    virtual void removed(const std::string& path, std::uint64_t serial) = 0;

  protected:
    ~AccessibleListener() = default;
};

class AccessibleHost {
  public:
    // The description of the widget at `path`, or null.
    virtual const AccessibleEntry* find(const std::string& path) const = 0;
    // Every description, in no particular order.
    virtual void for_each(
        const std::function<void(const std::string&, const AccessibleEntry&)>& fn) const = 0;
    virtual void set_listener(AccessibleListener* listener) = 0;

  protected:
    ~AccessibleHost() = default;
};

struct AccessibilityStatusApi {
    // Runs GLib's default main context inside Tcl's event loop. Then, when
    // `ask`, asks the session bus whether assistive technology is wanted and
    // calls `enable` when it is, now or at a later change; otherwise calls
    // `enable` at once.
    void (*start)(Tcl_Interp* interp, bool ask, void (*enable)());
};

struct AccessibilityTreeApi {
    // Builds the tree over `host` and joins the accessibility bus; GLib's
    // main context must already run in Tcl's loop. False when it cannot.
    bool (*start)(Tcl_Interp* interp, AccessibleHost* host);
};

}  // namespace tk::detail

// The one symbol each module exports.
extern "C" const tk::detail::AccessibilityStatusApi* nr_accessibility_status_module_api();
extern "C" const tk::detail::AccessibilityTreeApi* nr_accessibility_tree_module_api();
