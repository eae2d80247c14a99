#!/usr/bin/python3
"""The reader's accessibility tree, read as a screen reader reads it.

Runs the real news_reader under the test's X display, in a private D-Bus
session with the AT-SPI registry (run_accessibility_tests.sh starts it),
on feeds from a local HTTP server on 127.0.0.1, and reads the tree through
the AT-SPI client library (Atspi, through python3-gi).

Usage: accessibility_test.py NEWS_READER [unittest arguments]
"""
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.sax.saxutils

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

READER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build/bin/news_reader"


def escape(text):
    return xml.sax.saxutils.escape(text)


def rss(title, description, entries):
    """An RSS 2.0 document; entries are (title, link, summary) triples."""
    items = "".join(
        f"<item><title>{escape(t)}</title><link>{escape(link)}</link>"
        f"<description>{escape(s)}</description></item>"
        for t, link, s in entries)
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
            f"<title>{escape(title)}</title><description>{escape(description)}</description>"
            f"{items}</channel></rss>").encode()


def detail(summary):
    """A news card's detail text for an entry without author and date."""
    return f"{summary}\n\nAuthor: N/A"


LATIN = ("Harbour News", "What the harbour says",
         [(f"Harbour story {i}", f"http://example.org/harbour/{i}", f"Summary {i}")
          for i in range(6)])
# Stored and read in logical order, whatever the screen shows.
ARABIC = ("أخبار المدينة", "ما يجري في المدينة",
          [(f"خبر رقم {i}", f"http://example.org/arabic/{i}", f"ملخص الخبر {i}")
           for i in range(3)])
THIRD = ("Valley Times", "News from the valley",
         [(f"Valley story {i}", f"http://example.org/valley/{i}", f"Valley summary {i}")
          for i in range(5)])


class FeedServer:
    """Serves fixed bodies by path on 127.0.0.1."""

    def __init__(self):
        self.bodies = {}
        bodies = self.bodies

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = bodies.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/rss+xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.http.server_address[1]}{path}"

    def close(self):
        self.http.shutdown()
        self.http.server_close()


def pump(seconds=0.0):
    """Runs the client's GLib loop (event delivery) for `seconds`."""
    context = GLib.MainContext.default()
    until = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= until:
            return
        time.sleep(0.01)


def wait_for(condition, seconds=20, what="condition"):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        pump()
        try:
            value = condition()
        except GLib.Error:
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def role(node):
    return node.get_role_name()


def text_of(node):
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count())


def set_status(enabled):
    """What the desktop does when a screen reader starts or stops."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                         GLib.Variant("b", enabled))),
                  None, Gio.DBusCallFlags.NONE, -1, None)


class Events:
    """Collects AT-SPI events of the given types from the reader."""

    def __init__(self, *types):
        self.seen = []
        self.listener = Atspi.EventListener.new(self.seen.append)
        for t in types:
            self.listener.register(t)
        # The registry tells the reader of the new listener.
        pump(0.5)

    def close(self):
        for t in ("object:state-changed:focused", "object:children-changed",
                  "object:text-changed"):
            self.listener.deregister(t)


class ReaderTest(unittest.TestCase):
    feeds = (LATIN, ARABIC, THIRD)
    accessibility_on = True

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nr_a11y_")
        self.server = FeedServer()
        self.addCleanup(self.server.close)
        self.addCleanup(shutil.rmtree, self.dir, True)
        # The browser: a stand-in that writes down each address it is given.
        self.opened = os.path.join(self.dir, "opened.txt")
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env = dict(os.environ)
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.dir, "no_config")
        self.env.pop("NEWS_READER_ACCESSIBILITY", None)
        self.set_feeds(self.feeds)
        self.process = None
        self.addCleanup(self.stop)
        set_status(self.accessibility_on)

    def set_feeds(self, feeds, write=True):
        lines = []
        for n, (title, description, entries) in enumerate(feeds):
            path = f"/feed{len(self.server.bodies)}_{n}.xml"
            self.server.bodies[path] = rss(title, description, entries)
            lines.append(self.server.url(path))
        self.list_text = "\n".join(lines) + "\n"
        if write:
            with open(os.path.join(self.dir, "feed_urls.txt"), "w") as out:
                out.write(self.list_text)
        return self.list_text

    def start(self, env=None):
        self.stderr = os.path.join(self.dir, "stderr.txt")
        with open(self.stderr, "wb") as err:
            self.process = subprocess.Popen([READER], cwd=self.dir, env=env or self.env,
                                            stdout=subprocess.DEVNULL, stderr=err)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        if self.process:
            self.process.wait()
            # A sanitizer build reports what it finds there.
            with open(self.stderr, errors="replace") as err:
                report = err.read()
            self.assertNotIn("Sanitizer", report)
            self.assertNotIn("runtime error", report)

    def alive(self):
        return self.process.poll() is None

    def application(self, seconds=20):
        def find():
            self.assertTrue(self.alive(), "the reader ended")
            desktop = Atspi.get_desktop(0)
            for app in children(desktop):
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            return None
        return wait_for(find, seconds, "the reader in the accessibility tree")

    def frame(self):
        app = self.application()
        return wait_for(lambda: next((c for c in children(app) if role(c) == "frame"), None),
                        what="the main window")

    def column(self, frame):
        pane = next(c for c in children(frame) if role(c) == "scroll pane")
        return pane, children(pane)

    def mapped(self):
        """Waits until the main window is on screen."""
        frame = self.frame()
        wait_for(lambda: frame.get_state_set().contains(Atspi.StateType.SHOWING),
                 what="the window shown")
        return frame


class Tree(ReaderTest):
    def test_roles_names_and_order_follow_the_column(self):
        self.start()
        frame = self.mapped()
        app = self.application()
        self.assertEqual(app.get_name(), "RSS Reader")
        self.assertEqual(frame.get_name(), "RSS Reader")
        self.assertEqual([role(c) for c in children(frame)],
                         ["menu bar", "scroll pane", "status bar"])

        _, column = self.column(frame)
        expected = []
        for title, description, entries in self.feeds:
            expected.append(("heading", title, description))
            for entry_title, _, _ in entries[:5]:
                expected.append(("panel", entry_title, ""))
        self.assertEqual([(role(c), c.get_name(), c.get_description()) for c in column], expected)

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
        self.assertNotIn("libatk", self.libraries())
        self.assertNotIn("accessibility_tree", self.libraries())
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
