#!/usr/bin/env bash
# Builds the Debian package as ./dev package does (in a scratch build folder), checks it with
# lintian, and installs it as a user of a fresh Debian 12 would: into a clean minimal root
# (debootstrap --variant=minbase bookworm, made once and kept in a cache outside the
# source tree, a fresh copy each run), with apt from Debian's registry as apt is set up
# on this machine, without recommended packages. There the programs must work: the export
# tool, --version, `man osmindel` once man-db is added, and the window on X11 and on
# Wayland (tests/package/installed_check.cpp), showing the frames the tool wrote; then the
# package purges without a trace. The root part needs root (debootstrap, chroot, mounts);
# without it that part is skipped (status 77) after the checks of the package itself.
#   tests/package_test.sh SCRATCH_DIR INSTALLED_CHECK
set -euo pipefail
scratch=$1
check=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "package: $*" >&2; exit 1; }

if [ "${3:-}" = --in-root ]; then
  # ---- In a mount namespace of its own (see below): every mount goes with it. ----
  root=$scratch/root
  deb=$4
  in_root() { DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 chroot "$root" "$@"; }
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # Debian's registry as apt is set up here (the security and update suites too).
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null || [ -s /etc/apt/sources.list ]; then
    rm -f "$root/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
    [ ! -s /etc/apt/sources.list ] || cp /etc/apt/sources.list "$root/etc/apt/sources.list"
  fi
  in_root apt-get update -q >"$scratch/apt.log" 2>&1 || fail "apt-get update in the root: $(tail -n 5 "$scratch/apt.log")"
  cp "$deb" "$root/tmp/"
  inside_deb=/tmp/$(basename "$deb")
  # With recommends (apt's default), libdecor comes too, and its cairo plugin through it.
  simulated=$(in_root apt-get install -s "$inside_deb" 2>&1) || fail "apt-get -s install: $simulated"
  for recommended in libdecor-0-0 libdecor-0-plugin-1-cairo; do
    grep -q "^Inst $recommended " <<<"$simulated" || fail "with recommends, apt would not install $recommended"
  done
  in_root apt-get install -y -q --no-install-recommends "$inside_deb" >"$scratch/apt.log" 2>&1 ||
    fail "apt-get install: $(tail -n 20 "$scratch/apt.log")"
  echo "package: installed with $(grep -c '^Setting up' "$scratch/apt.log") packages, no recommends"
  version=$(dpkg-deb --field "$deb" Version)
  for program in osmindel osmindel-frames; do
    file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
    out=$(in_root "$program" --version 2>&1) || fail "$program --version: $out"
    [ "$out" = "$program $version" ] || fail "$program --version: $out"
  done
  in_root osmindel-frames /tmp/frames || fail "the installed osmindel-frames failed"
  [ "$(find "$root/tmp/frames" -name 'Image*.bmp' -size 9022c | wc -l)" -eq 36 ] ||
    fail "the installed tool did not write 36 frames of 9022 bytes"
  "$check" "$root" "$root/tmp/frames" || fail "the installed program does not work (above)"
  # The manual, once a reader for it is there.
  in_root apt-get install -y -q --no-install-recommends man-db >"$scratch/apt.log" 2>&1 ||
    fail "apt-get install man-db: $(tail -n 20 "$scratch/apt.log")"
  for page in osmindel osmindel-frames; do
    text=$(in_root man "$page" 2>&1) || fail "man $page: $text"
    grep -q "^NAME" <<<"$text" && grep -q "$page" <<<"$text" || fail "man $page shows no page: $text"
  done
  # Purged, nothing of it is left.
  files=$(in_root dpkg -L osmindel | grep -v '^/\.$')
  in_root apt-get purge -y -q osmindel >"$scratch/apt.log" 2>&1 || fail "purge: $(tail -n 20 "$scratch/apt.log")"
  left=$(while read -r path; do [ -f "$root$path" ] && echo "$path"; done <<<"$files" || true)
  [ -z "$left" ] || fail "left after purge: $left"
  [ -z "$(in_root dpkg-query -W -f='${Status}' osmindel 2>/dev/null || true)" ] ||
    fail "the root's database still holds osmindel after purge"
  exit 0
fi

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
echo "package: Depends: $(field Depends)"
echo "package: Recommends: $(field Recommends)"

# Everything under /usr, and what a desktop, a software centre and a reader of the manual need.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for path in usr/bin/osmindel usr/bin/osmindel-frames usr/share/applications/osmindel.desktop \
            usr/share/icons/hicolor/128x128/apps/osmindel.png usr/share/metainfo/osmindel.metainfo.xml \
            usr/share/man/man6/osmindel.6.gz usr/share/man/man1/osmindel-frames.1.gz \
            usr/share/doc/osmindel/copyright usr/share/doc/osmindel/changelog.gz; do
  grep -qx "\./$path" <<<"$contents" || fail "no /$path in the package"
done

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "package: the clean root needs root and debootstrap; skipped"
  rm -rf "$scratch"
  exit 77
fi

# The clean root, made once: kept where the machine keeps caches, outside the source
# tree, and made under a lock by one run while others wait.
cache=${OSMINDEL_ROOT_CACHE:-/var/cache/osmindel-tests}
base=$cache/bookworm-minbase
mkdir -p "$cache"
exec {lock}>"$cache/lock"
flock "$lock"
if [ ! -f "$base/.complete" ]; then
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  rm -rf "$base.new"
  debootstrap --variant=minbase bookworm "$base.new" "${mirror:-http://deb.debian.org/debian}" \
    >"$scratch/debootstrap.log" 2>&1 || fail "debootstrap: $(tail -n 20 "$scratch/debootstrap.log")"
  rm -rf "$base"
  mv "$base.new" "$base"
  touch "$base/.complete"
fi
cp -a "$base" "$scratch/root"
flock -u "$lock"

status=0
unshare --mount --propagation private "$0" "$scratch" "$check" --in-root "$deb" || status=$?
[ "$status" -eq 0 ] || exit "$status"
echo "package: $(basename "$deb") built, lintian-clean, installed in a clean root, used there on X11 and Wayland, purged"
rm -rf "$scratch"
