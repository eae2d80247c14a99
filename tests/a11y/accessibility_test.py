#!/usr/bin/python3
"""The reader's accessibility tree, read as a screen reader reads it.

Runs the real news_reader under the test's X display, in a private D-Bus
session with the AT-SPI registry (run_accessibility_tests.sh starts it),
on feeds from a local HTTP server on 127.0.0.1, and reads the tree through
the AT-SPI client library (Atspi, through python3-gi).

Usage: accessibility_test.py NEWS_READER [unittest arguments]
"""
import os
import subprocess
import sys
import time
import unittest

import reader_rig
from reader_rig import (ARABIC, LATIN, THIRD, Atspi, Events, GLib, ReaderTest, children,
                        detail, pump, role, set_status, text_of, wait_for)

reader_rig.READER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else reader_rig.READER

class Tree(ReaderTest):
    def test_roles_names_and_order_follow_the_column(self):
        self.start()
        frame = self.mapped()
        app = self.application()
        self.assertEqual(app.get_name(), "RSS Reader")
        self.assertEqual(frame.get_name(), "RSS Reader")
        self.assertEqual([role(c) for c in children(frame)],
                         ["menu bar", "scroll pane", "status bar"])

        pane, column = self.column(frame)
        # Each feed is a group named after it: its header card, then its news cards.
        groups = children(pane)
        self.assertEqual([(role(g), g.get_name()) for g in groups],
                         [("panel", title) for title, _, _ in self.feeds])
        for group, (title, description, entries) in zip(groups, self.feeds):
            with self.subTest(feed=title):
                expected = [("heading", title, description)]
                expected += [("panel", entry_title, "") for entry_title, _, _ in entries[:5]]
                cards = children(group)
                self.assertEqual([(role(c), c.get_name(), c.get_description()) for c in cards],
                                 expected)
                self.assertEqual(group.get_parent(), pane)
                for i, card in enumerate(cards):
                    self.assertEqual((card.get_parent(), card.get_index_in_parent()), (group, i))
                self.assertTrue(group.get_state_set().contains(Atspi.StateType.VISIBLE))

        cards = [c for c in column if role(c) == "panel"]
        wanted = [(t, link, detail(s)) for _, _, entries in self.feeds for t, link, s in entries[:5]]
        for card, (title, link, summary) in zip(cards, wanted):
            with self.subTest(title=title):
                # The thumbnail is decoration: a card holds its title and its text.
                parts = children(card)
                self.assertEqual([role(p) for p in parts], ["link", "label"])
                self.assertEqual(parts[0].get_name(), title)
                self.assertEqual(parts[0].get_hyperlink().get_uri(0), link)
                self.assertEqual(text_of(parts[1]), summary)
                self.assertEqual(parts[1].get_name(), summary)

        status = children(next(c for c in children(frame) if role(c) == "status bar"))
        self.assertEqual([(role(c), c.get_name()) for c in status],
                         [("push button", "Settings"),
                          ("label", "\u00a9 2021 Brimvale Software. All rights reserved.")])
        self.assertEqual(status[0].get_action_name(0), "press")

        menus = children(children(frame)[0])
        self.assertEqual([(role(m), m.get_name()) for m in menus], [("menu", "Help")])
        items = children(menus[0])
        self.assertEqual([(role(i), i.get_name(), i.get_action_name(0), i.get_key_binding(0))
                          for i in items],
                         [("menu item", "About", "click", "Command-A"),
                          ("menu item", "Website", "click", "Command-f")])

    def test_states_and_extents_follow_the_screen(self):
        self.start()
        frame = self.mapped()
        window = frame.get_extents(Atspi.CoordType.SCREEN)
        _, column = self.column(frame)
        first, last = column[0], column[-1]

        def inside(box, outer):
            return (box.width > 0 and box.height > 0 and outer.x <= box.x and outer.y <= box.y
                    and box.x + box.width <= outer.x + outer.width
                    and box.y + box.height <= outer.y + outer.height)

        states = first.get_state_set()
        self.assertTrue(states.contains(Atspi.StateType.SHOWING))
        self.assertTrue(states.contains(Atspi.StateType.VISIBLE))
        self.assertTrue(inside(first.get_extents(Atspi.CoordType.SCREEN), window))
        # The last card lies below the visible part of the column.
        self.assertFalse(last.get_state_set().contains(Atspi.StateType.SHOWING))
        self.assertTrue(last.get_state_set().contains(Atspi.StateType.VISIBLE))
        link = children(next(c for c in column if role(c) == "panel"))[0]
        self.assertTrue(link.get_state_set().contains(Atspi.StateType.FOCUSABLE))
        # Window coordinates are screen coordinates less the window's place.
        on_screen = link.get_extents(Atspi.CoordType.SCREEN)
        in_window = link.get_extents(Atspi.CoordType.WINDOW)
        self.assertEqual((on_screen.x - in_window.x, on_screen.y - in_window.y),
                         (window.x, window.y))


class UntitledFeeds(ReaderTest):
    entries = [("Story", "http://example.org/story", "Summary")]
    feeds = (("", "Only a description", entries), ("", "", entries))

    def test_a_feed_without_a_title_is_named_by_its_description_else_unnamed(self):
        self.start()
        pane, _ = self.column(self.mapped())
        self.assertEqual([(role(g), g.get_name(), [role(c) for c in children(g)])
                          for g in children(pane)],
                         [("panel", "Only a description", ["heading", "panel"]),
                          ("panel", "", ["heading", "panel"])])


class Actions(ReaderTest):
    def test_link_click_opens_the_browser_with_the_address(self):
        self.start()
        frame = self.mapped()
        _, column = self.column(frame)
        cards = [c for c in column if role(c) == "panel"]
        # One card of each feed, the Arabic one among them.
        for card in (cards[0], cards[5], cards[-1]):
            link = children(card)[0]
            self.assertEqual(link.get_action_name(0), "click")
            self.assertTrue(link.do_action(0))
        # Each browser is a process of its own: they may finish in any order.
        wanted = sorted([LATIN[2][0][1], ARABIC[2][0][1], THIRD[2][4][1]])
        wait_for(lambda: os.path.exists(self.opened)
                 and sorted(open(self.opened).read().split()) == wanted,
                 what="the browser asked for " + ", ".join(wanted))

    def test_settings_press_opens_the_dialog_and_save_replaces_the_cards(self):
        self.start()
        frame = self.mapped()
        app = self.application()
        pane, column = self.column(frame)
        old_link = children(next(c for c in column if role(c) == "panel"))[0]
        settings = children(next(c for c in children(frame) if role(c) == "status bar"))[0]
        self.assertTrue(settings.do_action(0))

        dialog = wait_for(lambda: next((c for c in children(app) if role(c) == "dialog"), None),
                          what="the Settings dialog")
        self.assertEqual(dialog.get_name(), "RSS Reader Settings")
        parts = children(dialog)
        self.assertEqual([role(p) for p in parts], ["label", "text", "push button"])
        box, save = parts[1], parts[2]
        self.assertEqual(save.get_name(), "Save")
        self.assertTrue(box.get_state_set().contains(Atspi.StateType.EDITABLE))
        self.assertTrue(box.get_state_set().contains(Atspi.StateType.MULTI_LINE))
        wait_for(lambda: text_of(box) == self.list_text, what="the list in the text box")

        events = Events("object:text-changed", "object:children-changed")
        self.addCleanup(events.close)
        new_feeds = (THIRD, LATIN)
        new_list = self.set_feeds(new_feeds, write=False)
        box.get_editable_text_iface().set_text_contents(new_list)
        wait_for(lambda: text_of(box) == new_list, what="the edited list")
        wait_for(lambda: any(e.type.startswith("object:text-changed:insert") and e.source == box
                             for e in events.seen), what="a text-changed event")

        self.assertTrue(save.do_action(0))
        wait_for(lambda: dialog.get_state_set().contains(Atspi.StateType.DEFUNCT)
                 or dialog not in children(app), what="the dialog closed")
        with open(os.path.join(self.dir, "feed_urls.txt")) as saved:
            self.assertEqual(saved.read(), new_list)

        expected = []
        for title, _, entries in new_feeds:
            expected.append(title)
            expected.extend(t for t, _, _ in entries[:5])
        # The refresh replaced the whole news area: the window tells of it.
        wait_for(lambda: [c.get_name() for c in self.column(frame)[1]] == expected,
                 what="the new column in the tree")
        wait_for(lambda: any(e.type.startswith("object:children-changed") and e.source == frame
                             for e in events.seen), what="children-changed from the window")
        new_pane = self.column(frame)[0]
        # An object of a destroyed card: an error or a defunct answer, never a crash.
        try:
            stale = old_link.get_state_set().contains(Atspi.StateType.DEFUNCT)
        except GLib.Error:
            stale = True
        self.assertTrue(stale)
        for call in (lambda: old_link.do_action(0), lambda: old_link.get_hyperlink(),
                     lambda: old_link.get_extents(Atspi.CoordType.SCREEN)):
            try:
                call()
            except GLib.Error:
                pass
        pump(0.5)
        self.assertTrue(self.alive())
        self.assertEqual(children(new_pane)[0].get_name(), THIRD[0])


class Keyboard(ReaderTest):
    def key(self, name):
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)

    def focused_link(self):
        frame = self.frame()
        _, column = self.column(frame)
        for card in column:
            if role(card) != "panel":
                continue
            link = children(card)[0]
            if link.get_state_set().contains(Atspi.StateType.FOCUSED):
                return link
        return None

    def test_tab_reaches_a_title_with_a_focus_event_and_return_opens_it(self):
        self.start()
        frame = self.mapped()
        window = frame.get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^RSS Reader$",
                        "windowactivate", "--sync", "windowfocus", "--sync"],
                       capture_output=True)
        events = Events("object:state-changed:focused")
        self.addCleanup(events.close)
        self.key("Tab")
        link = wait_for(self.focused_link, 5, "a title with keyboard focus")
        wait_for(lambda: any(e.source == link and e.detail1 == 1 for e in events.seen), 5,
                 "a focus event from the title")
        self.key("Return")
        wait_for(lambda: os.path.exists(self.opened)
                 and open(self.opened).read().split("\n")[0] == LATIN[2][0][1],
                 what="the browser asked for the focused title")

        # A title of the third feed, reached by Tab, lies inside the window.
        third = {t for t, _, _ in THIRD[2]}
        for _ in range(40):
            self.key("Tab")
            link = wait_for(self.focused_link, 5, "the next title")
            if link.get_name() in third:
                break
        self.assertIn(link.get_name(), third)

        def inside():
            box = link.get_extents(Atspi.CoordType.SCREEN)
            return (box.width > 0 and window.x <= box.x and window.y <= box.y
                    and box.x + box.width <= window.x + window.width
                    and box.y + box.height <= window.y + window.height)
        wait_for(inside, 5, "the focused title inside the window")


class KeyListeners(ReaderTest):
    """Every key typed in the reader reaches a client's keystroke listener
    first, as a toolkit hands keys to a screen reader; a key the listener
    takes does not reach the reader."""

    def test_keys_reach_the_listener_first_and_a_taken_key_stops_there(self):
        self.start()
        self.mapped()
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^RSS Reader$",
                        "windowfocus", "--sync"], capture_output=True)
        heard = []
        take = {"Return"}

        def on_key(event, *_):
            heard.append((event.type, event.event_string, event.id))
            return event.event_string in take

        listener = Atspi.DeviceListener.new(on_key)
        kinds = (1 << Atspi.EventType.KEY_PRESSED_EVENT) | (1 << Atspi.EventType.KEY_RELEASED_EVENT)
        # Keys without modifiers: a listener hears those pressed with exactly
        # its modifier mask (shifted keys are echoed in orca_test.py).
        Atspi.register_keystroke_listener(
            listener, None, 0, kinds,
            Atspi.KeyListenerSyncType.SYNCHRONOUS | Atspi.KeyListenerSyncType.CANCONSUME)
        self.addCleanup(Atspi.deregister_keystroke_listener, listener, None, 0, kinds)
        pump(0.5)
        pressed, released = Atspi.EventType.KEY_PRESSED_EVENT, Atspi.EventType.KEY_RELEASED_EVENT
        # Name and keysym, as a toolkit gives them: the key's name, or the
        # character it types.
        for key, string, keysym in (("Tab", "Tab", 0xff09), ("x", "x", 0x78),
                                    ("Return", "Return", 0xff0d)):
            with self.subTest(key=key):
                heard.clear()
                subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
                wait_for(lambda: (pressed, string, keysym) in heard
                         and (released, string, keysym) in heard, 5, f"{key} heard")
        # Return on a focused title opens it, unless the listener took it.
        self.assertFalse(os.path.exists(self.opened))
        take.clear()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True)
        wait_for(lambda: os.path.exists(self.opened), what="Return opening the title")


class Menus(ReaderTest):
    """The Help menu as a screen reader follows it: focus and selection
    events and states, as a toolkit's own menus give them."""

    def key(self, name):
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)

    def test_keys_move_focus_and_selection_through_the_menu_and_back(self):
        # The pointer away from the menu bar, where Tk would follow it.
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        self.start()
        frame = self.mapped()
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^RSS Reader$",
                        "windowfocus", "--sync"], capture_output=True)
        bar = children(frame)[0]
        help_menu = children(bar)[0]
        about, website = children(help_menu)
        events = Events("object:state-changed:focused", "object:state-changed:selected",
                        "object:selection-changed")
        self.addCleanup(events.close)

        def told(source, kind, detail1=1):
            return any(e.source == source and e.type.startswith(kind) and e.detail1 == detail1
                       for e in events.seen)

        def states(node, *wanted):
            have = node.get_state_set()
            return all(have.contains(s) for s in wanted)

        for opening in ("F10", "alt+h"):
            with self.subTest(opening=opening):
                events.seen.clear()
                self.key(opening)
                # The menu, then its first entry, as the keys reach them.
                wait_for(lambda: told(help_menu, "object:state-changed:focused")
                         and told(about, "object:state-changed:focused"), 5,
                         "focus events from the menu and its first entry")
                first = next(i for i, e in enumerate(events.seen) if e.source == help_menu)
                self.assertLess(first, next(i for i, e in enumerate(events.seen)
                                            if e.source == about))
                self.assertTrue(told(about, "object:state-changed:selected"))
                self.assertTrue(any(e.source == bar and "selection-changed" in e.type
                                    for e in events.seen))
                self.assertTrue(states(about, Atspi.StateType.FOCUSED, Atspi.StateType.SELECTED,
                                       Atspi.StateType.SHOWING))
                self.assertTrue(states(help_menu, Atspi.StateType.SELECTED))
                self.assertEqual(help_menu.get_selection_iface().get_selected_child(0), about)

                events.seen.clear()
                self.key("Down")
                wait_for(lambda: told(website, "object:state-changed:focused"), 5,
                         "a focus event from the next entry")
                self.assertTrue(told(about, "object:state-changed:focused", 0))
                self.assertTrue(told(about, "object:state-changed:selected", 0))
                self.assertTrue(any(e.source == help_menu and "selection-changed" in e.type
                                    for e in events.seen))
                self.assertFalse(states(about, Atspi.StateType.SELECTED))

                # Closed: the focus that comes back is told of.
                events.seen.clear()
                self.key("Escape")
                wait_for(lambda: told(frame, "object:state-changed:focused"), 5,
                         "a focus event from the window the focus went back to")
                self.assertFalse(states(website, Atspi.StateType.FOCUSED))
                self.assertFalse(states(website, Atspi.StateType.SHOWING))

    def test_a_click_opens_the_menu_with_the_same_events(self):
        self.start()
        frame = self.mapped()
        bar = children(frame)[0]
        help_menu = children(bar)[0]
        events = Events("object:state-changed:selected", "object:selection-changed")
        self.addCleanup(events.close)
        box = bar.get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(box.x + 10), str(box.y + box.height // 2),
                        "click", "1"], check=True)
        wait_for(lambda: any(e.source == help_menu and e.detail1 == 1 for e in events.seen), 5,
                 "the menu selected")
        self.assertTrue(help_menu.get_state_set().contains(Atspi.StateType.SELECTED))
        self.key("Escape")
        wait_for(lambda: not help_menu.get_state_set().contains(Atspi.StateType.SELECTED), 5,
                 "the menu closed")


class HostileText(ReaderTest):
    LONG = "Long " + "x" * 9995
    feeds = (("[exec touch pwned] $x {", "} \\ [set y]", [
        (LONG, "http://example.org/long", "<b>bold</b> &lt;script&gt;"),
        ("<i>markup</i> [exec touch pwned]", "http://example.org/tcl", "$env(HOME) {"),
    ]),)

    def setUp(self):
        super().setUp()
        # Invalid UTF-8 among the bytes of a third entry's title.
        body = self.server.bodies[next(iter(self.server.bodies))]
        body = body.replace(b"</channel>",
                            b"<item><title>bad \xff\xfe bytes \xc3</title>"
                            b"<link>http://example.org/bad</link></item></channel>")
        self.server.bodies[next(iter(self.server.bodies))] = body

    def test_names_are_valid_text_and_nothing_runs(self):
        self.start()
        frame = self.mapped()
        _, column = self.column(frame)
        # Atspi hands names over as Python text: invalid UTF-8 would not decode.
        names = [c.get_name() for c in column]
        self.assertEqual(names[0], "[exec touch pwned] $x {")
        self.assertEqual(column[0].get_description(), "} \\ [set y]")
        links = [children(c)[0] for c in column[1:]]
        long_name = links[0].get_name()
        # Shown whole, or cut where the label is cut.
        self.assertTrue(long_name == self.LONG
                        or (long_name.endswith("...") and self.LONG.startswith(long_name[:-3])),
                        long_name[:40])
        self.assertEqual(links[1].get_name(), "<i>markup</i> [exec touch pwned]")
        self.assertTrue(links[2].get_name().startswith("bad "))
        for node in [*column, *links]:
            node.get_name().encode("utf-8")
            for part in children(node):
                text_of(part).encode("utf-8")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "pwned")))
        self.assertTrue(self.alive())


class CostOnlyWhenUsed(ReaderTest):
    accessibility_on = False

    def libraries(self):
        with open(f"/proc/{self.process.pid}/maps") as maps:
            return maps.read()

    def wait_shown(self):
        wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                         "^RSS Reader$"], capture_output=True).returncode == 0,
                 what="the window")
        time.sleep(1)

    def test_off_until_the_desktop_asks_then_on(self):
        self.start()
        self.wait_shown()
        self.assertFalse("libatk" in self.libraries(), "ATK loaded while off")
        self.assertFalse("accessibility_tree" in self.libraries(), "the tree loaded while off")
        # A screen reader starts: the reader follows.
        set_status(True)
        self.frame()
        self.assertIn("libatk-bridge", self.libraries())

    def test_without_a_session_bus_nothing_is_asked(self):
        env = dict(self.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["NEWS_READER_ACCESSIBILITY"] = "1"
        self.start(env)
        self.wait_shown()
        self.assertTrue(self.alive())
        self.assertNotIn("accessibility_status", self.libraries())
        self.assertNotIn("libatk", self.libraries())
        with open(self.stderr) as err:
            self.assertEqual(err.read(), "")

    def test_forced_on_by_the_environment(self):
        env = dict(self.env)
        env["NEWS_READER_ACCESSIBILITY"] = "1"
        self.start(env)
        self.assertEqual(self.frame().get_name(), "RSS Reader")


if __name__ == "__main__":
    unittest.main()
