#!/usr/bin/env bash
# The AppStream metadata that software centres list: valid to the letter, and tied to the
# launcher: the same desktop file as its launchable and the launcher's icon.
#   tests/appstream_test.sh METAINFO DESKTOP_FILE
set -euo pipefail
metainfo=$1
desktop=$2
fail() { echo "appstream: $*" >&2; exit 1; }
out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
# No note of any kind: a pedantic or informational one fails too.
grep -q '^[EWIP]:' <<<"$out" && fail "appstreamcli: $out"
tag() { sed -n "s|.*<$1[^>]*>\(.*\)</$1>.*|\1|p" "$metainfo"; }
[ "$(tag launchable)" = "$(basename "$desktop")" ] || fail "launchable $(tag launchable), launcher $(basename "$desktop")"
[ "$(tag icon)" = "$(sed -n 's/^Icon=//p' "$desktop")" ] || fail "icon $(tag icon) is not the launcher's"
[ "$(tag name)" = "$(sed -n 's/^Name=//p' "$desktop")" ] || fail "name $(tag name) is not the launcher's"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "no OARS content rating"
version=$(sed -n 's/^project(osmindel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release entry for $version"
echo "appstream: $out"
