#!/usr/bin/env bash
# windows_window_checks.sh CHECK PREFIX EXE WATCHER HELPER: what only Wine shows of
# osmindel.exe, each in an Xvfb of its own, with real input through XTest (xdotool) and the
# screen read back (ImageMagick, or WATCHER: tests/first_picture.cpp). HELPER is
# tests/windows_test_helper.cpp. Registered by tests/windows_tests.cmake.
#   drag           frames keep changing while the caption is held and moved (Wine's
#                  virtual desktop runs the system's modal move loop)
#   fit            --scale 3 on a 1024 x 768 screen: the largest scale that fits, said so,
#                  and the window wholly on the screen
#   first_picture  the window read back from its map on: no capture all black in the first
#                  50 ms (but perhaps the very first, on a loaded machine), without a
#                  window manager (Wine maps it when the program shows it)
#   notice         started as from a shortcut (no console, no standard handles): --scale 4
#                  on a 1024 x 768 screen opens the window with no box for the notice that
#                  the scale was lowered; an error (a bad --scale) still shows its box
#   same_place     in mouse mode, WM_MOUSEMOVE messages at the pointer's own place (as
#                  Windows sends around clicks) leave the cycle running; a real move stops it
set -euo pipefail
check=$1 prefix=$2 exe=$3 watcher=$4 helper=${5:-}
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
program=
# The program (Wine and whatever it starts, in a process group of its own) and the server
# end with the check, however it ends.
cleanup() {
  [ -z "$program" ] || kill -KILL -- "-$program" 2>/dev/null || true
  [ -z "${xvfb:-}" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
fail() { echo "$check: $*" >&2; exit 1; }

# Xvfb on a display number from :100 up (users' own servers take the low ones), at a
# place of this run's own; a number taken meanwhile is passed over.
start_xvfb() {
  local first=$(( (RANDOM * 32768 + RANDOM + $$) % 900 )) i n number
  for i in $(seq 0 39); do
    n=$(( 100 + (first + i) % 900 ))
    [ -e "/tmp/.X$n-lock" ] && kill -0 "$(tr -d ' ' <"/tmp/.X$n-lock")" 2>/dev/null && continue
    exec {displayfd}<> <(:)
    Xvfb ":$n" -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    number=
    read -r -t 10 number <&"$displayfd" || true
    exec {displayfd}>&-
    [ "$number" = "$n" ] && { export DISPLAY=":$n"; return 0; }
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
    xvfb=
  done
  return 1
}
start_xvfb || fail "Xvfb did not start"
"$here/cmake/wine-prefix.sh" reset "$prefix"
run() { setsid "$here/cmake/wine-run.sh" "$prefix" "$@" 2>"$scratch/stderr" & program=$!; }

# The X window of the caption's title, once mapped (within about 5 s, or N tries of 10 ms).
wait_for_window() {
  for _ in $(seq "${1:-500}"); do
    window=$(xdotool search --onlyvisible --name '^Osmindel ' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && return 0
    sleep 0.01
  done
  local boxes
  boxes=$(xdotool search --name '^Osmindel$' 2>/dev/null | wc -l) || true
  fail "no window came (boxes: $boxes): $(cat "$scratch/stderr")"
}

# The colours of a part of the screen, one "#RRGGBB" a line.
colours() { import -window root -crop "$1" +repage "$scratch/part.png" && \
            convert "$scratch/part.png" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | sort -u; }

case "$check" in
  drag)
    run explorer /desktop=osmindel,1024x768 "$exe"
    wait_for_window
    sleep 1
    # In the virtual desktop the window opens at its top-left; the caption is at y 4..20.
    xdotool mousemove 100 11 mousedown 1
    declare -A seen=()
    for i in 1 2 3 4 5 6; do
      xdotool mousemove $((100 + 20 * i)) $((11 + 15 * i))
      sleep 0.4
      # Inside the moved picture: black and white only (the desktop's colour would show
      # if the window had not followed the pointer).
      part="220x250+$((12 + 20 * i))+$((32 + 15 * i))"
      [ "$(colours "$part" | tr '\n' ' ')" = "#000000 #FFFFFF " ] || fail "step $i: the window did not follow"
      seen[$(md5sum <"$scratch/part.png" | cut -c1-32)]=1
    done
    xdotool mouseup 1
    [ "${#seen[@]}" -ge 4 ] || fail "${#seen[@]} different pictures in 6 steps of 0.4 s while moved"
    ;;
  fit)
    run "$exe" --scale 3
    wait_for_window
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -eq $((253 * 2)) ] && [ "$HEIGHT" -eq $((282 * 2)) ] || fail "client ${WIDTH}x$HEIGHT, not scale 2"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 768 ] ||
      fail "client at $X,$Y of ${WIDTH}x$HEIGHT: off the screen"
    # Windows' line end, as every line of both programs.
    grep -qx $'osmindel: --scale 3 does not fit the screen; using --scale 2\r' "$scratch/stderr" ||
      fail "stderr: $(cat "$scratch/stderr")"
    ;;
  notice)
    # The program by its Windows name: Z: is the prefix's drive for /.
    run "$helper" detached "Z:${exe//\//\\}" --scale 4
    # Two programs start: on a loaded machine Wine takes its time.
    wait_for_window 2000
    sleep 0.5
    ! xdotool search --name '^Osmindel$' >/dev/null 2>&1 || fail "a box came with the window"
    xdotool mousemove $((10 + 100)) $((10 + 100)) key Escape
    wait "$program" || fail "ended with status $?: $(cat "$scratch/stderr")"
    program=
    "$here/cmake/wine-prefix.sh" reset "$prefix"
    run "$helper" detached "Z:${exe//\//\\}" --scale 9
    for _ in $(seq 2000); do
      box=$(xdotool search --onlyvisible --name '^Osmindel$' 2>/dev/null | head -n 1) || true
      [ -n "$box" ] && break
      sleep 0.01
    done
    [ -n "$box" ] || fail "no box for a usage error"
    xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
    status=0
    wait "$program" || status=$?
    program=
    [ "$status" -eq 2 ] || fail "a usage error ended with status $status"
    ;;
  same_place)
    run "$exe"
    wait_for_window
    eval "$(xdotool getwindowgeometry --shell "$window")"
    picture="200x200+$((X + 25))+$((Y + 25))"
    # Distinct pictures among 8 captures 0.2 s apart.
    pictures() {
      declare -A shots=()
      for _ in 1 2 3 4 5 6 7 8; do
        colours "$picture" >/dev/null
        shots[$(md5sum <"$scratch/part.png" | cut -c1-32)]=1
        sleep 0.2
      done
      echo "${#shots[@]}"
    }
    # Over the picture's middle, the pace is fast; a click switches mouse mode on, which
    # leaves the cycle running until the pointer moves.
    xdotool mousemove $((X + 120)) $((Y + 140))
    sleep 0.5
    xdotool click 1
    sleep 0.3
    "$here/cmake/wine-run.sh" "$prefix" "$helper" post-move >"$scratch/posted" 2>&1 || fail "$(cat "$scratch/posted")"
    sleep 0.2
    turning=$(pictures)
    [ "$turning" -ge 4 ] || fail "$turning different pictures in 8 after moves to the same place ($(cat "$scratch/posted"))"
    xdotool mousemove_relative 0 5
    sleep 1
    stopped=$(pictures)
    [ "$stopped" -eq 1 ] || fail "$stopped different pictures in 8 after a real move in mouse mode"
    ;;
  first_picture)
    "$watcher" "$here/cmake/wine-run.sh" "$prefix" "$exe" >"$scratch/stdout" 2>"$scratch/stderr" ||
      fail "$(cat "$scratch/stdout" "$scratch/stderr")"
    ;;
  *)
    fail "unknown check"
    ;;
esac
