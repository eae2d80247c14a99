#!/bin/sh
# Runs accessibility_test.py in a private D-Bus session: the AT-SPI bus
# launcher and registry (at-spi2-core) are activated on it as on a desktop.
# Usage: run_accessibility_tests.sh NEWS_READER [unittest arguments]
set -eu
here=$(dirname "$0")
exec dbus-run-session -- /usr/bin/python3 "$here/accessibility_test.py" "$@"
