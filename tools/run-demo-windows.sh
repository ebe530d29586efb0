#!/usr/bin/env bash
# The demo with the Windows build: korvo-host.exe loads OSTRELMotion.dll and KorvoCore.dll
# under Wine and runs examples/demo.kscript against the Linux board simulator (ostrel-sim of
# the debug build) on loopback; the plug-in may only use the adapter 127.0.79.1/24 and the
# simulated board answers at 127.0.79.2. Needs the windows and debug builds (tools/test-windows.sh
# and tools/test-all.sh make them). The simulator's summary (vectors, faults, underruns) is
# printed after the host program's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-windemo.XXXXXX")
cp examples/mill3.ini "$work/mill3.ini"
# The update cycle at 4 ms (250 polls a second).
sed -i 's/^PollFrequency=.*/PollFrequency=250/' "$work/mill3.ini"
build/debug/bin/ostrel-sim --subnet 127.0.79.0 --run-for 600 >"$work/sim.txt" 2>&1 &
sim=$!
trap 'kill -INT $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; cat "$work/sim.txt"
      rm -rf "$work"; tools/wine-run.sh --server -k 2>/dev/null || true' EXIT
sleep 1
export OSTREL_WINEPREFIX=$root/build/windows/wine
export OSTREL_ADAPTERS=127.0.79.1/24
tools/wine-run.sh --server -p || true  # one may run already
tools/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
# The host program's own folder holds the DLLs; it reads the profile and script by path.
tools/wine-run.sh build/windows/bin/korvo-host.exe --profile "Z:$work/mill3.ini" \
  --script "Z:$root/examples/demo.kscript" "$@"
