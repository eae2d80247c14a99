#!/bin/sh
# A desktop whose screen reader is on: in a HOME of the test's own, dconf
# holds org.gnome.desktop.a11y.applications screen-reader-enabled true, as
# GNOME writes it. Run from that HOME, the accessibility suites still hold
# (CostOnlyWhenUsed finds the tree off until its own session asks), and the
# dconf file keeps every byte: they neither read nor write it.
# Usage: user_settings_test.sh RUN_ACCESSIBILITY_TESTS NEWS_READER
set -eu
run=$1
reader=$2
home=$(mktemp -d "${TMPDIR:-/tmp}/nr_user_home.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
# That user's own environment: dconf under their HOME, their own session bus.
as_user() {
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u GSETTINGS_BACKEND \
        -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS \
        HOME="$home" XDG_RUNTIME_DIR="$home/runtime" "$@"
}
as_user dbus-run-session -- \
    gsettings set org.gnome.desktop.a11y.applications screen-reader-enabled true
db="$home/.config/dconf/user"
if [ ! -f "$db" ] ||
    [ "$(as_user dbus-run-session -- gsettings get org.gnome.desktop.a11y.applications \
        screen-reader-enabled)" != true ]; then
    echo "user_settings_test: could not make a dconf database saying the screen reader is on" >&2
    exit 1
fi
cp "$db" "$home/before"
as_user "$run" accessibility_test.py "$reader" -v CostOnlyWhenUsed Tree.test_roles_names_and_order_follow_the_column
if ! cmp "$home/before" "$db"; then
    echo "user_settings_test: the user's dconf database changed" >&2
    exit 1
fi
