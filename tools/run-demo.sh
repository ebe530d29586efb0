#!/usr/bin/env bash
# Builds and runs the simulated machine: the host program with an embedded board simulator on a
# loopback subnet, the example mill profile and the demo script. The instance connects to the
# simulated board, downloads its configuration, arms the drives when the script enables the
# machine, runs the part program examples/demo-part.nc (progress bar, then a summary: run time,
# moves, vectors streamed, compression, largest following error, underruns, faults), then
# disarms and stops. The board writes the executed trajectory, and the picture of the run (the
# commanded path against the executed one, the following error over time) is drawn into
# build/demo/run.png. Then the second example: examples/thread-tap.kscript runs the part program
# examples/thread-tap.nc, which threads (G33) and rigid-taps (G84) with the spindle at 1000 RPM;
# its picture, build/demo/thread-tap.png, shows the spindle's speed beside the following error.
# Exit code 0 when every step of both scripts held.
#
#   tools/run-demo.sh [korvo-host options...]     e.g. -v to echo each script line
#
# Everything stays on loopback: the plug-in may only use the adapter 127.0.77.1/24, and the
# simulated board answers at 127.0.77.2 (the second example: 127.0.78.1/24 and 127.0.78.2).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target korvo-host OSTRELMotion KorvoCore ostrel-run-plot

# The plug-in saves its settings into the profile at every download: it works on a copy, so the
# example keeps its comments.
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp examples/mill3.ini "$work/mill3.ini"

out=build/demo
mkdir -p "$out"
export OSTREL_ADAPTERS=127.0.77.1/24
build/release/bin/korvo-host --sim 127.0.77.0 --profile "$work/mill3.ini" \
  --trajectory "$out/run.traj" --script examples/demo.kscript "$@"
build/release/bin/ostrel-run-plot "$out/run.traj" --script examples/demo.kscript \
  -o "$out/run.png"
echo "picture of the run: $out/run.png (trajectory: $out/run.traj)"

# The second example: a thread and two rigid taps, on a fresh copy of the profile.
cp examples/mill3.ini "$work/mill3.ini"
export OSTREL_ADAPTERS=127.0.78.1/24
build/release/bin/korvo-host --sim 127.0.78.0 --profile "$work/mill3.ini" \
  --trajectory "$out/thread-tap.traj" --script examples/thread-tap.kscript "$@"
build/release/bin/ostrel-run-plot "$out/thread-tap.traj" --script examples/thread-tap.kscript \
  --spindle -o "$out/thread-tap.png"
echo "picture of the second run: $out/thread-tap.png (trajectory: $out/thread-tap.traj)"
