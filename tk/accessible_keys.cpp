// Key events for ATK's key-event listeners, as a toolkit hands them over:
// atk-bridge listens and passes every key to the AT-SPI registry, where a
// screen reader may take a key that is one of its own commands (where am I,
// flat review) and echoes the others. A key a listener takes never reaches
// the window, so a command does not also act here.
#include "tk/accessible_keys.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>
#include <tk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tk::a11y {
namespace {

struct Listener {
    guint id;
    AtkKeySnoopFunc function;
    gpointer data;
};

std::vector<Listener>& listeners() {
    static auto* const instance = new std::vector<Listener>;
    return *instance;
}

// The character a key types, as UTF-8, or empty: Latin-1 keysyms stand for
// their own code point, Unicode keysyms carry it above 0x1000000.
std::string typed_text(KeySym keysym) {
    gunichar c = 0;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        c = static_cast<gunichar>(keysym);
    else if ((keysym & 0xff000000) == 0x01000000)
        c = static_cast<gunichar>(keysym & 0x00ffffff);
    if (c == 0 || !g_unichar_validate(c))
        return {};
    char out[6];
    return std::string(out, static_cast<std::size_t>(g_unichar_to_utf8(c, out)));
}

// Before Tk handles the event: nonzero stops it.
int offer_key(ClientData, XEvent* event) {
    if (event->type != KeyPress && event->type != KeyRelease)
        return 0;
    XKeyEvent key = event->xkey;
    char latin1[16];
    KeySym keysym = NoSymbol;
    XLookupString(&key, latin1, sizeof latin1, &keysym, nullptr);
    // As GTK gives it: the typed character when it shows (or with Control),
    // else the key's name ("Tab", "KP_Enter"), which screen readers echo.
    std::string text = typed_text(keysym);
    if (text.empty() ||
        !((key.state & ControlMask) || g_unichar_isgraph(g_utf8_get_char(text.c_str())))) {
        const char* name = XKeysymToString(keysym);
        text = name ? name : "";
    }
    AtkKeyEventStruct atk{};
    atk.type = event->type == KeyPress ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    atk.state = key.state;
    atk.keyval = static_cast<guint>(keysym);
    atk.length = static_cast<gint>(text.size());
    atk.string = text.data();
    atk.keycode = static_cast<guint16>(key.keycode);
    atk.timestamp = static_cast<guint32>(key.time);
    // Each listener is asked once, even if one of them adds or removes
    // listeners meanwhile; a removed one is not asked.
    std::vector<guint> ids;
    for (const Listener& l : listeners())
        ids.push_back(l.id);
    bool consumed = false;
    for (const guint id : ids) {
        const auto& all = listeners();
        const auto it =
            std::find_if(all.begin(), all.end(), [id](const Listener& l) { return l.id == id; });
        if (it == all.end())
            continue;
        const Listener l = *it;
        consumed = l.function(&atk, l.data) != 0 || consumed;
    }
    return consumed ? 1 : 0;
}

guint add_listener(AtkKeySnoopFunc function, gpointer data) {
    static guint last_id = 0;
    auto& all = listeners();
    if (all.empty())
        Tk_CreateGenericHandler(offer_key, nullptr);
    all.push_back({++last_id, function, data});
    return last_id;
}

void remove_listener(guint id) {
    auto& all = listeners();
    const auto before = all.size();
    std::erase_if(all, [id](const Listener& l) { return l.id == id; });
    if (before > 0 && all.empty())
        Tk_DeleteGenericHandler(offer_key, nullptr);
}

}  // namespace

void serve_key_listeners(AtkUtilClass* util) {
    util->add_key_event_listener = add_listener;
    util->remove_key_event_listener = remove_listener;
}

}  // namespace tk::a11y
