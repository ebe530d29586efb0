#!/usr/bin/env bash
# Builds and runs the simulated machine: the host program with an embedded board simulator on a
# loopback subnet, the example mill profile and the demo script. The instance connects to the
# simulated board, downloads its configuration, arms the drives when the script enables the
# machine, prints a live status line while it runs, then disarms and stops. Exit code 0 when
# every step of the script held.
#
#   tools/run-demo.sh [korvo-host options...]     e.g. -v to echo each script line
#
# Everything stays on loopback: the plug-in may only use the adapter 127.72.0.1/24, and the
# simulated board answers at 127.72.0.2.
set -euo pipefail
cd "$(dirname "$0")/.."
true
true
cmake --build build/h-arming --target korvo-host OSTRELMotion KorvoCore

# The plug-in saves its settings into the profile at every download: it works on a copy, so the
# example keeps its comments.
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp examples/mill3.ini "$work/mill3.ini"

export OSTREL_ADAPTERS=127.72.0.1/24
build/h-arming/bin/korvo-host --sim 127.72.0.0 --profile "$work/mill3.ini" \
  --script examples/demo.kscript "$@"
