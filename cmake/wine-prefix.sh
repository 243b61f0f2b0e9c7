#!/usr/bin/env bash
# wine-prefix.sh boot|stop PREFIX: a fresh Wine prefix for one test run, booted once (that
# takes seconds) with a server that stays up between the tests' programs; and its end.
set -e
# Wine's server and services outlive this script: they must hold none of the caller's
# descriptors, or a caller that waits for them to close (CTest does) waits for ever.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  [ "$fd" -gt 2 ] && eval "exec $fd>&-"
done
action=$1
export WINEPREFIX=$2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=wine
command -v wine >/dev/null 2>&1 || wine=/usr/lib/wine/wine64
wineserver=wineserver
command -v wineserver >/dev/null 2>&1 || wineserver=/usr/lib/wine/wineserver
case "$action" in
  boot)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The boot without a display: it opens no window. Its desktop process goes with it, so
    # that the first test's program starts one on that test's display.
    env -u DISPLAY "$wine" wineboot --init
    "$wineserver" -k
    "$wineserver" -w
    "$wineserver" -p </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: wine-prefix.sh boot|stop PREFIX" >&2
    exit 2
    ;;
esac
