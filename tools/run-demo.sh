#!/usr/bin/env bash
# Builds and runs the simulated machine: the host program with an embedded board simulator on a
# loopback subnet, the example mill profile and the demo script.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release
export OSTREL_ADAPTERS=127.0.77.1/24
exec build/release/bin/korvo-host --sim 127.0.77.0 --profile examples/mill3.ini --script examples/demo.kscript "$@"
