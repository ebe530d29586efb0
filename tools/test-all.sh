#!/usr/bin/env bash
# Builds everything and runs every test: the one command CI runs.
#   tools/test-all.sh            debug build, all tests, then the Windows side (the plug-in DLL
#                                and its tests, cross-built and run under Wine)
#   tools/test-all.sh asan|tsan  the Linux suite under the sanitizers
#   OSTREL_SKIP_WINDOWS=1        the Linux suite alone
#   OSTREL_SKIP_PRESETS=1        without compiling the release and sanitizer trees
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
tools/bootstrap.sh
tools/check-format.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# Window tests need a display: one virtual X server serves the whole run; tests that must run
# headless clear DISPLAY themselves. The screen holds the windows at 12 pt (the layout test).
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --preset "$preset"
# The Windows side: the product as its host loads it, from the same sources (tools/test-windows.sh
# installs the toolchain and Wine, builds wxWidgets for Windows once into its cache, builds,
# checks the DLL's exports and imports, and runs the tests under Wine).
if [ "$preset" = debug ] && [ "${OSTREL_SKIP_WINDOWS:-0}" != 1 ]; then
  tools/test-windows.sh
fi
# Every other preset's tree compiles (release with the benchmarks, the sanitizer builds): they
# are run on demand, and CI keeps them building.
if [ "$preset" = debug ] && [ "${OSTREL_SKIP_PRESETS:-0}" != 1 ]; then
  for other in release asan tsan; do
    cmake --preset "$other" >/dev/null
    cmake --build --preset "$other"
  done
fi
