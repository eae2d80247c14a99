#!/usr/bin/python3
"""What Orca says in the reader, driven by real keys under the X display.

Debian's Orca runs headless in the private D-Bus session of
run_accessibility_tests.sh, with settings of its own; its speech goes to
speech_log.py, which writes each utterance as a line. The keys are real X
events (xdotool). Every check waits for what Orca says, with a deadline. The
same rig first shows a tiny GTK 3 window passing the same key checks, so a
failure in the reader's checks points at the reader.

Usage: orca_test.py NEWS_READER [unittest arguments]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import reader_rig
from reader_rig import ARABIC, LATIN, THIRD, ReaderTest, children, role, wait_for

reader_rig.READER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else reader_rig.READER
HERE = os.path.dirname(os.path.abspath(__file__))

# Orca's settings: speech to the log, no braille or sound, key echo on.
# Orca loads them before it refuses to start beside another Orca of the same
# user: this one serves only the test's own buses and display, so a
# developer's own screen reader may run meanwhile (and is never replaced).
SETTINGS = """
import __main__
__main__.otherOrcas = lambda: []
import orca.settings as settings
settings.speechServerFactory = "speech_log"
settings.speechFactoryModules = ["speech_log"]
settings.enableBraille = False
settings.enableSound = False
settings.enableKeyEcho = True
settings.enableTutorialMessages = False
"""


class Orca:
    """Debian's Orca, with its speech written to a log."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "speech.log")
        open(self.log, "w").close()
        prefs = os.path.join(folder, "orca")
        os.mkdir(prefs)
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as out:
            out.write(SETTINGS)
        env = dict(os.environ, NR_SPEECH_LOG=self.log,
                   PYTHONPATH=HERE + os.pathsep + os.environ.get("PYTHONPATH", ""))
        self.stderr = open(os.path.join(folder, "orca_stderr.txt"), "w")
        # NR_ORCA_DEBUG=FILE: Orca's own debug log, to see what it heard.
        debug = ["--debug-file", os.environ["NR_ORCA_DEBUG"]] if "NR_ORCA_DEBUG" in os.environ else []
        self.process = subprocess.Popen(["orca", "--user-prefs", prefs, *debug], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.wait_said("Screen reader on", since=0, seconds=60)

    def lines(self):
        with open(self.log, encoding="utf-8") as log:
            return log.read().splitlines()

    def mark(self):
        """Where the log ends now: what is said after it is new."""
        return len(self.lines())

    def said(self, since):
        return self.lines()[since:]

    def wait_said(self, *words, since, seconds=20, whole=False):
        """Waits until one line said after `since` holds every one of
        `words` (or, `whole`, is the one word), and returns it."""
        def matches(line):
            line = line.strip().lower()
            if whole:
                return line == words[0].lower()
            return all(w.lower() in line for w in words)

        def found():
            if self.process.poll() is not None:
                raise AssertionError("Orca ended")
            return next((line for line in self.said(since) if matches(line)), None)
        try:
            return wait_for(found, seconds, " and ".join(repr(w) for w in words))
        except AssertionError as e:
            raise AssertionError(f"{e}; Orca said {self.said(since)}") from None

    def close(self):
        # Orca restores the keyboard map it changed when it ends.
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def focus_window(title):
    """Gives the X focus to the window with that title (there is no window
    manager to do it)."""
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$",
                    "windowfocus", "--sync"], check=True, capture_output=True, timeout=30)


def window_shown(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture_output=True).returncode == 0


class OrcaTest(ReaderTest):
    """One Orca for the cases of a class, a new reader for each case."""

    @classmethod
    def setUpClass(cls):
        cls.orca_dir = tempfile.mkdtemp(prefix="nr_orca_")
        try:
            cls.orca = Orca(cls.orca_dir)
        except BaseException:
            shutil.rmtree(cls.orca_dir, True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.orca.close()
        shutil.rmtree(cls.orca_dir, True)

    def start_focused(self):
        """The reader on screen, in the tree, with the X focus."""
        self.start()
        self.mapped()
        focus_window("RSS Reader")

    def press(self, name, *words):
        """Presses a key and waits until Orca says a line with `words`;
        returns the lines said since the key."""
        mark = self.orca.mark()
        key(name)
        self.orca.wait_said(*words, since=mark)
        return self.orca.said(mark)

    def tab_to_first_title(self):
        # Where the reader starts, the first Tab reaches the first title;
        # a new reader may take a moment to be heard of.
        mark = self.orca.mark()
        key("Tab")
        self.orca.wait_said(f"{LATIN[2][0][0]} link", since=mark, seconds=30)


class KeyChecks:
    """Key echo and where am I: Orca hears the keys typed in the window and
    acts on its own commands there."""
    links = ()

    def open_window(self):
        """Shows the window under test with the X focus."""
        raise NotImplementedError

    def test_keys_are_echoed_and_where_am_i_names_the_focused_link(self):
        self.open_window()
        # Orca echoes keys once something has the focus.
        mark = self.orca.mark()
        key("Tab")
        focused = wait_for(lambda: next((name for name in self.links
                                         if any(name in line for line in self.orca.said(mark))),
                                        None), 30, "a link named")
        for name, spoken in (("x", "x"), ("shift+y", "y"), ("BackSpace", "backspace")):
            with self.subTest(key=name):
                mark = self.orca.mark()
                key(name)
                self.orca.wait_said(spoken, since=mark, whole=True)
        mark = self.orca.mark()
        key("KP_Enter")
        self.orca.wait_said(focused, since=mark)


class GtkWindow(KeyChecks, OrcaTest):
    """The rig itself, with a toolkit that hands its keys to Orca."""
    links = ("A11yOne entry 1", "A11yOne entry 2")

    def open_window(self):
        window = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk_window.py"),
                                   "A11yOne", *self.links])
        self.addCleanup(window.wait)
        self.addCleanup(window.terminate)
        wait_for(lambda: window_shown("A11yOne"), what="the GTK window")
        focus_window("A11yOne")


class Keys(KeyChecks, OrcaTest):
    links = (LATIN[2][0][0],)

    def open_window(self):
        self.start_focused()

    def test_a_key_orca_takes_does_not_reach_the_reader(self):
        self.start_focused()
        self.tab_to_first_title()
        # Keypad Enter opens a title, but here it is Orca's where am I.
        self.press("KP_Enter", LATIN[2][0][0], "link")
        # A browser started by the key would have written by now.
        time.sleep(1)
        self.assertFalse(os.path.exists(self.opened))
        # A key that is none of Orca's commands reaches the reader.
        key("Return")
        wait_for(lambda: os.path.exists(self.opened), what="Return opening the title")


class FeedContext(OrcaTest):
    feeds = (LATIN, ARABIC, THIRD)

    def test_tab_into_the_next_feed_names_that_feed_once(self):
        self.start_focused()
        self.tab_to_first_title()
        for n, (feed, _, entries) in enumerate(self.feeds):
            for i, (title, _, _) in enumerate(entries[:5]):
                if n == 0 and i == 0:
                    continue
                said = self.press("Tab", f"{title} link")
                named = any(f"{feed} panel" in line for line in said)
                with self.subTest(title=title):
                    # Named on the way in from the feed before, not within.
                    self.assertEqual(named, i == 0, said)


class HelpMenu(OrcaTest):
    def test_f10_speaks_the_menu_and_its_entries_escape_the_focus_back(self):
        self.start_focused()
        self.tab_to_first_title()
        said = self.press("F10", "About")
        self.assertTrue(any("Help menu" in line for line in said), said)
        self.press("Down", "Website")
        self.press("Up", "About")
        self.press("Escape", f"{LATIN[2][0][0]} link")


class About(OrcaTest):
    def test_its_text_is_read_each_time_it_opens_and_escape_closes_it(self):
        self.start_focused()
        self.tab_to_first_title()
        app = self.application()
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.press("F10", "About")
                self.press("Return", "About dialog", "A small desktop reader for RSS and Atom feeds")
                self.assertTrue(window_shown("About"))
                self.press("Escape", f"{LATIN[2][0][0]} link")
                wait_for(lambda: not window_shown("About"), what="the About window closed")
                wait_for(lambda: not any(role(c) == "dialog" for c in children(app)),
                         what="the About window gone from the tree")


if __name__ == "__main__":
    unittest.main()
