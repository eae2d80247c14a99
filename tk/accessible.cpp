/*
 * Keeps one description per widget path in a registry that lasts as long as the process, and
 * starts the accessibility modules when they are wanted. describe() stores or replaces an entry, a
 * Tk structure handler drops it when the widget is destroyed, and the listener, if one is set,
 * hears of both. follow_desktop_accessibility() waits for the root window to be mapped and for Tcl
 * to be idle, then starts the status module, whose callback loads the tree module and hands it the
 * registry.
 */
#include "tk/accessible.hpp"

#include <tcl.h>
#include <tk.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/module.hpp"
#include "tk/accessible_host.hpp"
#include "tk/error.hpp"
#include "tk/tcl_interp.hpp"

namespace tk {
namespace {

using detail::AccessibleEntry;

class Registry final : public detail::AccessibleHost {
  public:
    void describe(const Widget& widget, Accessible accessible) {
        auto it = entries_.find(widget.path());
        if (it == entries_.end()) {
            Tcl_Interp* interp = detail::tcl_interp();
            Tk_Window win = Tk_NameToWindow(interp, widget.path().c_str(), Tk_MainWindow(interp));
            if (!win)
                throw TkError(Tcl_GetStringResult(interp));
            // Tk gets the node's address as handler data before the map holds the node; owned
            // through a pointer, it keeps that address when moved into the map.
            auto node = std::make_unique<Node>(Node{this, win, widget.path(), {}});
            Tk_CreateEventHandler(win, StructureNotifyMask, on_event, node.get());
            it = entries_.emplace(widget.path(), std::move(node)).first;
        } else if (listener_) {
            // The old description is reported under its old serial before it is overwritten, so
            // the listener sees a replacement as removed, then added.
            listener_->removed(it->first, it->second->entry.serial);
        }
        // Serials are shared by all paths and start at 1, so the default 0 never marks a stored
        // description.
        it->second->entry = AccessibleEntry{std::move(accessible), ++last_serial_};
        if (listener_)
            listener_->added(it->first, it->second->entry);
    }

    const AccessibleEntry* find(const std::string& path) const override {
        auto it = entries_.find(path);
        return it == entries_.end() ? nullptr : &it->second->entry;
    }

    void for_each(
        const std::function<void(const std::string&, const AccessibleEntry&)>& fn) const override {
        for (const auto& [path, node] : entries_)
            fn(path, node->entry);
    }

    void set_listener(detail::AccessibleListener* listener) override { listener_ = listener; }

  private:
    struct Node {
        Registry* registry;
        Tk_Window window;
        std::string path;
        AccessibleEntry entry;
    };

    static void on_event(ClientData data, XEvent* event) {
        if (event->type != DestroyNotify)
            return;
        auto* node = static_cast<Node*>(data);
        // Only the widget's own destruction, not a child's. Tk frees the
        // handler with the window: this is its last call.
        if (event->xdestroywindow.window != Tk_WindowId(node->window) &&
            Tk_WindowId(node->window) != 0) {
            return;
        }
        // Erasing frees the node, so what the listener needs is copied out first. It is told after
        // the erase, when find() no longer knows the path.
        Registry* registry = node->registry;
        const std::uint64_t serial = node->entry.serial;
        const std::string path = node->path;
        registry->entries_.erase(path);
        if (registry->listener_)
            registry->listener_->removed(path, serial);
    }

    std::unordered_map<std::string, std::unique_ptr<Node>> entries_;
    std::uint64_t last_serial_ = 0;
    detail::AccessibleListener* listener_ = nullptr;
};

Registry& registry() {
    // Never destroyed: the modules may hold it until the process ends.
    static Registry* const instance = new Registry;
    return *instance;
}

template <typename Api>
const Api* load(const char* file, const char* symbol) {
    try {
        return platform::load_module_api<Api>(file, symbol);
    } catch (const std::runtime_error& e) {
        detail::report(std::string("no accessibility: ") + e.what());
        return nullptr;
    }
}

void enable_tree() {
    static bool started = false;
    if (started)
        return;
    // Set before the load, so that a failed load is not tried again when the status module calls
    // this once more.
    started = true;
    if (const auto* tree = load<detail::AccessibilityTreeApi>(NR_ACCESSIBILITY_TREE_MODULE,
                                                              "nr_accessibility_tree_module_api")) {
        tree->start(detail::tcl_interp(), &registry());
    }
}

void start_following(ClientData) {
    const char* forced = std::getenv("NEWS_READER_ACCESSIBILITY");
    // "0" stops here, before any module is loaded; "1" skips the question to the desktop but still
    // needs one of the bus addresses below.
    const std::string_view force = forced ? forced : "";
    if (force == "0")
        return;
    const bool session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    // The tree reaches the accessibility bus through the session bus.
    if (!session_bus && std::getenv("AT_SPI_BUS_ADDRESS") == nullptr)
        return;
    if (const auto* status = load<detail::AccessibilityStatusApi>(
            NR_ACCESSIBILITY_STATUS_MODULE, "nr_accessibility_status_module_api")) {
        status->start(detail::tcl_interp(), force != "1", enable_tree);
    }
}

void on_root_event(ClientData data, XEvent* event) {
    if (event->type != MapNotify)
        return;
    // One mapping is enough: without this, each later one, as after an iconified window is
    // restored, would start the modules again.
    Tk_DeleteEventHandler(static_cast<Tk_Window>(data), StructureNotifyMask, on_root_event, data);
    // After the first drawing of the window, off the start-up path.
    Tcl_DoWhenIdle(start_following, nullptr);
}

}  // namespace

void describe(const Widget& widget, Accessible accessible) {
    registry().describe(widget, std::move(accessible));
}

void follow_desktop_accessibility() {
    Tk_Window root = Tk_MainWindow(detail::tcl_interp());
    // A root that is already mapped sends no MapNotify now, so waiting for one could wait for
    // good.
    if (Tk_IsMapped(root)) {
        Tcl_DoWhenIdle(start_following, nullptr);
        return;
    }
    Tk_CreateEventHandler(root, StructureNotifyMask, on_root_event, root);
}

}  // namespace tk
