#!/usr/bin/env bash
# Builds the Debian package as ./dev package does (in a scratch build folder), checks it with
# lintian, installs it with dpkg into a throw-away root with a package database of its own,
# runs the installed osmindel-frames, and purges the package again. The real system is never
# touched: dpkg works only under the scratch root.
#   tests/package_test.sh SCRATCH_DIR
set -euo pipefail
scratch=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "package: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"

deb=$("$source_dir/cmake/package/build-deb.sh" "$scratch/build" | tail -n 1)
version=$(sed -n 's/^project(osmindel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(basename "$deb")" = "osmindel_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected file name $(basename "$deb")"

# No lintian errors or warnings; its notes (info tags) are shown.
lintian_status=0
lintian_out=$(lintian --fail-on error,warning --info "$deb" 2>&1) || lintian_status=$?
lintian_out=$(grep -v 'running with root privileges' <<<"$lintian_out" || true)
[ "$lintian_status" -eq 0 ] || fail "lintian (status $lintian_status): $lintian_out"
[ -z "$lintian_out" ] || echo "lintian notes: $lintian_out"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = osmindel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = education ] || fail "Section: $(field Section)"
field Depends | grep -q 'libc6' || fail "Depends computes no libc6: $(field Depends)"
field Depends | grep -q 'libx11-6' || fail "Depends computes no libx11-6: $(field Depends)"

# Everything under /usr, and what a desktop and a reader of the manual need.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for path in usr/bin/osmindel usr/bin/osmindel-frames usr/share/applications/osmindel.desktop \
            usr/share/icons/hicolor/128x128/apps/osmindel.png usr/share/man/man6/osmindel.6.gz \
            usr/share/man/man1/osmindel-frames.1.gz usr/share/doc/osmindel/copyright \
            usr/share/doc/osmindel/changelog.gz; do
  grep -qx "\./$path" <<<"$contents" || fail "no /$path in the package"
done

# A throw-away root with an empty package database: no triggers and no maintainer scripts
# of the real system run. The libraries come from the real system, hence --force-depends.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --force-bad-path
           --log=/dev/null)
status_of() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' osmindel 2>/dev/null; }
"${dpkg_root[@]}" --install "$deb" >"$scratch/dpkg.log" 2>&1 ||
  fail "install: $(cat "$scratch/dpkg.log")"
[ "$(status_of)" = "install ok installed" ] || fail "not installed in the scratch root"
for program in osmindel osmindel-frames; do
  file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done

# The installed tool works from its installed path.
tool=$root/usr/bin/osmindel-frames
[ "$("$tool" --version)" = "osmindel-frames $version" ] || fail "--version: $("$tool" --version)"
"$tool" "$scratch/frames/new" || fail "the installed osmindel-frames failed"
[ "$(find "$scratch/frames/new" -name 'Image*.bmp' -size 9022c | wc -l)" -eq 36 ] ||
  fail "the installed tool did not write 36 frames of 9022 bytes"

# Purging it leaves nothing of it behind.
"${dpkg_root[@]}" --purge osmindel >"$scratch/dpkg.log" 2>&1 ||
  fail "purge: $(cat "$scratch/dpkg.log")"
left=$(find "$root/usr" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "left after purge: $left"
case "$(status_of || true)" in
  "" | "unknown ok not-installed" | "purge ok not-installed") ;;
  *) fail "the scratch database still holds osmindel after purge: $(status_of)" ;;
esac
echo "package: $(basename "$deb") built, lintian-clean, installed, used and purged"
rm -rf "$scratch"
