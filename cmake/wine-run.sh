#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a cross-built Windows program under Wine,
# in the Wine prefix PREFIX unless WINEPREFIX names another, without Wine's diagnostics,
# and without the prompts to install the .NET and HTML engines that nothing here uses.
# The cross-build's emulator (cmake/mingw-w64.cmake): the build's tools and tests run so.
set -e
# Wine's services and desktop process, started by the first program of a prefix, outlive
# it: they get none of the caller's descriptors beyond the standard three, or a caller that
# waits for those to close (CTest does) waits for ever.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  [ "$fd" -gt 2 ] && eval "exec $fd>&-"
done
prefix=$1
shift
export WINEPREFIX="${WINEPREFIX:-$prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if command -v wine >/dev/null 2>&1; then
  exec wine "$@"
fi
exec /usr/lib/wine/wine64 "$@"
