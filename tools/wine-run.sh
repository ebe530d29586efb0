#!/usr/bin/env bash
# Runs a Windows program under Wine for the cross build's tests (CMake's emulator): a 64-bit
# prefix of its own inside the build tree (OSTREL_WINEPREFIX, else build/windows/wine), no
# debug chatter, and no Mono or Gecko installation prompts when the prefix is first made.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${OSTREL_WINEPREFIX:-$here/build/windows/wine}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# Headless: nothing here opens a window unless a test asks for a display itself.
if [ -z "${OSTREL_WINE_DISPLAY:-}" ]; then unset DISPLAY; fi
# Debian's wine64 package keeps its loader in /usr/lib/wine (the wine package adds the commands).
wine=$(command -v wine64 || true)
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
case "${1:-}" in
  --server)  # tools/wine-run.sh --server -p|-k: the prefix's wine server
    shift
    server=$(command -v wineserver || true)
    if [ -z "$server" ]; then server=/usr/lib/wine/wineserver64; fi
    exec "$server" "$@" ;;
esac
mkdir -p "$WINEPREFIX"
exec "$wine" "$@"
