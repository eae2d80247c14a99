"""What the accessibility suites share: feeds served on 127.0.0.1, the real
reader started on them with a stand-in browser, and the AT-SPI client's
helpers (python3-gi). The suites run inside run_accessibility_tests.sh.
"""
import http.server
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import xml.sax.saxutils

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The reader under test; set by the suite from its command line.
READER = "build/bin/news_reader"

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
        self.types = types
        self.seen = []
        self.listener = Atspi.EventListener.new(self.seen.append)
        for t in types:
            self.listener.register(t)
        # The registry tells the reader of the new listener.
        pump(0.5)

    def close(self):
        for t in self.types:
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
        """The news area and its cards in column order: each feed's group
        holds its header card and its news cards."""
        pane = next(c for c in children(frame) if role(c) == "scroll pane")
        return pane, [card for group in children(pane) for card in children(group)]

    def mapped(self):
        """Waits until the main window is on screen."""
        frame = self.frame()
        wait_for(lambda: frame.get_state_set().contains(Atspi.StateType.SHOWING),
                 what="the window shown")
        return frame
