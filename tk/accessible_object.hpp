// Internal to the tree module: the ATK objects that stand for described
// widgets, and the tree that finds them. An object knows its widget by path
// name and by the serial of the widget's description, so an object made for
// a destroyed widget never answers for a newer one of the same name: it is
// defunct.
#pragma once

#include <atk/atk.h>
#include <tcl.h>
#include <tk.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tk/accessible_host.hpp"

namespace tk::a11y {

struct Key {
    static constexpr int WIDGET = -1;
    // The group a widget heads (a feed's header card): a panel named after
    // it, holding it and the widgets that name it as their group.
    static constexpr int GROUP = -2;

    std::string path;  // empty: the application
    std::uint64_t serial = 0;
    int item = WIDGET;  // an entry of a menu (its index), WIDGET or GROUP
    bool operator==(const Key&) const = default;
    bool is_widget() const { return item == WIDGET; }
    bool is_entry() const { return item >= 0; }
    bool is_group() const { return item == GROUP; }
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The module's state, on the UI thread.
class Tree {
  public:
    Tcl_Interp* interp = nullptr;
    detail::AccessibleHost* host = nullptr;

    // One Tcl command, every element one argument; the result as UTF-8,
    // or none on an error (a widget gone meanwhile).
    std::optional<std::string> call(std::initializer_list<std::string_view> args) const;
    std::string text(std::initializer_list<std::string_view> args) const {
        return call(args).value_or(std::string());
    }

    // The description `key` stands for; null when the widget is gone or a
    // newer widget has its name.
    const detail::AccessibleEntry* entry(const Key& key) const;
    std::optional<Key> key_of(const std::string& path) const;

    // The object for `key`, made on first use; owned by the tree.
    AtkObject* object(const Key& key);
    AtkObject* application();

    std::vector<Key> children(const Key& key) const;
    AtkObject* parent(const Key& key);
    // The nearest described widget at or above `path`.
    std::optional<Key> nearest(const std::string& path) const;

    // Where the keyboard focus is for a screen reader: in a menu (Tk
    // focuses the clone of it that it shows), its active entry or the
    // menu itself; elsewhere the nearest described widget.
    std::optional<Key> focus_key() const;
    // The object the user has selected in menu `menu`: the entry that is
    // active where the menu is shown, or the menu a menu bar's active
    // cascade opens.
    std::optional<Key> active_child(const Key& menu) const;
    // The window Tk shows for `path`: menus are shown as clones (the menu
    // bar ".m" as ".#m", its menu ".m.h" as ".#m.#m#h").
    std::string shown_path(const std::string& path) const;

    // Group members by the path of the widget that heads them, in column
    // order; kept by the tree module as descriptions come and go.
    void join_group(const std::string& path, const detail::AccessibleEntry& entry);
    void leave_group(const std::string& path);
    std::vector<Key> group_members(const Key& head) const;
    // The focus last told to clients.
    std::optional<Key> focused;

    std::string name(const Key& key) const;
    std::string description(const Key& key) const;
    // The text a Text interface gives: a label's, or a text box's content.
    std::string content(const Key& key) const;
    std::optional<Rect> extents(const Key& key) const;
    // The Tk window at `path`, or null.
    Tk_Window window(const std::string& path) const;
    static bool viewable(Tk_Window win);
    bool showing(const Key& key) const;

    // Cached objects under (path, item).
    std::map<std::pair<std::string, int>, AtkObject*> objects;
    // Objects whose widgets are gone, told so at the next idle time.
    std::vector<AtkObject*> retired;

    // While clients are told of changed children, nothing on screen
    // changes, yet atk-bridge asks the container's states twice for every
    // child: the first answer stands until end_batch().
    void begin_batch() { batch_ = true; }
    void end_batch();
    bool batch() const { return batch_; }
    std::vector<AtkObject*> batch_states;

  private:
    void collect(const std::string& path, std::vector<Key>& out) const;
    // Members and heads in `children` become their group.
    void group(std::vector<Key>& children) const;
    std::optional<Rect> group_extents(const Key& key) const;
    std::unordered_map<std::string, std::vector<std::string>> members_;
    std::unordered_map<std::string, std::string> group_of_;
    AtkObject* application_ = nullptr;
    bool batch_ = false;
};

Tree& tree();

// What an object holds beside its AtkObject base.
struct ObjectData {
    Key key;
    // Answers handed out as const char*, kept until the next question.
    std::string name, description, keybinding;
    // The children last counted, which ref_child answers from.
    std::vector<Key> children;
    // The children clients were told of, for children-changed; kept from
    // the first question on.
    std::vector<Key> told;
    bool children_known = false;
    AtkHyperlink* hyperlink = nullptr;
    // The states answered within the current batch, or null.
    AtkStateSet* states = nullptr;
};

ObjectData* data_of(AtkObject* object);
// Makes the object types and the signals of their interfaces (a window's
// activate, a menu's selection-changed) before atk-bridge looks for them.
void register_types();
// A new object of the type that suits `role` (item: a menu entry).
AtkObject* new_object(const Key& key, std::optional<Role> role);

// Runs a link's, button's or menu entry's action when the event loop is
// next idle, as a click would; nothing if the widget is gone by then.
void run_action_later(const Key& key);

// UTF-8 that ATK may pass on as is: invalid sequences replaced.
std::string valid_utf8(std::string_view text);

}  // namespace tk::a11y
