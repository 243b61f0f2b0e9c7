#!/usr/bin/env bash
# windows_tool_checks.sh CHECK PREFIX BUILD: what the Windows programs of the Windows build
# folder BUILD say, run under Wine in PREFIX, with no window. Registered by
# tests/windows_tests.cmake.
#   help     osmindel.exe --help names no Linux display system and --backend is a usage
#            error (status 2); both programs end their lines with CRLF
#   errors   the export tool's reasons, in the Linux tool's words: a full drive (a 40 KB
#            tmpfs as F:, which needs root or sudo), a drive that does not exist, a name
#            Windows keeps for a device
#   console  in a console (a pseudo-terminal, which Wine makes one of), a name outside
#            the console's code page shows as typed, from both programs
set -euo pipefail
check=$1 prefix=$2 build=$3
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
mounted=
cleanup() {
  rm -f "$prefix/dosdevices/f:"
  [ -z "$mounted" ] || $sudo umount "$mounted" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "$check: $*" >&2; exit 1; }
wine_run() { "$here/cmake/wine-run.sh" "$prefix" "$@"; }
crlf=$'\r'

# Runs PROGRAM ARGUMENT... and puts its status, stdout and stderr in status, out and err.
capture() {
  status=0
  wine_run "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}

# Every line of FILE ends with CRLF, and there is at least one.
all_crlf() { [ -s "$1" ] && ! grep -qv "$crlf\$" "$1"; }

case "$check" in
  help)
    capture "$build/osmindel.exe" --help
    [ "$status" -eq 0 ] || fail "--help: status $status, $err"
    [[ "$out" == "usage: osmindel [--help | --version | --scale N]$crlf"* ]] || fail "--help: $out"
    ! grep -qiE 'wayland|x11|backend' "$scratch/out" || fail "--help names a Linux display system: $out"
    all_crlf "$scratch/out" || fail "osmindel.exe --help has a line without CRLF"
    for arguments in "--backend x11" "--backend=wayland"; do
      # shellcheck disable=SC2086 # the arguments are words
      capture "$build/osmindel.exe" $arguments
      [ "$status" -eq 2 ] || fail "$arguments: status $status"
      [[ "$err" == "osmindel: unknown option '--backend"*"; usage: osmindel [--help | --version | --scale N]$crlf" ]] ||
        fail "$arguments: $err"
    done
    capture "$build/osmindel-frames.exe" --help
    [ "$status" -eq 0 ] && all_crlf "$scratch/out" || fail "osmindel-frames.exe --help: status $status, no CRLF"
    capture "$build/osmindel-frames.exe" --bogus
    [ "$status" -eq 2 ] && all_crlf "$scratch/err" || fail "osmindel-frames.exe --bogus: status $status, no CRLF"
    ;;
  errors)
    expect() {  # DIR LINE: status 1 and that one line
      capture "$build/osmindel-frames.exe" "$1"
      [ "$status" -eq 1 ] && [ "$err" = "osmindel-frames: $2$crlf" ] || fail "$1: status $status, '$err'"
    }
    expect 'Q:\nodrive\frames' 'cannot create Q:\nodrive\frames: No such file or directory'
    expect 'C:\con' "cannot create C:\\con: 'con' is a name Windows keeps for a device"
    expect 'C:\frames\NUL.txt\x' "cannot create C:\\frames\\NUL.txt\\x: 'NUL.txt' is a name Windows keeps for a device"
    sudo=
    if [ "$(id -u)" -ne 0 ]; then
      if ! sudo -n true 2>/dev/null; then
        echo "errors: the full drive is left out: mounting a tmpfs needs root or sudo" >&2
        exit 0
      fi
      sudo="sudo -n"
    fi
    mkdir "$scratch/full"
    if ! $sudo mount -t tmpfs -o size=40k,mode=0777 tmpfs "$scratch/full"; then
      echo "errors: the full drive is left out: no tmpfs could be mounted here" >&2
      exit 0
    fi
    mounted=$scratch/full
    ln -s "$scratch/full" "$prefix/dosdevices/f:"
    expect 'F:\frames' 'cannot write F:\frames\Image4.bmp: No space left on device'
    # The temp file of the file that did not fit is gone; what was written stays.
    [ "$(ls -A "$scratch/full/frames" | tr '\n' ' ')" = "Image1.bmp Image2.bmp Image3.bmp " ] ||
      fail "left on the full drive: $(ls -A "$scratch/full/frames")"
    ;;
  console)
    # The console's code page is the locale's OEM one (437); the terminal takes UTF-8.
    in_console() {
      LANG=C.UTF-8 LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$here/cmake/wine-run.sh" "$prefix" "$@")" /dev/null \
        >"$scratch/console" 2>&1 </dev/null || true
    }
    in_console "$build/osmindel-frames.exe" 'R:\Jörg☃'
    grep -qF 'R:\Jörg☃' "$scratch/console" || fail "osmindel-frames.exe showed: $(cat -v "$scratch/console")"
    in_console "$build/osmindel.exe" --scale 'Jörg☃'
    grep -qF "'Jörg☃'" "$scratch/console" || fail "osmindel.exe showed: $(cat -v "$scratch/console")"
    ;;
  *)
    fail "unknown check"
    ;;
esac
