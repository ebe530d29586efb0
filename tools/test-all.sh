#!/usr/bin/env bash
# Builds everything and runs every test: the one command CI runs.
#   tools/test-all.sh            debug build, all tests
#   tools/test-all.sh asan|tsan  the same under the sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
tools/bootstrap.sh
tools/check-format.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# Window tests need a display: one virtual X server serves the whole run; tests that must run
# headless clear DISPLAY themselves.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$preset"
