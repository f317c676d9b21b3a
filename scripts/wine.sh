#!/usr/bin/env bash
# wine.sh PROGRAM.exe [ARGS...]: runs a Windows x64 program under wine64, as ctest and
# test discovery do for the Windows build (CMAKE_CROSSCOMPILING_EMULATOR of
# cmake/x86_64-w64-mingw32.cmake). No display is needed. The wine prefix is a scratch
# folder of its own (PNGF_WINEPREFIX, default under TMPDIR), made once, under a lock,
# by whichever run comes first: ctest starts several programs at once.
set -euo pipefail
prefix=${PNGF_WINEPREFIX:-${TMPDIR:-/tmp}/pngfilter-wine-$(id -u)}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64  # Debian's wine64 keeps it out of PATH
# No debug channels; no offer to install Mono or Gecko into the prefix.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX=$prefix "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
  fi
  exec 9>&-
fi
exec "$wine" "$@"
