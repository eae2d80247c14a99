// The tree module: the described widgets as an ATK tree, served to screen
// readers over AT-SPI by atk-bridge. The tree follows the window's order:
// the application, its main window (menu bar first, then the widgets in
// creation order, which is the column's order) and its dialogs.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <tcl.h>

#include <tk.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tk/accessible_host.hpp"
#include "tk/accessible_keys.hpp"
#include "tk/accessible_object.hpp"
#include "tk/tcl_text.hpp"

namespace tk::a11y {
namespace {

using detail::AccessibleEntry;

// The ancestors' path names of `path`, nearest first, "." last.
std::vector<std::string> ancestors(const std::string& path) {
    // ".a.b.c" gives ".a.b", ".a" and "."; both "." and the empty path give nothing.
    std::vector<std::string> out;
    for (auto dot = path.rfind('.'); dot != std::string::npos && !path.empty() && path != ".";
         dot = path.rfind('.', dot - 1)) {
        out.push_back(dot == 0 ? std::string(".") : path.substr(0, dot));
        // Without this stop, dot - 1 would wrap round to the largest offset and the search would
        // start again from the end of the path.
        if (dot == 0)
            break;
    }
    return out;
}

struct KeyHash {
    std::size_t operator()(const Key& key) const {
        // Path, serial and item all take part, so a widget described anew at the same path, or an
        // entry of the same menu, normally hashes apart from the older key.
        return std::hash<std::string>()(key.path) ^ (key.serial * 0x9E3779B97F4A7C15ULL) ^
               static_cast<std::size_t>(key.item);
    }
};

// Windows are children of the application object and end the upward walks for parents and
// visibility.
bool is_window(Role role) {
    return role == Role::Frame || role == Role::Dialog;
}

bool is_menu(Role role) {
    return role == Role::Menu || role == Role::MenuBar;
}

// The menu a clone shown by Tk stands for: ".#m.#m#h" is ".m.h".
std::string menu_of_shown(const std::string& shown) {
    // Only the last component matters: in ".#m.#m#h" it is "#m#h", whose '#' signs turn back into
    // dots. A last component that does not begin with '#' is no clone, and the path comes back as
    // it is.
    const auto dot = shown.rfind('.');
    if (dot == std::string::npos || dot + 1 >= shown.size() || shown[dot + 1] != '#')
        return shown;
    std::string path = shown.substr(dot + 1);
    std::replace(path.begin(), path.end(), '#', '.');
    return path;
}

}  // namespace

// Made on first use and never destroyed, so no static destructor takes it away while toolkit
// callbacks may still arrive.
Tree& tree() {
    static Tree* const instance = new Tree;
    return *instance;
}

// The GLib call returns a new buffer in which invalid bytes are replaced; it is copied and must be
// freed here with g_free.
std::string valid_utf8(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Runs one Tcl command from ready-made words. Nothing is parsed as a script, so blanks or brackets
// in a path or label stay literal. An error, such as a widget that has gone, comes back as no
// value.
std::optional<std::string> Tree::call(std::initializer_list<std::string_view> args) const {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(args.size());
    for (auto a : args) {
        objv.push_back(detail::new_string_obj(a));
        // Tcl_EvalObjv needs its words to stay alive during the call, so each is held by a
        // reference until the command has returned.
        Tcl_IncrRefCount(objv.back());
    }
    const int status =
        Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objv)
        Tcl_DecrRefCount(o);
    if (status != TCL_OK) {
        // The error message is dropped so that it does not linger as the result of whatever Tcl
        // command is running around this one.
        Tcl_ResetResult(interp);
        return std::nullopt;
    }
    return detail::utf8_of(Tcl_GetObjResult(interp));
}

// Looks the path up again on each call and compares serials, because a path can be described anew.
// A key kept from the earlier description then yields null instead of the newcomer's entry.
const AccessibleEntry* Tree::entry(const Key& key) const {
    const AccessibleEntry* e = host->find(key.path);
    return e && e->serial == key.serial ? e : nullptr;
}

// Item -1 stands for the widget itself, as opposed to a menu entry's index or a group.
std::optional<Key> Tree::key_of(const std::string& path) const {
    if (const AccessibleEntry* e = host->find(path))
        return Key{path, e->serial, -1};
    return std::nullopt;
}

// Tries the path itself first and then its ancestors, so focus in an undescribed inner widget is
// reported on the described one around it.
std::optional<Key> Tree::nearest(const std::string& path) const {
    if (auto k = key_of(path))
        return k;
    for (const auto& up : ancestors(path)) {
        if (auto k = key_of(up))
            return k;
    }
    return std::nullopt;
}

// The application has the empty key and no role. It is created once and kept for all later calls.
AtkObject* Tree::application() {
    if (!application_)
        application_ = new_object(Key{}, std::nullopt);
    return application_;
}

// Returns the cached ATK object for a key, creating it when needed, or null when the key is stale.
// Callers must therefore test the result for any key but the empty one.
AtkObject* Tree::object(const Key& key) {
    if (key.path.empty())
        return application();
    const AccessibleEntry* e = entry(key);
    if (!e)
        return nullptr;
    auto& slot = objects[{key.path, key.item}];
    // The cache is indexed by path and item without the serial, so an object of an earlier
    // description can still sit in the slot. It is retired rather than released, as flush still
    // has to name it in events.
    if (slot && data_of(slot)->key.serial != key.serial) {
        retired.push_back(slot);
        slot = nullptr;
    }
    if (!slot)
        slot = new_object(key, key.is_widget() ? std::optional<Role>(e->info.role) : std::nullopt);
    return slot;
}

// Lists the described widgets below a path. An undescribed widget is looked through, so its
// described descendants move up to the caller's level. The walk stops at a described child, whose
// own descendants appear when its children are asked for.
void Tree::collect(const std::string& path, std::vector<Key>& out) const {
    const auto list = call({"winfo", "children", path});
    if (!list)
        return;
    // The list is held in an object of its own because the recursion runs further commands while
    // the item pointers are still in use.
    Tcl_Obj* obj = detail::new_string_obj(*list);
    Tcl_IncrRefCount(obj);
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj, &count, &items) == TCL_OK) {
        for (int i = 0; i < count; ++i) {
            const std::string child = detail::utf8_of(items[i]);
            if (const AccessibleEntry* e = host->find(child)) {
                // Dialogs are the application's children, wherever Tk puts them.
                if (!is_window(e->info.role))
                    out.push_back(Key{child, e->serial, -1});
            } else {
                collect(child, out);
            }
        }
    }
    Tcl_DecrRefCount(obj);
}

// Computes the children afresh from the descriptions and from Tk. The kind of key decides the
// source: the application lists windows, a group its head and members, a menu its entries, and
// other widgets the result of collect. The order returned here gives the child indexes that flush
// puts into events, and parent has to agree with the nesting.
std::vector<Key> Tree::children(const Key& key) const {
    std::vector<Key> out;
    if (key.path.empty()) {
        if (auto main = key_of("."))
            out.push_back(*main);
        std::vector<Key> dialogs;
        host->for_each([&](const std::string& path, const AccessibleEntry& e) {
            if (e.info.role == Role::Dialog)
                dialogs.push_back(Key{path, e.serial, -1});
        });
        // Sorting by serial fixes the order of the dialogs, whatever order the host visits its
        // entries in.
        std::sort(dialogs.begin(), dialogs.end(),
                  [](const Key& a, const Key& b) { return a.serial < b.serial; });
        out.insert(out.end(), dialogs.begin(), dialogs.end());
        return out;
    }
    const AccessibleEntry* e = entry(key);
    if (!e || key.is_entry())
        return out;
    if (key.is_group()) {
        // The head appears a second time here, now as a plain widget inside the panel that carries
        // its path.
        out.push_back(Key{key.path, key.serial, Key::WIDGET});
        const auto members = group_members(key);
        out.insert(out.end(), members.begin(), members.end());
        return out;
    }
    if (is_menu(e->info.role)) {
        const std::string last = text({key.path, "index", "end"});
        // Tk reports the last index, so "4" means five entries. An empty menu answers "none" or
        // nothing, and both must be caught before the conversion to a number.
        const int count = last == "none" || last.empty() ? 0 : std::stoi(last) + 1;
        for (int i = 0; i < count; ++i) {
            const std::string index = std::to_string(i);
            const std::string type = text({key.path, "type", index});
            // A cascade is represented by the menu it opens, not by an entry. Commands count only
            // in a menu below the bar, and other types such as separators are left out. The item
            // keeps Tk's own index: a command after a separator at 1 is item 2, even though it is
            // the second child.
            if (type == "cascade") {
                if (auto menu = key_of(text({key.path, "entrycget", index, "-menu"})))
                    out.push_back(*menu);
            } else if (type == "command" && e->info.role == Role::Menu) {
                out.push_back(Key{key.path, key.serial, i});
            }
        }
        return out;
    }
    // The main window's menu bar comes first, as it stands above the rest.
    std::string menu;
    if (e->info.role == Role::Frame) {
        menu = text({key.path, "cget", "-menu"});
        if (auto bar = key_of(menu))
            out.push_back(*bar);
    }
    collect(key.path, out);
    if (!menu.empty()) {
        out.erase(std::remove_if(out.begin() + 1, out.end(),
                                 [&](const Key& k) { return k.path == menu; }),
                  out.end());
    }
    group(out);
    return out;
}

// Folds each group into one child at the place of its head. For siblings a, b, c where b and c
// name b as their group, the result is a and the group b. A widget whose head is not among these
// siblings stays where it is.
void Tree::group(std::vector<Key>& children) const {
    // The heads are gathered in a pass of their own because a member may come before its head in
    // the list.
    std::unordered_set<std::string> heads;
    for (const Key& k : children) {
        if (const AccessibleEntry* e = entry(k); e && e->info.group.path() == k.path)
            heads.insert(k.path);
    }
    if (heads.empty())
        return;
    std::vector<Key> out;
    for (Key k : children) {
        const AccessibleEntry* e = entry(k);
        const std::string head = e ? e->info.group.path() : std::string();
        if (head == k.path) {
            k.item = Key::GROUP;
            out.push_back(std::move(k));
        } else if (head.empty() || !heads.contains(head)) {
            out.push_back(std::move(k));
        }
    }
    children = std::move(out);
}

// Keeps both directions of membership: members_ from head to paths in joining order, and group_of_
// from member to head. The head itself is in neither as a member, since group_extents, showing and
// children treat it separately.
void Tree::join_group(const std::string& path, const AccessibleEntry& e) {
    const std::string& head = e.info.group.path();
    if (head.empty() || head == path)
        return;
    members_[head].push_back(path);
    group_of_[path] = head;
}

void Tree::leave_group(const std::string& path) {
    // The path may have been a head, a member or neither, so both maps are cleaned. Dropping a
    // head's list leaves its members' group_of_ entries, which is why the list is looked up with a
    // test below.
    members_.erase(path);
    const auto it = group_of_.find(path);
    if (it == group_of_.end())
        return;
    if (const auto m = members_.find(it->second); m != members_.end())
        std::erase(m->second, path);
    group_of_.erase(it);
}

std::vector<Key> Tree::group_members(const Key& head) const {
    std::vector<Key> out;
    const auto it = members_.find(head.path);
    if (it == members_.end())
        return out;
    for (const std::string& path : it->second) {
        // The lists hold paths only, so each one is checked against the present description; a
        // path that is gone or now names another group is skipped.
        if (const AccessibleEntry* e = host->find(path); e && e->info.group.path() == head.path)
            out.push_back(Key{path, e->serial, Key::WIDGET});
    }
    return out;
}

// Tk displays a menu bar, and the menus under it, through clones with other path names, and
// position and active entry must be asked of those. The bar ".m" is shown as ".#m" and its menu
// ".m.h" as ".#m.#m#h". Other widgets, and menus whose direct parent is not a bar, keep their own
// path.
std::string Tree::shown_path(const std::string& path) const {
    const AccessibleEntry* e = host->find(path);
    if (!e || !is_menu(e->info.role))
        return path;
    const auto hashed = [](std::string p) {
        std::replace(p.begin(), p.end(), '.', '#');
        return p;
    };
    if (e->info.role == Role::MenuBar)
        return "." + hashed(path);
    const auto up = ancestors(path);
    if (const AccessibleEntry* bar = up.empty() ? nullptr : host->find(up.front());
        bar && bar->info.role == Role::MenuBar) {
        return shown_path(up.front()) + "." + hashed(path);
    }
    return path;
}

// The active entry is read from the shown clone, but the key returned names the described menu.
// For a cascade that is the menu it opens, with the clone's path translated back; separators and
// other types give nothing.
std::optional<Key> Tree::active_child(const Key& menu) const {
    const std::string shown = shown_path(menu.path);
    const std::string active = text({shown, "index", "active"});
    if (active.empty() || active == "none")
        return std::nullopt;
    const std::string type = text({shown, "type", active});
    if (type == "cascade")
        return key_of(menu_of_shown(text({shown, "entrycget", active, "-menu"})));
    if (type == "command")
        return Key{menu.path, menu.serial, std::stoi(active)};
    return std::nullopt;
}

// Inside a menu Tk's focus stays on the menu as a whole, so the active entry is preferred and the
// menu is the fallback. Elsewhere the nearest described widget stands for the focus.
std::optional<Key> Tree::focus_key() const {
    const std::string focus = text({"focus"});
    if (focus.empty())
        return std::nullopt;
    if (text({"winfo", "class", focus}) == "Menu") {
        if (const auto menu = key_of(menu_of_shown(focus))) {
            if (auto active = active_child(*menu))
                return active;
            return menu;
        }
    }
    return nearest(focus);
}

// The reverse of children. An entry belongs to its menu, a window or a stale key to the
// application, a grouped widget to its group, and others to the nearest described ancestor.
AtkObject* Tree::parent(const Key& key) {
    if (key.path.empty())
        return nullptr;
    if (key.is_entry())
        return object(Key{key.path, key.serial, Key::WIDGET});
    const AccessibleEntry* e = entry(key);
    if (!e || is_window(e->info.role))
        return application();
    const auto up_path = ancestors(key.path);
    if (key.is_widget() && !e->info.group.empty()) {
        // The group's panel, when its head stands beside this widget.
        const std::string& head = e->info.group.path();
        const auto h = key_of(head);
        const auto head_up = ancestors(head);
        // A member belongs to the panel only when head and member have the same Tk parent and the
        // member has joined the group. The head always belongs to its own panel, since it is
        // listed inside it.
        if (h && (head == key.path || (group_of_.contains(key.path) && !head_up.empty() &&
                                       !up_path.empty() && head_up.front() == up_path.front())))
            return object(Key{head, h->serial, Key::GROUP});
    }
    for (const auto& up : up_path) {
        if (auto k = key_of(up))
            return object(*k);
    }
    return application();
}

// Reads the name from Tk each time, so a changed caption needs no notice. A stale key gives an
// empty name, and name_from takes precedence over what the role would supply.
std::string Tree::name(const Key& key) const {
    if (key.path.empty())
        return valid_utf8(text({"wm", "title", "."}));
    const AccessibleEntry* e = entry(key);
    if (!e)
        return {};
    if (key.is_entry())
        return valid_utf8(text({key.path, "entrycget", std::to_string(key.item), "-label"}));
    if (key.is_group()) {
        const Key head{key.path, key.serial, Key::WIDGET};
        // A group borrows its head's name, or the head's description when that name is empty.
        std::string named = name(head);
        return named.empty() ? description(head) : named;
    }
    const Accessible& a = e->info;
    if (!a.name_from.empty())
        return valid_utf8(text({a.name_from.path(), "cget", "-text"}));
    switch (a.role) {
        case Role::Frame:
        case Role::Dialog:
            return valid_utf8(text({"wm", "title", key.path}));
        case Role::Menu: {
            // Named by the cascade entry that opens it.
            const std::string parent = text({"winfo", "parent", key.path});
            const std::string last = text({parent, "index", "end"});
            const int count = last == "none" || last.empty() ? 0 : std::stoi(last) + 1;
            for (int i = 0; i < count; ++i) {
                const std::string index = std::to_string(i);
                // The cascade is recognised by its -menu option, which must hold exactly this
                // menu's path; when none matches, the name is empty.
                if (text({parent, "type", index}) == "cascade" &&
                    text({parent, "entrycget", index, "-menu"}) == key.path) {
                    return valid_utf8(text({parent, "entrycget", index, "-label"}));
                }
            }
            return {};
        }
        case Role::Heading:
        case Role::Panel:
        case Role::Link:
        case Role::Label:
        case Role::PushButton:
            return valid_utf8(text({key.path, "cget", "-text"}));
        default:
            return {};
    }
}

// Only the widget itself is described: for the panel of a group and for menu entries this is
// empty.
std::string Tree::description(const Key& key) const {
    const AccessibleEntry* e = entry(key);
    if (!e || !key.is_widget() || e->info.description_from.empty())
        return {};
    return valid_utf8(text({e->info.description_from.path(), "cget", "-text"}));
}

std::string Tree::content(const Key& key) const {
    const AccessibleEntry* e = entry(key);
    if (!e)
        return {};
    if (e->info.role == Role::Text)
        return valid_utf8(text({key.path, "get", "1.0", "end - 1 chars"}));
    return name(key);
}

Tk_Window Tree::window(const std::string& path) const {
    Tk_Window win = Tk_NameToWindow(interp, path.c_str(), Tk_MainWindow(interp));
    // Tk leaves a message in the interpreter when the name is unknown; here that is an ordinary
    // answer.
    if (!win)
        Tcl_ResetResult(interp);
    return win;
}

bool Tree::viewable(Tk_Window win) {
    // As `winfo viewable`: mapped, and so is every ancestor up to its window.
    for (; win; win = Tk_Parent(win)) {
        if (!Tk_IsMapped(win))
            return false;
        // The walk ends at the top-level window, since a dialog can be on screen while the window
        // it was created under is not.
        if (Tk_IsTopLevel(win))
            return true;
    }
    return false;
}

// Gives the rectangle in screen coordinates, or none for the application, a stale key or a widget
// that is not mapped. For an entry the menu's rectangle is narrowed to its row.
std::optional<Rect> Tree::extents(const Key& key) const {
    if (key.path.empty() || !entry(key))
        return std::nullopt;
    if (key.is_group())
        return group_extents(key);
    const std::string shown = shown_path(key.path);
    // Asked of every new card by the bridge: Tk's own answers, without a
    // round through the interpreter.
    const Tk_Window win = window(shown);
    if (!win || !viewable(win))
        return std::nullopt;
    Rect r{0, 0, Tk_Width(win), Tk_Height(win)};
    Tk_GetRootCoords(win, &r.x, &r.y);
    if (key.is_entry()) {
        const std::string index = std::to_string(key.item);
        const std::string top = text({shown, "yposition", index});
        const std::string next = text({shown, "yposition", std::to_string(key.item + 1)});
        const int y = top.empty() ? 0 : std::stoi(top);
        // An entry reaches down to the start of the next one: tops at 2 and 24 give a height of
        // 22. For the last entry Tk gives no position further down, so the menu's lower edge is
        // used instead.
        const int bottom = next.empty() || std::stoi(next) <= y ? r.height : std::stoi(next);
        r.y += y;
        r.height = bottom - y;
    }
    return r;
}

// The smallest rectangle around the head and the members that have extents; there is none if all
// lack them.
std::optional<Rect> Tree::group_extents(const Key& key) const {
    std::optional<Rect> all = extents(Key{key.path, key.serial, Key::WIDGET});
    for (const Key& member : group_members(key)) {
        const auto r = extents(member);
        if (!r)
            continue;
        if (!all) {
            all = r;
            continue;
        }
        // The far edges are computed before x and y move, as they depend on the old origin. Spans
        // of 20 from x 10 and 30 from x 25 give right 55 and width 45.
        const int right = std::max(all->x + all->width, r->x + r->width);
        const int bottom = std::max(all->y + all->height, r->y + r->height);
        all->x = std::min(all->x, r->x);
        all->y = std::min(all->y, r->y);
        all->width = right - all->x;
        all->height = bottom - all->y;
    }
    return all;
}

// More than being mapped: the widget must also overlap the areas that clip it. A group shows as
// soon as its head or any member does.
bool Tree::showing(const Key& key) const {
    if (key.is_group()) {
        const auto members = group_members(key);
        return showing(Key{key.path, key.serial, Key::WIDGET}) ||
               std::any_of(members.begin(), members.end(),
                           [this](const Key& m) { return showing(m); });
    }
    const auto own = extents(key);
    if (!own)
        return false;
    const auto inside = [&](const Rect& outer) {
        // The comparisons are strict, so rectangles that only touch do not overlap: one spanning 0
        // to 10 is outside an area that starts at 10.
        return own->x < outer.x + outer.width && outer.x < own->x + own->width &&
               own->y < outer.y + outer.height && outer.y < own->y + own->height;
    };
    const AccessibleEntry* self = entry(key);
    // Menus, their entries and windows are not clipped by an ancestor, so having extents is
    // enough.
    if (!self || key.is_entry() || is_window(self->info.role) || is_menu(self->info.role)) {
        return true;
    }
    // Within its window, and within every scrolled area it lies in: a card
    // scrolled out of view is not showing.
    for (const auto& up : ancestors(key.path)) {
        const AccessibleEntry* e = host->find(up);
        if (!e || (e->info.role != Role::ScrollPane && !is_window(e->info.role)))
            continue;
        const auto outer = extents(Key{up, e->serial, -1});
        if (!outer || !inside(*outer))
            return false;
        // What lies above the window plays no part, because a dialog may stand outside the main
        // window.
        if (is_window(e->info.role))
            break;
    }
    return true;
}

}  // namespace tk::a11y

// --- Events and the module's entry ---

namespace tk::a11y {
namespace {

// Hears descriptions come and go, and tells clients at the next idle time:
// a refresh replaces hundreds of cards at once, and a client is told of the
// new column once, after it is built.
class Changes final : public detail::AccessibleListener {
  public:
    void added(const std::string& path, const detail::AccessibleEntry& entry) override {
        // The group is joined before flush can run, so the children computed there already include
        // the new member.
        tree().join_group(path, entry);
        if (entry.info.role == Role::Text)
            watch_text(path);
        touched(path, entry.info.role);
    }

    void removed(const std::string& path, std::uint64_t serial) override {
        Tree& t = tree();
        for (auto it = t.objects.lower_bound({path, -1});
             it != t.objects.end() && it->first.first == path;) {
            // Only objects of the dropped description go. One with another serial at the same path
            // belongs to a different description and stays. Retired objects keep their reference
            // until flush has sent the last events about them.
            if (data_of(it->second)->key.serial == serial) {
                t.retired.push_back(it->second);
                it = t.objects.erase(it);
            } else {
                ++it;
            }
        }
        texts_.erase(path);
        selected_.erase(path);
        t.leave_group(path);
        touched(path, std::nullopt);
    }

    // The Settings list box: its edits become text-changed events.
    void watch_text(const std::string& path) {
        Tree& t = tree();
        // The leading "+" adds to the widget's bindings instead of replacing them, and Tk puts the
        // widget's path in place of %W. The command name must already be set when this runs.
        t.call({"bind", path, "<<Modified>>", "+" + modified_command_ + " %W"});
        // The present contents are the baseline that the first edit is compared with.
        texts_[path] = t.content(*t.key_of(path));
    }

    // Finds what an edit changed by comparing the contents with the copy kept from the last time.
    // Going from "a\nb" to "a\nc\nb", the common start is 2 bytes and the common end 1, so "c\n"
    // is reported as inserted at 2. A replacement is told as a removal followed by an insertion at
    // the same place.
    void on_modified(const std::string& path) {
        Tree& t = tree();
        const auto key = t.key_of(path);
        // Clearing the flag at the end of this method raises the event once more, and that second
        // call ends here.
        if (!key || t.text({path, "edit", "modified"}) != "1")
            return;
        const std::string now = t.content(*key);
        std::string& before = texts_[path];
        // The changed run: what lies between the common start and end.
        std::size_t head = 0;
        while (head < before.size() && head < now.size() && before[head] == now[head])
            ++head;
        // Bytes were compared, so the common start can end inside a character. From "é" (C3 A9) to
        // "è" (C3 A8) one byte agrees; stepping back to 0 reports both characters whole.
        while (head > 0 && (static_cast<unsigned char>(now[head]) & 0xC0) == 0x80)
            --head;
        std::size_t tail = 0;
        // The end may only use what the start has left, otherwise the two would overlap. From "aa"
        // to "aaa" the start takes 2, the end 0, and one "a" is inserted at 2.
        while (tail < before.size() - head && tail < now.size() - head &&
               before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
            ++tail;
        while (tail > 0 && (static_cast<unsigned char>(now[now.size() - tail]) & 0xC0) == 0x80)
            --tail;
        const std::string removed = before.substr(head, before.size() - head - tail);
        const std::string inserted = now.substr(head, now.size() - head - tail);
        // ATK counts text positions in characters, while head is a count of bytes.
        const auto position = static_cast<gint>(g_utf8_strlen(now.c_str(), head));
        AtkObject* object = t.object(*key);
        if (!removed.empty()) {
            g_signal_emit_by_name(object, "text-remove", position,
                                  static_cast<gint>(g_utf8_strlen(removed.c_str(), -1)),
                                  removed.c_str());
        }
        if (!inserted.empty()) {
            g_signal_emit_by_name(object, "text-insert", position,
                                  static_cast<gint>(g_utf8_strlen(inserted.c_str(), -1)),
                                  inserted.c_str());
        }
        before = now;
        // Tk reports the next edit only once the flag is cleared.
        t.call({path, "edit", "modified", "0"});
    }

    // Also when a menu's active entry changes: in a menu, the focus is
    // where the active entry is.
    void on_focus() {
        // The scheduled call asks Tk for the focus when it runs, so changes in between need no
        // call of their own.
        if (window_pending_)
            return;
        if (window_of_focus() != active_window_) {
            // A window that has just been mapped lays out its widgets when
            // idle, after the focus came: told at once, a screen reader
            // would find its text not yet showing and read the title alone.
            window_pending_ = true;
            Tcl_DoWhenIdle(focus_when_laid_out, this);
            return;
        }
        tell_focus();
    }

    static void focus_when_laid_out(ClientData data) {
        auto* self = static_cast<Changes*>(data);
        // Cleared before the work, so that a focus change arriving from here on can schedule
        // another call.
        self->window_pending_ = false;
        self->activate_window();
        self->tell_focus();
    }

    void tell_focus() {
        Tree& t = tree();
        const std::optional<Key> now = t.focus_key();
        if (now == t.focused)
            return;
        // The new focus is stored before any event goes out, so code that answers an event and
        // reads it finds the present state. Equal keys have returned above, and no event is
        // repeated.
        const std::optional<Key> before = std::exchange(t.focused, now);
        if (before) {
            // The widget that had the focus may be gone by now, and an object is only fetched for
            // a description that still exists.
            if (AtkObject* old = t.entry(*before) ? t.object(*before) : nullptr)
                atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
        }
        if (now) {
            if (AtkObject* object = t.object(*now)) {
                atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                atk_focus_tracker_notify(object);
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
        }
    }

    // The window (main window or dialog) that holds the focus; a menu Tk
    // shows leaves it as it was.
    std::optional<Key> window_of_focus() const {
        Tree& t = tree();
        const std::string focus = t.text({"focus"});
        if (focus.empty())
            return std::nullopt;
        if (t.text({"winfo", "class", focus}) == "Menu")
            return active_window_;
        std::optional<Key> window = t.key_of(t.text({"winfo", "toplevel", focus}));
        // A top-level window described under some other role does not count as a window here, and
        // no window is then active.
        if (window && !is_window(t.entry(*window)->info.role))
            window.reset();
        return window;
    }

    // Clients hear the window activated before they hear of the focus in it.
    void activate_window() {
        Tree& t = tree();
        const std::optional<Key> now = window_of_focus();
        // Keys include the serial, so a dialog closed and described again under the same path
        // counts as a different window.
        if (now == active_window_)
            return;
        if (active_window_ && t.entry(*active_window_)) {
            if (AtkObject* old = t.object(*active_window_))
                g_signal_emit_by_name(old, "deactivate");
        }
        active_window_ = now;
        if (now) {
            if (t.entry(*now)->info.role == Role::Dialog)
                tell_showing(*now);
            if (AtkObject* object = t.object(*now))
                g_signal_emit_by_name(object, "activate");
        }
    }

    // Clients learn of a new dialog when it is described, before Tk lays
    // it out, and keep the states they were told then: now that it is on
    // screen, they hear that its widgets show (a screen reader reads the
    // text of a dialog that it finds showing). A dialog holds a few.
    void tell_showing(const Key& key) {
        Tree& t = tree();
        for (const Key& child : t.children(key)) {
            // A child that is not showing is passed over together with everything below it.
            if (!t.showing(child))
                continue;
            if (AtkObject* object = t.object(child))
                atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
            tell_showing(child);
        }
    }

    // Tk tells of a new active entry in the menu shown as `shown`: the
    // entry (or the menu its cascade opens) is selected, as in a toolkit's
    // own menus, and takes the focus.
    void on_menu_select(const std::string& shown) {
        Tree& t = tree();
        if (const auto menu = t.key_of(menu_of_shown(shown))) {
            const std::optional<Key> now = t.active_child(*menu);
            // The first selection in a menu creates an empty slot here, so nothing is deselected.
            // Later calls find the entry last told and withdraw its state before the new one is
            // set.
            std::optional<Key>& before = selected_[menu->path];
            if (now != before) {
                if (before && t.entry(*before)) {
                    if (AtkObject* old = t.object(*before))
                        atk_object_notify_state_change(old, ATK_STATE_SELECTED, FALSE);
                }
                before = now;
                if (now) {
                    if (AtkObject* object = t.object(*now))
                        atk_object_notify_state_change(object, ATK_STATE_SELECTED, TRUE);
                }
                if (AtkObject* object = t.object(*menu))
                    g_signal_emit_by_name(object, "selection-changed");
            }
        }
        // Runs for an undescribed menu or an unchanged entry too, since the focus may have moved
        // all the same.
        on_focus();
    }

    // Must be set before the first watch_text, which builds bindings from it; start does so before
    // it visits the entries.
    std::string modified_command_;

  private:
    // Notes the path and schedules a single flush, however many changes come before Tk is idle.
    void touched(const std::string& path, std::optional<Role> role) {
        if (role == Role::Dialog || role == Role::Frame || path == ".") {
            // The empty path stands for the application. It has windows as children but is no Tk
            // ancestor of them, so flush could not reach it through ancestors.
            dirty_.push_back({});
        }
        dirty_.push_back(path);
        if (!flush_pending_) {
            flush_pending_ = true;
            Tcl_DoWhenIdle(flush, this);
        }
    }

    // Turns the noted changes into events in three steps. It finds the cached containers above the
    // changed paths, then compares each one's children last told with its present ones and reports
    // the differences, and lastly tells of and releases the retired objects. Those must live until
    // then because removal events carry them.
    static void flush(ClientData data) {
        auto* self = static_cast<Changes*>(data);
        self->flush_pending_ = false;
        Tree& t = tree();
        // The containers that may have changed: the cached ancestors of
        // every widget described or dropped since the last time.
        std::vector<AtkObject*> containers;
        const auto consider = [&](AtkObject* object) {
            // Objects whose children_known is not set are passed over, and a container reached
            // from several changed paths is taken once.
            if (object && data_of(object)->children_known &&
                std::find(containers.begin(), containers.end(), object) == containers.end())
                containers.push_back(object);
        };
        for (const std::string& path : self->dirty_) {
            if (path.empty()) {
                consider(t.application());
                continue;
            }
            for (const auto& up : ancestors(path)) {
                // Looks in the cache without creating anything: an ancestor that has no object yet
                // gets no event.
                auto it = t.objects.find({up, -1});
                if (it != t.objects.end())
                    consider(it->second);
            }
        }
        self->dirty_.clear();
        // The list is taken over as a whole, so objects retired while the events go out stay in
        // the tree's list and are not mixed into this round.
        std::vector<AtkObject*> gone = std::move(t.retired);
        t.retired.clear();
        // Objects a client learns are gone from a children-changed event
        // need no defunct event as well, nor do the objects inside them: a
        // refresh tells of each card once.
        // Sets, not lists: a refresh compares hundreds of cards with hundreds.
        std::unordered_set<std::string> told_gone;
        std::unordered_map<Key, AtkObject*, KeyHash> gone_by_key;
        for (AtkObject* g : gone)
            gone_by_key[data_of(g)->key] = g;
        t.begin_batch();
        for (AtkObject* container : containers) {
            ObjectData* d = data_of(container);
            // A container that has itself been dropped is skipped; its own parent's event, or the
            // defunct event below, covers it.
            if (!d->key.path.empty() && !t.entry(d->key))
                continue;
            const std::vector<Key> before = d->told;
            const std::vector<Key> after = t.children(d->key);
            d->told = after;
            // The new list is in place before the events, because a client's side may read the
            // added child by its index while the event is being handled.
            d->children = after;
            const std::unordered_set<Key, KeyHash> before_set(before.begin(), before.end());
            const std::unordered_set<Key, KeyHash> after_set(after.begin(), after.end());
            // Removals run from the back so that the indexes of those still to come remain right:
            // if A and C leave A, B, C, the events name 2 and then 0. Additions run forward, so
            // each index is the child's place in the new list.
            for (std::size_t i = before.size(); i-- > 0;) {
                if (after_set.contains(before[i]))
                    continue;
                const auto child = gone_by_key.find(before[i]);
                // The child is null when no object was ever made for it, which happens if nobody
                // asked for it.
                g_signal_emit_by_name(container, "children-changed::remove", static_cast<guint>(i),
                                      child == gone_by_key.end() ? nullptr : child->second);
                told_gone.insert(before[i].path);
            }
            // Without the child itself atk-bridge reads it by index for the
            // event, and leaves it out of its cache: the cache would send
            // every new card's name, role and states over the bus again,
            // which clients ask for when they need them.
            for (std::size_t i = 0; i < after.size(); ++i) {
                if (before_set.contains(after[i]))
                    continue;
                g_signal_emit_by_name(container, "children-changed::add", static_cast<guint>(i),
                                      nullptr);
            }
        }
        t.end_batch();
        for (AtkObject* object : gone) {
            const std::string& path = data_of(object)->key.path;
            const auto told = [&](const std::string& p) { return told_gone.contains(p); };
            const auto up = ancestors(path);
            // An object is covered if its own path or any ancestor's was named in a removal. The
            // path is read from the object's data, so the reference is given up only after this
            // test.
            if (!told(path) && std::none_of(up.begin(), up.end(), told))
                atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
            g_object_unref(object);
        }
    }

    // Paths described or dropped since the last flush. Duplicates are harmless, since containers
    // are gathered once.
    std::vector<std::string> dirty_;
    bool flush_pending_ = false;
    // The contents last told of each watched text widget, by path; on_modified compares against
    // them.
    std::unordered_map<std::string, std::string> texts_;
    std::optional<Key> active_window_;
    bool window_pending_ = false;
    // The selection last told of each menu, by the menu's path.
    std::unordered_map<std::string, std::optional<Key>> selected_;
};

Changes& changes() {
    static Changes* const instance = new Changes;
    return *instance;
}

int focus_command(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]) {
    // The arguments are ignored, as on_focus asks Tk where the focus is now rather than relying on
    // the event.
    changes().on_focus();
    return TCL_OK;
}

int menu_select_command(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    // A call with another number of arguments does nothing and still succeeds, so a binding never
    // raises an error here.
    if (objc == 2)
        changes().on_menu_select(detail::utf8_of(objv[1]));
    return TCL_OK;
}

int modified_command(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    if (objc == 2)
        changes().on_modified(detail::utf8_of(objv[1]));
    return TCL_OK;
}

// Carries a key rather than a pointer to the entry, since the description may be replaced before
// Tk is idle.
struct PendingAction {
    Key key;
};

void run_action(ClientData data) {
    // Takes ownership first, so the allocation made in run_action_later is freed on each way out.
    std::unique_ptr<PendingAction> pending(static_cast<PendingAction*>(data));
    Tree& t = tree();
    const Key& key = pending->key;
    const detail::AccessibleEntry* e = t.entry(key);
    if (!e)
        return;
    // The order decides what counts as activation: a menu entry is invoked by its index, a
    // described action comes before the widget's own command, and a push button without an action
    // is invoked through Tk.
    if (key.is_entry()) {
        t.call({key.path, "invoke", std::to_string(key.item)});
    } else if (e->info.action) {
        // A copy: the action may replace the very description it belongs to.
        const std::function<void()> action = e->info.action;
        try {
            action();
        } catch (const std::exception&) {
            // Reported by the action's own code; a client's call cannot fail it.
        }
    } else if (e->info.role == Role::PushButton) {
        t.call({key.path, "invoke"});
    }
}

AtkObject* root() {
    return tree().application();
}

const gchar* toolkit_name() {
    return "Tk";
}

const gchar* toolkit_version() {
    return TK_PATCH_LEVEL;
}

// Wires the tree up in a fixed order: interpreter and host first, since every query goes through
// them, then the Tcl commands and bindings, the entries already described, the listener and
// finally the bridge. Returns false when the bridge cannot start.
bool start(Tcl_Interp* interp, detail::AccessibleHost* host) {
    Tree& t = tree();
    t.interp = interp;
    t.host = host;
    // The class reference is not given back, so the functions installed in it stay. They must be
    // there before the bridge starts, as it asks for the root object.
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = root;
    util->get_toolkit_name = toolkit_name;
    util->get_toolkit_version = toolkit_version;
    serve_key_listeners(util);

    Changes& c = changes();
    c.modified_command_ = "::nr_accessible_modified";
    Tcl_CreateObjCommand(interp, c.modified_command_.c_str(), modified_command, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::nr_accessible_focus", focus_command, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::nr_accessible_menu_select", menu_select_command, nullptr,
                         nullptr);
    // After the widgets' own focus bindings, whatever they are.
    t.call({"bind", "all", "<FocusIn>", "+::nr_accessible_focus"});
    // Here %W is the menu as shown, possibly a clone; on_menu_select translates it back.
    t.call({"bind", "all", "<<MenuSelect>>", "+::nr_accessible_menu_select %W"});
    // Groups list their members in the order they were described.
    std::vector<std::pair<std::string, const detail::AccessibleEntry*>> described;
    host->for_each([&](const std::string& path, const detail::AccessibleEntry& e) {
        if (e.info.role == Role::Text)
            c.watch_text(path);
        described.emplace_back(path, &e);
    });
    // The host's visiting order is not relied on. Serials rise in the order of description, which
    // is the order that join_group preserves.
    std::sort(described.begin(), described.end(),
              [](const auto& a, const auto& b) { return a.second->serial < b.second->serial; });
    for (const auto& [path, e] : described)
        t.join_group(path, *e);
    // Set only after the existing entries were handled above, so none of them is joined or watched
    // twice.
    host->set_listener(&c);
    register_types();
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        // The host must not go on reporting changes to a tree that no client can reach.
        host->set_listener(nullptr);
        return false;
    }
    // Tells of a focus that was set before the bindings existed. No window is active yet, so when
    // a window holds the focus its activation is sent at the next idle time.
    c.on_focus();
    return true;
}

constexpr detail::AccessibilityTreeApi API{start};

}  // namespace

// Lets the client's request return before the action runs, which matters when the action takes
// long or opens a dialog. The new object belongs to run_action from here on.
void run_action_later(const Key& key) {
    Tcl_DoWhenIdle(run_action, new PendingAction{key});
}

}  // namespace tk::a11y

// C linkage keeps the name unmangled and default visibility exports it, so that the module's table
// of functions can be found by name after loading.
extern "C" __attribute__((visibility("default"))) const tk::detail::AccessibilityTreeApi*
nr_accessibility_tree_module_api() {
    return &tk::a11y::API;
}
