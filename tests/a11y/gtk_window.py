#!/usr/bin/python3
"""A tiny GTK 3 window for the Orca rig: two links, as a news card's titles.

What Orca says in it shows that the rig works (Orca, the speech log, the
keys, the accessibility bus); a check that passes here and fails in the
reader points at the reader. Usage: gtk_window.py TITLE LINK_TEXT...
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    title, *links = sys.argv[1:]
    window = Gtk.Window(title=title)
    window.connect("destroy", Gtk.main_quit)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for n, text in enumerate(links):
        box.add(Gtk.LinkButton(uri=f"http://example.org/{n}", label=text))
    window.add(box)
    window.set_default_size(400, 200)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
