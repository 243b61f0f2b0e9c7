#!/usr/bin/env bash
# wine-prefix.sh boot|reset|stop PREFIX: a fresh Wine prefix for one test run, booted once
# (that takes seconds) with a server that stays up between the tests' programs; a reset
# before each window test; and its end.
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
    # The boot without a display: it opens no window. Its desktop process goes with it, so
    # that the first test's program starts one on that test's display. On a loaded machine
    # a boot has been seen to hang with its services half started: it is tried afresh.
    for attempt in 1 2 3; do
      "$wineserver" -k 2>/dev/null || true
      timeout 30 "$wineserver" -w 2>/dev/null || true
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      if timeout 90 env -u DISPLAY "$wine" wineboot --init; then
        booted=yes
        break
      fi
      echo "wine-prefix.sh: boot $attempt did not finish in 90 s" >&2
    done
    [ "${booted:-}" = yes ] || exit 1
    "$wineserver" -k
    timeout 30 "$wineserver" -w || true
    "$wineserver" -p </dev/null >/dev/null 2>&1
    # The services, started now and holding none of this run's pipes: started by a test's
    # program instead, they would hold its output open, and CTest would wait on it for ever.
    timeout 60 env -u DISPLAY "$wine" wineboot </dev/null >/dev/null 2>&1 || true
    ;;
  reset)
    # The prefix's desktop process, started by its first program, fixes the display driver
    # and the screen of every later window: on Wine's null driver after a run without a
    # display, on a server that has gone after a test's own Xvfb has ended. It alone is
    # ended (the server and services stay): the next program starts one on its display.
    exec 2>/dev/null  # the test's program's own stderr follows: nothing of this may show
    desktops=()
    for proc in /proc/[0-9]*; do
      comm=
      read -r comm <"$proc/comm" || continue
      [ "$comm" = explorer.exe ] || continue
      if tr '\0' '\n' <"$proc/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        desktops+=("${proc#/proc/}")
      fi
    done
    for pid in "${desktops[@]}"; do
      kill -9 "$pid" || continue
      # Gone, or a zombie: it holds nothing more.
      for _ in $(seq 100); do
        [ -e "/proc/$pid/status" ] || break
        ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" || break
        sleep 0.02
      done
    done
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: wine-prefix.sh boot|reset|stop PREFIX" >&2
    exit 2
    ;;
esac
