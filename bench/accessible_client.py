#!/usr/bin/python3
"""An AT-SPI client that reads as a screen reader does, for the benchmark.

Usage (inside a D-Bus session): accessible_client.py BENCH [ARGS...]
Starts BENCH --accessible, waits for its tree, reads all of it, listens for
the events a screen reader listens for, then tells the benchmark to go and
keeps receiving events until it ends.
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402


def pump(context):
    while context.iteration(False):
        pass


def walk(node):
    node.get_name()
    node.get_role()
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, -1, None)
    bench = subprocess.Popen([sys.argv[1], "--accessible", *sys.argv[2:]], stdin=subprocess.PIPE)
    context = GLib.MainContext.default()
    app = None
    deadline = time.monotonic() + 60
    while app is None:
        if time.monotonic() > deadline or bench.poll() is not None:
            raise SystemExit("the benchmark's tree never appeared")
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            candidate = desktop.get_child_at_index(i)
            if candidate is not None and candidate.get_process_id() == bench.pid:
                app = candidate
        time.sleep(0.1)
    walk(app)
    events = []
    listener = Atspi.EventListener.new(events.append)
    for kind in ("object:children-changed", "object:state-changed", "object:text-changed",
                 "object:property-change:accessible-name", "focus:"):
        listener.register(kind)
    end = time.monotonic() + 0.5
    while time.monotonic() < end:
        pump(context)
        time.sleep(0.01)
    bench.stdin.write(b"go\n")
    bench.stdin.flush()
    while bench.poll() is None:
        pump(context)
        events.clear()
        time.sleep(0.005)
    sys.exit(bench.returncode)


if __name__ == "__main__":
    main()
