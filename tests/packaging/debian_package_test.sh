#!/bin/sh
# Builds the .deb from BUILD_DIR and checks it as Debian would: the feed list
# is a conffile that keeps the user's edits across a reinstall, the binaries
# are stripped, the AppStream metainfo validates and lintian finds no error.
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

# Errors and warnings fail the test; notes are listed.
lintian --tag-display-limit 0 "$DEB" | tee "$WORK/lintian.log"
if grep -q '^[EW]:' "$WORK/lintian.log"; then fail "lintian reports errors or warnings"; fi
echo "PASS"
