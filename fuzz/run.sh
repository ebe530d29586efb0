#!/bin/sh
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers) and runs each
# for SECONDS (default 600), keeping what it finds in build/fuzz/corpus/<target>.
#   fuzz/run.sh [SECONDS [TARGET...]]
# `fuzz/run.sh --merge` instead folds each target's build corpus, minimised, into the checked-in
# corpus fuzz/corpus/<target> that the test suite replays.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTREL_FUZZ_BUILD:-$root/build/fuzz}
all="fuzz_discovery_reply fuzz_transact_answer fuzz_link_datagrams fuzz_status_processing
fuzz_motor_graph_samples fuzz_gcode_program fuzz_machine_profile fuzz_sim_packets fuzz_host_script"
merge=0
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-$all}

# The repository's own files of a target's kind seed it beside fuzz/seeds/<target>.
seeds() {
  echo "$root/fuzz/seeds/$1"
  case $1 in
    fuzz_gcode_program) echo "$root/examples $root/tests/gcode/programs" ;;
    fuzz_machine_profile) echo "$root/examples" ;;
    fuzz_host_script) echo "$root/examples $root/tests/cycles $root/tests/runtime/io" ;;
  esac
}

# The code under test carries the fuzzer's coverage instrumentation and the sanitizers too.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF \
  -DOSTREL_BUILD_BENCH=OFF -DOSTREL_WITH_GUI=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target ostrel_fuzzers -j2

status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  if [ $merge = 1 ]; then
    mkdir -p "$root/fuzz/corpus/$target"
    echo "== $target: merging into fuzz/corpus/$target"
    # shellcheck disable=SC2046
    "$build/bin/$target" -merge=1 -max_len=262144 "$root/fuzz/corpus/$target" "$corpus" || status=1
    continue
  fi
  echo "== $target: $seconds s"
  # shellcheck disable=SC2046
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" $(seeds "$target") || status=1
done
exit $status
