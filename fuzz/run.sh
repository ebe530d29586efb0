#!/bin/sh
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers) and runs each
# for SECONDS (default 600), keeping what it finds in build/fuzz/corpus/<target>.
#   fuzz/run.sh [SECONDS [TARGET...]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTREL_FUZZ_BUILD:-$root/build/fuzz}
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_discovery_reply fuzz_transact_answer fuzz_link_datagrams fuzz_status_processing}

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF \
  -DOSTREL_BUILD_BENCH=OFF -DOSTREL_WITH_GUI=OFF >/dev/null
cmake --build "$build" --target ostrel_fuzzers -j2

status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  echo "== $target: $seconds s"
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$corpus" "$root/fuzz/seeds/$target" || status=1
done
exit $status
