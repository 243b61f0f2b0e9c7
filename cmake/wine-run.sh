#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a cross-built Windows program under Wine,
# in the Wine prefix PREFIX unless WINEPREFIX names another, without Wine's diagnostics,
# and without the prompts to install the .NET and HTML engines that nothing here uses.
# The cross-build's emulator (cmake/mingw-w64.cmake): the build's tools and tests run so.
set -e
prefix=$1
shift
export WINEPREFIX="${WINEPREFIX:-$prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if command -v wine >/dev/null 2>&1; then
  exec wine "$@"
fi
exec /usr/lib/wine/wine64 "$@"
