#!/usr/bin/env bash
# The Windows side from this Linux machine, in one command: installs the cross toolchain and
# Wine (from Debian's packages), builds static wxWidgets for Windows once into its cache (later
# runs reuse it), configures and builds the `windows` preset (OSTRELMotion.dll, KorvoCore.dll,
# korvo-host.exe, ostrel-sim.exe and the test programs), checks the DLL's export and import
# tables, and runs the tests under Wine through ctest. Prints how long each phase took.
#   tools/test-windows.sh            everything
#   OSTREL_JOBS=N                    parallel jobs for the wxWidgets build (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
declare -a timings=()
phase_start=0
phase() { phase_name=$1; phase_start=$(date +%s); echo "== test-windows: $phase_name"; }
phase_end() { timings+=("$(printf '%-28s %5d s' "$phase_name" $(($(date +%s) - phase_start)))"); }
report() {
  echo "== test-windows: phase timings"
  for t in "${timings[@]}"; do echo "   $t"; done
}
trap report EXIT

phase "packages"
tools/bootstrap.sh
tools/bootstrap.sh windows
phase_end

phase "wxWidgets for Windows"
wx_prefix=$(nice -n 15 tools/build-wxmsw.sh | tail -1)
export OSTREL_WXMSW_PREFIX=$wx_prefix
phase_end

phase "configure and build"
nice -n 15 cmake --preset windows >/dev/null
nice -n 15 cmake --build --preset windows
phase_end

phase "artefact checks"
bin=build/windows/bin
objdump=x86_64-w64-mingw32-objdump
"$objdump" -p "$bin/OSTRELMotion.dll" >build/windows/OSTRELMotion.exports.txt
missing=0
for entry in koPluginLoad koPluginInit koPluginCleanup koPluginMsg koPluginAsyncMsg \
             koPluginConfig koPluginDiag koPluginProbe koPluginUnload; do
  if ! grep -Eq "^[[:space:]]+\[[[:space:]]*[0-9]+\][[:space:]]+$entry\$" \
      build/windows/OSTRELMotion.exports.txt; then
    echo "test-windows: OSTRELMotion.dll does not export $entry" >&2
    missing=1
  fi
done
# Only system DLLs: nothing of the compiler's runtime (libstdc++, libgcc, winpthread).
for file in OSTRELMotion.dll KorvoCore.dll korvo-host.exe ostrel-sim.exe; do
  imports=$("$objdump" -p "$bin/$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  if grep -Eiq 'libstdc|libgcc|libwinpthread|wx' <<<"$imports"; then
    echo "test-windows: $file imports a non-system DLL:" $imports >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ]
echo "test-windows: OSTRELMotion.dll exports the nine entry points and imports only system DLLs"
phase_end

phase "tests under Wine"
export OSTREL_WINEPREFIX=$root/build/windows/wine
# One wine server for the whole run, warmed up once: each test then starts in a fraction of a
# second instead of seconds.
tools/wine-run.sh --server -p || true  # one may run already
tools/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
status=0
ctest --preset windows || status=$?
tools/wine-run.sh --server -k || true
phase_end
exit "$status"
