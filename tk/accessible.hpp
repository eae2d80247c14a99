// What assistive technology (screen readers, magnifiers) reads of the
// widgets the user meets: a role, a name, a description and, for links and
// buttons, an action. The view describes each widget as it builds it; the
// description costs a map entry and lives until the widget is destroyed.
// The accessibility tree itself (ATK and atk-bridge) is a module, loaded
// only when the desktop asks for it (follow_desktop_accessibility).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tk/widget.hpp"

namespace tk {

enum class Role : std::uint8_t {
    Frame,       // the main window; named by its title
    Dialog,      // a further top-level window; named by its title
    ScrollPane,  // the news area
    Heading,     // a header card
    Panel,       // a news card
    Link,        // a news card's title
    Label,       // a text the user reads
    StatusBar,
    PushButton,
    Text,  // an editable multi-line text box
    MenuBar,
    Menu,  // named by its cascade entry; its entries are its items
};

struct Accessible {
    Role role = Role::Label;
    // The label whose text names the widget; empty: the widget's own text
    // (-text), or for windows their title. The text read is the one shown.
    Widget name_from;
    // The label whose text describes it; empty: no description.
    Widget description_from;
    // The widget that heads the group this one belongs to, itself for the
    // head: the tree holds a group as a panel named after its head (by its
    // description when the head has no name), the head first, then its
    // members in the order they were described. Empty: no group.
    Widget group;
    // Links: the address the action opens.
    std::string address;
    // Links ("click") and buttons ("press"): what the action does; buttons
    // without one are invoked as a click would.
    std::function<void()> action;
};

// Describes `widget` until it is destroyed; a second call replaces the
// description. Every call gives the widget a new serial number, so an
// accessible object made for an earlier widget of the same path name never
// answers for this one.
void describe(const Widget& widget, Accessible accessible);

// Once the root window is first mapped, asks the desktop whether
// assistive technology is wanted (the session bus's org.a11y.Status) and
// builds the accessibility tree when it is, then or later. The environment
// variable NEWS_READER_ACCESSIBILITY=1 forces it on, =0 off. Without a
// session bus nothing is asked.
void follow_desktop_accessibility();

}  // namespace tk
