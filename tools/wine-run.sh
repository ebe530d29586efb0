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
mkdir -p "$WINEPREFIX"
exec wine64 "$@"
