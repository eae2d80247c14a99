#!/bin/sh
# Builds the .deb from BUILD_DIR and checks it as Debian would: the feed list
# is a conffile that keeps the user's edits across a reinstall, the binaries
# are stripped, the AppStream metainfo validates, lintian finds no error,
# and an ordinary user's Save makes a list of their own.
# Usage: debian_package_test.sh BUILD_DIR
set -eu
BUILD_DIR=$(cd "$1" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$BUILD_DIR"
cpack -G DEB -B "$WORK/out" > "$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack"; }
DEB=$(ls "$WORK"/out/*.deb)

echo "conffiles:"
dpkg-deb --info "$DEB" conffiles | tee "$WORK/conffiles"
[ "$(cat "$WORK/conffiles")" = /etc/news_reader/feed_urls.txt ] || fail "conffiles"
dpkg-deb --contents "$DEB" > "$WORK/contents"
grep -q '^l.* \./usr/share/news_reader/feed_urls.txt -> /etc/news_reader/feed_urls.txt$' "$WORK/contents" \
    || fail "no link from the resource directory to the conffile"
grep -q '^-.* \./etc/news_reader/feed_urls.txt$' "$WORK/contents" || fail "no /etc/news_reader/feed_urls.txt"

dpkg-deb --extract "$DEB" "$WORK/tree"
readelf -S "$WORK/tree/usr/bin/news_reader" | grep -q '\.symtab' && fail "news_reader is not stripped"
appstreamcli validate --no-net "$WORK"/tree/usr/share/metainfo/*.metainfo.xml

# A scratch root of its own: install, edit the list, reinstall.
ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates"
touch "$ROOT/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$ROOT" --log=/dev/null --force-depends --force-not-root "$@" > "$WORK/dpkg.log" 2>&1 \
                  || { cat "$WORK/dpkg.log"; fail "dpkg $*"; }; }
dpkg_root --install "$DEB"
cmp "$ROOT/etc/news_reader/feed_urls.txt" "$WORK/tree/etc/news_reader/feed_urls.txt" || fail "default list"
printf 'https://example.org/mine.xml\n' > "$ROOT/etc/news_reader/feed_urls.txt"
dpkg_root --install "$DEB"
[ "$(cat "$ROOT/etc/news_reader/feed_urls.txt")" = https://example.org/mine.xml ] || fail "the edit did not survive a reinstall"
[ "$(readlink "$ROOT/usr/share/news_reader/feed_urls.txt")" = /etc/news_reader/feed_urls.txt ] || fail "link after reinstall"

# The installed reader as an ordinary user, under the test's X display: Save
# makes the user's own list and leaves the system list alone. The scratch
# root's /etc is laid over the real one in a mount namespace of its own, so
# that the resource directory's link into /etc finds the package's list.
E2E="$BUILD_DIR/tests/e2e_test"
skipped=""
if [ "$(id -u)" -ne 0 ] || [ -z "${DISPLAY:-}" ] || [ ! -x "$E2E" ]; then
    skipped="the ordinary-user run needs root, an X display and $E2E"
else
    # The ordinary user must reach the installed program.
    chmod 755 "$WORK"
    mkdir -p "$WORK/etc-upper" "$WORK/etc-work"
    if unshare --mount sh -c 'mount -t overlay overlay -o "lowerdir=$1/etc:/etc,upperdir=$2,workdir=$3" /etc &&
            NR_INSTALLED_READER="$1/usr/bin/news_reader" "$4" --gtest_filter=Program.OrdinaryUserSavesAListOfTheirOwn' \
            sh "$ROOT" "$WORK/etc-upper" "$WORK/etc-work" "$E2E" > "$WORK/user.log" 2>&1; then
        grep -q '^\[  PASSED  \] 1 test' "$WORK/user.log" && ! grep -q SKIPPED "$WORK/user.log" \
            || { cat "$WORK/user.log"; fail "the ordinary-user run did not pass"; }
        echo "ordinary user: Save made a list of their own"
    elif grep -q 'Program.OrdinaryUserSavesAListOfTheirOwn' "$WORK/user.log"; then
        cat "$WORK/user.log"; fail "the ordinary-user run"
    else
        cat "$WORK/user.log"
        skipped="no mount namespace with an overlay on /etc here"
    fi
fi

# Errors and warnings fail the test; notes are listed.
lintian --tag-display-limit 0 "$DEB" | tee "$WORK/lintian.log"
if grep -q '^[EW]:' "$WORK/lintian.log"; then fail "lintian reports errors or warnings"; fi
if [ -n "$skipped" ]; then echo "SKIP: $skipped"; exit 77; fi
echo "PASS"
