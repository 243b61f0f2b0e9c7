#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR and a prefix of its own) and checks
# what a desktop needs: the programs, the launcher, and the icon it names.
set -euo pipefail
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build_dir" --prefix /opt/osmindel >/dev/null
root="$stage/opt/osmindel"
fail() { echo "install: $*" >&2; exit 1; }
[ -x "$root/bin/osmindel" ] || fail "no bin/osmindel"
[ -x "$root/bin/osmindel-frames" ] || fail "no bin/osmindel-frames"
desktop="$root/share/applications/osmindel.desktop"
[ -f "$desktop" ] || fail "no launcher"
grep -qx 'Exec=osmindel' "$desktop" || fail "launcher does not start osmindel"
grep -qx 'Icon=osmindel' "$desktop" || fail "launcher names no icon"
grep -qx 'StartupWMClass=Osmindel' "$desktop" || fail "launcher does not match the window's class"
icon="$root/share/icons/hicolor/128x128/apps/osmindel.png"
[ -f "$icon" ] || fail "no icon"
[ "$(identify -format '%m %w %h' "$icon")" = "PNG 128 128" ] || fail "icon is not a 128 x 128 PNG"
# Nothing lands outside the staging folder's prefix.
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name opt)" ] || fail "files outside the prefix"
echo "installed: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
