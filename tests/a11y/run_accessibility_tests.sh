#!/bin/sh
# Runs one of the Python suites beside it (accessibility_test.py, orca_test.py)
# in a private D-Bus session: the AT-SPI bus launcher and registry
# (at-spi2-core) are activated on it as on a desktop. The session gets a
# settings store of its own: a fresh HOME with its own XDG folders, and
# GSettings kept in memory. So the suites never read the user's desktop
# settings (a screen reader switched on there would switch on the tree) and
# never write them (the bus launcher stores the IsEnabled the tests set).
# Usage: run_accessibility_tests.sh SUITE.py NEWS_READER [unittest arguments]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
suite=$1
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/nr_a11y_home.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
mkdir -m 700 "$home/runtime"
status=0
env -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS -u DBUS_SYSTEM_BUS_ADDRESS \
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" GSETTINGS_BACKEND=memory \
    dbus-run-session -- /usr/bin/python3 "$here/$suite" "$@" || status=$?
exit "$status"
