// The status module: asks the session bus whether assistive technology is
// wanted, as toolkits do: org.a11y.Status on org.a11y.Bus, read once and
// followed through PropertiesChanged. GIO is loaded with Pango anyway,
// so asking costs no library of its own; ATK stays unloaded until a yes.
#include <gio/gio.h>
#include <tcl.h>

#include "tk/accessible_host.hpp"
#include "tk/glib_loop.hpp"

namespace {

constexpr const char* BUS_NAME = "org.a11y.Bus";
constexpr const char* BUS_PATH = "/org/a11y/bus";
constexpr const char* STATUS_INTERFACE = "org.a11y.Status";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";

void (*enable_tree)() = nullptr;
GDBusConnection* session = nullptr;

// True when `properties` (a{sv}) holds IsEnabled or ScreenReaderEnabled true.
bool wanted(GVariant* properties) {
    gboolean enabled = FALSE;
    gboolean screen_reader = FALSE;
    g_variant_lookup(properties, "IsEnabled", "b", &enabled);
    g_variant_lookup(properties, "ScreenReaderEnabled", "b", &screen_reader);
    return enabled || screen_reader;
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer) {
    const char* interface = nullptr;
    GVariant* changed = nullptr;
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
    if (g_strcmp0(interface, STATUS_INTERFACE) == 0 && wanted(changed))
        enable_tree();
    g_variant_unref(changed);
}

void on_status(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // No accessibility bus on this desktop: nothing is wanted.
        g_error_free(error);
        return;
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    if (wanted(properties))
        enable_tree();
    g_variant_unref(properties);
    g_variant_unref(reply);
}

void on_session(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    session = g_bus_get_finish(result, &error);
    if (!session) {
        g_error_free(error);
        return;
    }
    // Subscribed before asking, so that no change falls between the two.
    g_dbus_connection_signal_subscribe(session, BUS_NAME, PROPERTIES_INTERFACE, "PropertiesChanged",
                                       BUS_PATH, STATUS_INTERFACE, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_changed, nullptr, nullptr);
    g_dbus_connection_call(session, BUS_NAME, BUS_PATH, PROPERTIES_INTERFACE, "GetAll",
                           g_variant_new("(s)", STATUS_INTERFACE), G_VARIANT_TYPE("(a{sv})"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_status, nullptr);
}

void start(Tcl_Interp*, bool ask, void (*enable)()) {
    enable_tree = enable;
    tk::detail::run_glib_in_tcl_loop();
    if (ask)
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session, nullptr);
    else
        enable_tree();
}

constexpr tk::detail::AccessibilityStatusApi API{start};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tk::detail::AccessibilityStatusApi*
nr_accessibility_status_module_api() {
    return &API;
}
