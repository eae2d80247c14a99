// The ATK object types of the tree module. Each answer is read from the
// widget when asked (its text as shown, its place on screen, its focus), so
// nothing is copied when cards are built; an object whose widget is gone
// answers as defunct.
#include "tk/accessible_object.hpp"

#include <atk/atk.h>

#include <algorithm>
#include <string>

namespace tk::a11y {
namespace {

// GObject wants the parent instance as the first member, so the same pointer serves as AtkObject
// and as NrObject; data_of() and key_of() rely on it. `data` is made in nr_object_init() and freed
// in nr_object_finalize().
struct NrObject {
    AtkObject parent;
    ObjectData* data;
};
struct NrObjectClass {
    AtkObjectClass parent_class;
};
// This type and the widget types below add no fields. They are separate only because a GObject
// type implements a fixed set of interfaces, and a client must not find, say, an action on a
// label.
struct NrLink {
    NrObject parent;
};
struct NrLinkClass {
    NrObjectClass parent_class;
};
struct NrLabel {
    NrObject parent;
};
struct NrLabelClass {
    NrObjectClass parent_class;
};
struct NrButton {
    NrObject parent;
};
struct NrButtonClass {
    NrObjectClass parent_class;
};
struct NrTextBox {
    NrObject parent;
};
struct NrTextBoxClass {
    NrObjectClass parent_class;
};
struct NrMenu {
    NrObject parent;
};
struct NrMenuClass {
    NrObjectClass parent_class;
};
struct NrWindow {
    NrObject parent;
};
struct NrWindowClass {
    NrObjectClass parent_class;
};
// Not a widget object but a small companion to one: `link` is a counted reference to the object
// whose address it gives, so that object outlives it.
struct NrHyperlink {
    AtkHyperlink parent;
    AtkObject* link;
};
struct NrHyperlinkClass {
    AtkHyperlinkClass parent_class;
};

void component_init(AtkComponentIface* iface);
void action_init(AtkActionIface* iface);
void text_init(AtkTextIface* iface);
void editable_text_init(AtkEditableTextIface* iface);
void hyperlink_impl_init(AtkHyperlinkImplIface* iface);
void selection_init(AtkSelectionIface* iface);
// AtkWindow has no methods: its signals (activate, deactivate) are what
// clients hear when a window takes or leaves the keyboard.
void window_init(AtkWindowIface*) {}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
// The widget types name nr_object as their parent and so inherit its component interface and its
// AtkObject methods; each adds only the interfaces its role needs.
G_DEFINE_TYPE_WITH_CODE(NrObject, nr_object, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, component_init))
G_DEFINE_TYPE_WITH_CODE(NrLink, nr_link, nr_object_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, action_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_HYPERLINK_IMPL, hyperlink_impl_init))
G_DEFINE_TYPE_WITH_CODE(NrLabel, nr_label, nr_object_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init))
G_DEFINE_TYPE_WITH_CODE(NrButton, nr_button, nr_object_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, action_init))
G_DEFINE_TYPE_WITH_CODE(NrTextBox, nr_text_box, nr_object_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, editable_text_init))
G_DEFINE_TYPE_WITH_CODE(NrMenu, nr_menu, nr_object_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, selection_init))
G_DEFINE_TYPE_WITH_CODE(NrWindow, nr_window, nr_object_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, window_init))
G_DEFINE_TYPE(NrHyperlink, nr_hyperlink, ATK_TYPE_HYPERLINK)
#pragma GCC diagnostic pop

const Key& key_of(gpointer object) {
    return reinterpret_cast<NrObject*>(object)->data->key;
}

// Empty when the description is gone, and also for menu entries and groups. A menu entry carries
// its menu's path and serial, so without the is_widget() test it could be taken for the menu.
std::optional<Role> role_of(const Key& key) {
    const detail::AccessibleEntry* e = tree().entry(key);
    if (!e || !key.is_widget())
        return std::nullopt;
    return e->info.role;
}

// --- AtkObject ---

void nr_object_init(NrObject* self) {
    self->data = new ObjectData;
}

void nr_object_finalize(GObject* object) {
    ObjectData* d = reinterpret_cast<NrObject*>(object)->data;
    // batch_states holds plain pointers without a reference. An object that dies during a batch
    // must take itself off the list, or end_batch() would reach into freed memory.
    if (d->states) {
        auto& held = tree().batch_states;
        held.erase(std::remove(held.begin(), held.end(), ATK_OBJECT(object)), held.end());
        g_object_unref(d->states);
    }
    delete d;
    G_OBJECT_CLASS(nr_object_parent_class)->finalize(object);
}

const gchar* object_name(AtkObject* object) {
    ObjectData* d = data_of(object);
    // ATK hands the name out as a pointer the caller does not free, so the text is kept in the
    // object. It stays valid until the name is next asked for or the object is finalized.
    d->name = tree().name(d->key);
    return d->name.c_str();
}

const gchar* object_description(AtkObject* object) {
    ObjectData* d = data_of(object);
    d->description = tree().description(d->key);
    return d->description.c_str();
}

AtkObject* object_parent(AtkObject* object) {
    return tree().parent(data_of(object)->key);
}

gint object_n_children(AtkObject* object) {
    ObjectData* d = data_of(object);
    // Each count takes a fresh list and keeps it, so the object_ref_child() calls that follow
    // index the list that was counted. Only the first count fills `told`; later ones leave it as
    // it is.
    d->children = tree().children(d->key);
    if (!d->children_known) {
        d->told = d->children;
        d->children_known = true;
    }
    return static_cast<gint>(d->children.size());
}

AtkObject* object_ref_child(AtkObject* object, gint i) {
    ObjectData* d = data_of(object);
    // A client may ask for a child without counting first; the count is then made here to fill the
    // list. After that the kept list is used, even if the tree has changed since.
    if (!d->children_known)
        object_n_children(object);
    if (i < 0 || i >= static_cast<gint>(d->children.size()))
        return nullptr;
    // The caller receives a reference of its own, as ATK expects of ref_child; a key the tree has
    // no object for gives null.
    AtkObject* child = tree().object(d->children[i]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint object_index_in_parent(AtkObject* object) {
    const Key& key = data_of(object)->key;
    AtkObject* parent = tree().parent(key);
    if (!parent)
        return -1;
    // The list clients were given, when it still holds this object: asked
    // for every card of a new column, a fresh list each time would cost
    // the column's length every time.
    ObjectData* d = data_of(parent);
    for (const auto* list : {&d->children, &d->told}) {
        const auto it = std::find(list->begin(), list->end(), key);
        if (it != list->end())
            return static_cast<gint>(it - list->begin());
    }
    // In neither kept list: a fresh one decides. It is not stored in the parent, so asking for an
    // index does not change the list clients are walking through.
    const auto siblings = tree().children(d->key);
    const auto it = std::find(siblings.begin(), siblings.end(), key);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

AtkRole object_role(AtkObject* object) {
    const Key& key = data_of(object)->key;
    // The application, menu entries and groups are settled before role_of(), which gives no role
    // for entries and groups and would make them invalid.
    if (key.path.empty())
        return ATK_ROLE_APPLICATION;
    if (key.is_entry())
        return ATK_ROLE_MENU_ITEM;
    if (key.is_group())
        return ATK_ROLE_PANEL;
    const auto role = role_of(key);
    if (!role)
        return ATK_ROLE_INVALID;
    switch (*role) {
        case Role::Frame:
            return ATK_ROLE_FRAME;
        case Role::Dialog:
            return ATK_ROLE_DIALOG;
        case Role::ScrollPane:
            return ATK_ROLE_SCROLL_PANE;
        case Role::Heading:
            return ATK_ROLE_HEADING;
        case Role::Panel:
            return ATK_ROLE_PANEL;
        case Role::Link:
            return ATK_ROLE_LINK;
        case Role::Label:
            return ATK_ROLE_LABEL;
        case Role::StatusBar:
            return ATK_ROLE_STATUSBAR;
        case Role::PushButton:
            return ATK_ROLE_PUSH_BUTTON;
        case Role::Text:
            return ATK_ROLE_TEXT;
        case Role::MenuBar:
            return ATK_ROLE_MENU_BAR;
        case Role::Menu:
            return ATK_ROLE_MENU;
    }
    // Each Role has a case above, so only a value outside the enumeration gets here.
    return ATK_ROLE_UNKNOWN;
}

AtkStateSet* compute_state_set(AtkObject* object);

// Working out the states takes several Tcl commands, so during a batch each object's set is
// computed once and shared. `states` holds one reference until end_batch() and each caller gets
// another; a change within the batch shows only after it ends.
AtkStateSet* object_state_set(AtkObject* object) {
    Tree& t = tree();
    ObjectData* d = data_of(object);
    if (!t.batch())
        return compute_state_set(object);
    if (!d->states) {
        d->states = compute_state_set(object);
        t.batch_states.push_back(object);
    }
    return ATK_STATE_SET(g_object_ref(d->states));
}

AtkStateSet* compute_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    const Key& key = data_of(object)->key;
    // The application object stands for no widget. It gets an empty set here, before the lookup
    // below could call it defunct.
    if (key.path.empty())
        return set;
    Tree& t = tree();
    const detail::AccessibleEntry* e = t.entry(key);
    if (!e) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const Role role = e->info.role;
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    // A group's entry has a role too, so returning here keeps out the states that role would add
    // further down, such as MANAGES_DESCENDANTS for a panel.
    if (key.is_group()) {
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
        if (t.showing(key))
            atk_state_set_add_state(set, ATK_STATE_SHOWING);
        return set;
    }
    bool visible = true;
    if (key.is_widget() && (role == Role::Frame || role == Role::Dialog)) {
        // An iconified window still counts as visible; only a withdrawn one does not.
        visible = t.text({"wm", "state", key.path}) != "withdrawn";
    } else if (key.is_widget() && role != Role::Menu && role != Role::MenuBar) {
        const Tk_Window win = t.window(key.path);
        // A widget that a geometry manager has taken on counts as visible even before it is
        // mapped, as between packing and the next layout. One that is neither mapped nor managed
        // is hidden. Menus and menu bars skip this test and stay visible.
        visible = win && (Tk_IsMapped(win) || !t.text({"winfo", "manager", key.path}).empty());
    }
    if (visible)
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (visible && t.showing(key))
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (key.is_entry() || role == Role::Link || role == Role::PushButton || role == Role::Text)
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    // A menu entry, or a menu opened from the menu bar, as a toolkit's own
    // menus: selected while active, focused while the keys go to it.
    const bool in_menu = key.is_entry() || (key.is_widget() && role == Role::Menu);
    if (in_menu) {
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
        // The menu whose active child is compared with this key: for an entry, the menu with the
        // same path and serial; for a menu, its parent, unless that is the application.
        std::optional<Key> menu;
        if (key.is_entry())
            menu = Key{key.path, key.serial, Key::WIDGET};
        else if (AtkObject* up = t.parent(key); up && !data_of(up)->key.path.empty())
            menu = data_of(up)->key;
        if (menu && t.active_child(*menu) == key)
            atk_state_set_add_state(set, ATK_STATE_SELECTED);
        if (t.focused == key)
            atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    }
    // The focus widget itself is focused, and the window it lies in is active. With the focus on
    // .prefs.list, that widget gets FOCUSED and the dialog .prefs gets ACTIVE.
    const std::string focus = t.text({"focus"});
    if (key.is_widget() && !focus.empty()) {
        if (focus == key.path)
            atk_state_set_add_state(set, ATK_STATE_FOCUSED);
        if ((role == Role::Frame || role == Role::Dialog) &&
            t.text({"winfo", "toplevel", focus}) == key.path) {
            atk_state_set_add_state(set, ATK_STATE_ACTIVE);
        }
    }
    // A news card answers for its title and detail when asked: atk-bridge
    // then caches the card alone, not three objects for each card a
    // refresh brings and takes away.
    if (role == Role::Panel)
        atk_state_set_add_state(set, ATK_STATE_MANAGES_DESCENDANTS);
    if (role == Role::Text) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
    }
    // Only a grab on the dialog itself makes it modal; a grab held by another window, such as an
    // open menu, does not.
    if (role == Role::Dialog && t.text({"grab", "current", key.path}) == key.path)
        atk_state_set_add_state(set, ATK_STATE_MODAL);
    return set;
}

// GObject copies a parent's class structure into each derived class, so these slots serve all the
// widget types and their own class_init functions can stay empty.
void nr_object_class_init(NrObjectClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = nr_object_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = object_name;
    atk->get_description = object_description;
    atk->get_parent = object_parent;
    atk->get_n_children = object_n_children;
    atk->ref_child = object_ref_child;
    atk->get_index_in_parent = object_index_in_parent;
    atk->get_role = object_role;
    atk->ref_state_set = object_state_set;
}

void nr_link_init(NrLink*) {}
void nr_link_class_init(NrLinkClass*) {}
void nr_label_init(NrLabel*) {}
void nr_label_class_init(NrLabelClass*) {}
void nr_button_init(NrButton*) {}
void nr_button_class_init(NrButtonClass*) {}
void nr_text_box_init(NrTextBox*) {}
void nr_text_box_class_init(NrTextBoxClass*) {}
void nr_menu_init(NrMenu*) {}
void nr_menu_class_init(NrMenuClass*) {}
void nr_window_init(NrWindow*) {}
void nr_window_class_init(NrWindowClass*) {}

// --- Component: where the widget is on screen ---

void component_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType coord_type) {
    const Key& key = key_of(component);
    const auto r = tree().extents(key);
    if (!r) {
        *x = *y = -1;
        *width = *height = 0;
        return;
    }
    *x = r->x;
    *y = r->y;
    *width = r->width;
    *height = r->height;
    if (coord_type == ATK_XY_SCREEN)
        return;
    // Relative to the window (or to the parent object).
    AtkObject* origin = nullptr;
    // A label at 340, 250 on screen, in a window at 300, 200, answers 40, 50 for ATK_XY_WINDOW.
    // Any other type that is not ATK_XY_SCREEN is taken as relative to the parent object.
    if (coord_type == ATK_XY_WINDOW) {
        const std::string top = tree().text({"winfo", "toplevel", key.path});
        if (auto k = tree().key_of(top))
            origin = tree().object(*k);
    } else {
        origin = tree().parent(key);
    }
    // The coordinates stay those of the screen when there is no origin, when it is the
    // application, which has no place of its own, or when its extents are unknown.
    if (origin && !data_of(origin)->key.path.empty()) {
        if (const auto o = tree().extents(data_of(origin)->key)) {
            *x -= o->x;
            *y -= o->y;
        }
    }
}

// An empty role equals neither value, so entries, groups and objects whose widget is gone fall
// into the widget layer.
AtkLayer component_layer(AtkComponent* component) {
    const auto role = role_of(key_of(component));
    return role == Role::Frame || role == Role::Dialog ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

gboolean component_grab_focus(AtkComponent* component) {
    const Key& key = key_of(component);
    // Entries and groups are refused: they have no Tk widget of their own that could take the
    // focus.
    if (!tree().entry(key) || !key.is_widget())
        return FALSE;
    return tree().call({"focus", key.path}).has_value();
}

void component_init(AtkComponentIface* iface) {
    iface->get_extents = component_extents;
    iface->get_layer = component_layer;
    iface->grab_focus = component_grab_focus;
}

// --- Action: a link's click, a button's press, a menu entry's click ---

gint action_count(AtkAction* action) {
    return tree().entry(key_of(action)) ? 1 : 0;
}

gboolean action_do(AtkAction* action, gint i) {
    const Key& key = key_of(action);
    if (i != 0 || !tree().entry(key))
        return FALSE;
    // TRUE means only that the action was handed on; whether it succeeds is not reported back to
    // the client.
    run_action_later(key);
    return TRUE;
}

const gchar* action_name(AtkAction* action, gint i) {
    if (i != 0)
        return nullptr;
    // Menu entries are made as buttons by new_object(), but role_of() is empty for them, so they
    // answer "click" and only real push buttons "press".
    return role_of(key_of(action)) == Role::PushButton ? "press" : "click";
}

const gchar* action_keybinding(AtkAction* action, gint i) {
    const Key& key = key_of(action);
    if (i != 0 || !key.is_entry() || !tree().entry(key))
        return nullptr;
    ObjectData* d = data_of(ATK_OBJECT(action));
    // The shortcut is the text the menu shows beside the entry. As with the name, the object keeps
    // the string because ATK hands out a pointer the caller does not free.
    d->keybinding =
        valid_utf8(tree().text({key.path, "entrycget", std::to_string(key.item), "-accelerator"}));
    return d->keybinding.c_str();
}

void action_init(AtkActionIface* iface) {
    iface->get_n_actions = action_count;
    iface->do_action = action_do;
    iface->get_name = action_name;
    iface->get_keybinding = action_keybinding;
}

// --- Text: offsets count characters (code points) ---

std::string content_of(gpointer object) {
    return tree().content(key_of(object));
}

// Counts characters, not bytes: "é" is two bytes in UTF-8 but adds one to the length. Offsets
// exchanged with clients use this measure.
glong length_of(const std::string& text) {
    return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
}

// The characters [start, end) of `text`; end -1: to the end.
gchar* slice(const std::string& text, gint start, gint end) {
    // Both ends are clamped, so no offset reaches outside the string: for "news", 2 to -1 gives
    // "ws", 1 to 99 gives "ews", and an end before the start gives an empty string. The caller
    // frees the result.
    const glong length = length_of(text);
    const glong from = std::clamp<glong>(start, 0, length);
    const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
    const gchar* begin = g_utf8_offset_to_pointer(text.c_str(), from);
    const gchar* stop = g_utf8_offset_to_pointer(text.c_str(), to);
    return g_strndup(begin, stop - begin);
}

gchar* text_get(AtkText* text, gint start, gint end) {
    return slice(content_of(text), start, end);
}

gint text_count(AtkText* text) {
    return static_cast<gint>(length_of(content_of(text)));
}

gint text_caret(AtkText* text) {
    const Key& key = key_of(text);
    if (role_of(key) != Role::Text)
        return 0;
    // The number of characters from the start of the text to the insertion mark is the caret's
    // offset. An empty answer must be caught here because std::stoi throws on it.
    const std::string count = tree().text({key.path, "count", "-chars", "1.0", "insert"});
    return count.empty() ? 0 : std::stoi(count);
}

gboolean text_set_caret(AtkText* text, gint offset) {
    const Key& key = key_of(text);
    if (role_of(key) != Role::Text)
        return FALSE;
    return tree()
        .call({key.path, "mark", "set", "insert", "1.0 + " + std::to_string(offset) + " chars"})
        .has_value();
}

gunichar text_char(AtkText* text, gint offset) {
    const std::string content = content_of(text);
    // The offset just past the last character, where a caret at the end stands, is valid for a
    // caret but has no character, so it answers 0.
    if (offset < 0 || offset >= length_of(content))
        return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(content.c_str(), offset));
}

// The character, line or whole text around `offset`: a reader asks for
// characters and lines; words and sentences get the line.
gchar* text_string_at(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                      gint* end) {
    const std::string content = content_of(text);
    const gint length = static_cast<gint>(length_of(content));
    // Clamped so that the walks below stay inside the text. At the very end, a request for a
    // character gives an empty string with start and end both equal to the length.
    offset = std::clamp(offset, 0, length);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = offset;
        *end = std::min(offset + 1, length);
        return slice(content, *start, *end);
    }
    // Lines as the text holds them (a label's wrapping is not a line break).
    gint line_start = 0;
    gint position = 0;
    // Only a line break before `offset` begins a new line; one at `offset` still belongs to the
    // line it ends. In "ab\ncd", offset 2 gives characters 0 to 3, "ab\n", and offset 3 gives 3 to
    // 5, "cd".
    for (const gchar* p = content.c_str(); *p; p = g_utf8_next_char(p), ++position) {
        if (position >= offset)
            break;
        if (*p == '\n')
            line_start = position + 1;
    }
    gint line_end = line_start;
    const gchar* p = g_utf8_offset_to_pointer(content.c_str(), line_start);
    while (*p && *p != '\n') {
        p = g_utf8_next_char(p);
        ++line_end;
    }
    // The line break is counted with its line, so consecutive lines meet without a gap and a blank
    // line reads as "\n" rather than as nothing.
    if (*p == '\n')
        ++line_end;
    *start = line_start;
    *end = line_end;
    return slice(content, *start, *end);
}

gchar* text_at(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // The older boundary call is answered by the granularity one: characters stay characters, and
    // every other boundary, words and sentences included, becomes a line.
    return text_string_at(
        text, offset,
        boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR : ATK_TEXT_GRANULARITY_LINE,
        start, end);
}

void text_init(AtkTextIface* iface) {
    iface->get_text = text_get;
    iface->get_character_count = text_count;
    iface->get_caret_offset = text_caret;
    iface->set_caret_offset = text_set_caret;
    iface->get_character_at_offset = text_char;
    iface->get_string_at_offset = text_string_at;
    iface->get_text_at_offset = text_at;
}

// --- EditableText: the Settings dialog's list ---

std::string index_at(gint offset) {
    // For offset 5 this is "1.0 + 5 chars", counted from the first character; a negative offset
    // becomes the start. Tk itself holds an index beyond the text to its end.
    return "1.0 + " + std::to_string(std::max(offset, 0)) + " chars";
}

void editable_set(AtkEditableText* text, const gchar* string) {
    const Key& key = key_of(text);
    if (!tree().entry(key))
        return;
    // The whole text is replaced by emptying the box first; a null string just leaves it empty.
    tree().call({key.path, "delete", "1.0", "end"});
    tree().call({key.path, "insert", "1.0", valid_utf8(string ? string : "")});
}

void editable_insert(AtkEditableText* text, const gchar* string, gint length, gint* position) {
    const Key& key = key_of(text);
    if (!tree().entry(key) || !string)
        return;
    // `length` counts bytes, negative meaning up to the terminating zero, while `*position` counts
    // characters. Inserting "é" with length 2 at position 4 moves the position to 5, ready for a
    // following insertion.
    const std::string inserted =
        valid_utf8(length < 0 ? std::string_view(string) : std::string_view(string, length));
    tree().call({key.path, "insert", index_at(*position), inserted});
    *position += static_cast<gint>(length_of(inserted));
}

void editable_delete(AtkEditableText* text, gint start, gint end) {
    const Key& key = key_of(text);
    if (!tree().entry(key))
        return;
    // A Tk text always ends with a line break of its own, so the end of the user's text is one
    // character before "end".
    if (end < 0)
        tree().call({key.path, "delete", index_at(start), "end - 1 chars"});
    else
        tree().call({key.path, "delete", index_at(start), index_at(end)});
}

void editable_text_init(AtkEditableTextIface* iface) {
    iface->set_text_contents = editable_set;
    iface->insert_text = editable_insert;
    iface->delete_text = editable_delete;
}

// --- Selection: a menu's active entry, a menu bar's open menu ---

std::optional<Key> selected_in(gpointer selection) {
    const Key& key = key_of(selection);
    if (!tree().entry(key))
        return std::nullopt;
    return tree().active_child(key);
}

AtkObject* selection_ref(AtkSelection* selection, gint i) {
    const auto active = selected_in(selection);
    // At most one child is active at a time, so only selection index 0 can name an object.
    AtkObject* object = i == 0 && active ? tree().object(*active) : nullptr;
    return object ? ATK_OBJECT(g_object_ref(object)) : nullptr;
}

gint selection_count(AtkSelection* selection) {
    return selected_in(selection) ? 1 : 0;
}

gboolean selection_is_selected(AtkSelection* selection, gint i) {
    // Here `i` is a place among all children, not among the selected ones: the child at that place
    // must be the active one. A list that is shorter than `i` answers FALSE.
    const auto active = selected_in(selection);
    const auto children = tree().children(key_of(selection));
    return active && i >= 0 && i < static_cast<gint>(children.size()) && children[i] == *active;
}

void selection_init(AtkSelectionIface* iface) {
    iface->ref_selection = selection_ref;
    iface->get_selection_count = selection_count;
    iface->is_child_selected = selection_is_selected;
}

// --- Hyperlink: a title's address ---

void nr_hyperlink_init(NrHyperlink* self) {
    self->link = nullptr;
}

void nr_hyperlink_finalize(GObject* object) {
    auto* self = reinterpret_cast<NrHyperlink*>(object);
    // Gives back the reference taken in hyperlink_of(), which may be the last one to the link's
    // object.
    if (self->link)
        g_object_unref(self->link);
    G_OBJECT_CLASS(nr_hyperlink_parent_class)->finalize(object);
}

gchar* hyperlink_uri(AtkHyperlink* link, gint i) {
    const auto* self = reinterpret_cast<NrHyperlink*>(link);
    // The description is looked up at each call, since a client may keep the hyperlink after the
    // widget is destroyed; it then gets null. Otherwise the caller owns the copied address.
    const detail::AccessibleEntry* e = tree().entry(data_of(self->link)->key);
    if (i != 0 || !e)
        return nullptr;
    return g_strdup(valid_utf8(e->info.address).c_str());
}

AtkObject* hyperlink_object(AtkHyperlink* link, gint i) {
    // The object is lent without a new reference, unlike a child from object_ref_child().
    return i == 0 ? reinterpret_cast<NrHyperlink*>(link)->link : nullptr;
}

gint hyperlink_start(AtkHyperlink*) {
    return 0;
}

// The whole title is the link: it starts at 0 and ends at the title's length in characters, as
// read now.
gint hyperlink_end(AtkHyperlink* link) {
    return static_cast<gint>(length_of(content_of(reinterpret_cast<NrHyperlink*>(link)->link)));
}

gboolean hyperlink_valid(AtkHyperlink* link) {
    return tree().entry(data_of(reinterpret_cast<NrHyperlink*>(link)->link)->key) != nullptr;
}

gint hyperlink_anchors(AtkHyperlink*) {
    return 1;
}

void nr_hyperlink_class_init(NrHyperlinkClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = nr_hyperlink_finalize;
    AtkHyperlinkClass* link = ATK_HYPERLINK_CLASS(klass);
    link->get_uri = hyperlink_uri;
    link->get_object = hyperlink_object;
    link->get_start_index = hyperlink_start;
    link->get_end_index = hyperlink_end;
    link->is_valid = hyperlink_valid;
    link->get_n_anchors = hyperlink_anchors;
}

// Each call makes a new hyperlink, whose only reference goes to the caller. It holds the link's
// object, so its other methods can use `link` without testing for null.
AtkHyperlink* hyperlink_of(AtkHyperlinkImpl* impl) {
    auto* link = static_cast<NrHyperlink*>(g_object_new(nr_hyperlink_get_type(), nullptr));
    link->link = ATK_OBJECT(g_object_ref(impl));
    return ATK_HYPERLINK(link);
}

void hyperlink_impl_init(AtkHyperlinkImplIface* iface) {
    iface->get_hyperlink = hyperlink_of;
}

}  // namespace

ObjectData* data_of(AtkObject* object) {
    return reinterpret_cast<NrObject*>(object)->data;
}

void Tree::end_batch() {
    batch_ = false;
    // An object joins the list only when its `states` is set and leaves it when finalized, so each
    // one here is alive and has a set to release. Clearing the pointer makes the next batch
    // compute afresh.
    for (AtkObject* object : batch_states) {
        ObjectData* d = data_of(object);
        g_object_unref(d->states);
        d->states = nullptr;
    }
    batch_states.clear();
}

// These four types between them implement all the interfaces used here, with the component
// interface inherited from nr_object; labels and buttons add none that is not already covered.
void register_types() {
    // Interfaces make their signals when a type that implements them is
    // first initialised; atk-bridge looks them up by name when it starts.
    for (GType type :
         {nr_window_get_type(), nr_menu_get_type(), nr_text_box_get_type(), nr_link_get_type()}) {
        g_type_class_unref(g_type_class_ref(type));
    }
}

// The type, and with it the interfaces, is fixed by the role at creation. Menu entries become
// buttons, since they need an action but no text; groups and roles without a case, such as panels
// and headings, stay plain nr_object.
AtkObject* new_object(const Key& key, std::optional<Role> role) {
    GType type = nr_object_get_type();
    if (key.is_entry()) {
        type = nr_button_get_type();
    } else if (role) {
        switch (*role) {
            case Role::Link:
                type = nr_link_get_type();
                break;
            case Role::Label:
                type = nr_label_get_type();
                break;
            case Role::PushButton:
                type = nr_button_get_type();
                break;
            case Role::Text:
                type = nr_text_box_get_type();
                break;
            case Role::Menu:
            case Role::MenuBar:
                type = nr_menu_get_type();
                break;
            case Role::Frame:
            case Role::Dialog:
                type = nr_window_get_type();
                break;
            default:
                break;
        }
    }
    auto* object = static_cast<AtkObject*>(g_object_new(type, nullptr));
    // The instance starts with an empty ObjectData, so the key is filled in before ATK initialises
    // the object and before anyone can ask it a question. The caller owns the reference returned.
    data_of(object)->key = key;
    atk_object_initialize(object, nullptr);
    return object;
}

}  // namespace tk::a11y
