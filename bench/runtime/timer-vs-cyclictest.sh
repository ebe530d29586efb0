#!/bin/sh
# Wake-up lateness of the update cycle's periodic timer beside cyclictest, at the two periods
# the cycle runs at its fastest (1 ms and 4 ms), with the same priority and period count, in one
# run on one machine. The timer side is bench_platform_timer (platform/PeriodicTimer on its own
# thread, SCHED_FIFO 80 when permitted, absolute clock_nanosleep deadlines); cyclictest runs one
# thread at SCHED_FIFO 80 with the same interval and loop count, and its latency histogram is
# turned into the same percentiles. All figures are microseconds.
#
#   bench/runtime/timer-vs-cyclictest.sh [PERIODS]      (default 10000 periods per run)
#
# Builds the benchmark in $OSTREL_BENCH_BUILD (default build/bench-release) if needed and installs
# rt-tests (cyclictest) with apt-get when it is missing. Sends no packets.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OSTREL_BENCH_BUILD:-$root/build/bench-release}
periods=${1:-10000}
priority=80

if ! command -v cyclictest >/dev/null 2>&1; then
  echo "cyclictest is missing: installing rt-tests"
  apt-get install -y rt-tests >/dev/null || { apt-get update >/dev/null && apt-get install -y rt-tests >/dev/null; }
fi
if [ ! -x "$build/bin/bench_platform_timer" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target bench_platform_timer -j2 >/dev/null
fi

# p50 p99 p99.9 max of a cyclictest histogram (lines "usec count"; overflows count as the max).
percentiles() {
  awk -v max="$2" '
    /^[0-9]/ { n = $1 + 0; c = $2 + 0; if (c > 0) { count[n] = c; total += c; if (n > top) top = n } }
    END {
      split("0.50 0.99 0.999", f, " ");
      for (i = 1; i <= 3; i++) {
        want = f[i] * total; seen = 0; value[i] = top;
        for (n = 0; n <= top; n++) { seen += count[n]; if (seen >= want) { value[i] = n; break } }
      }
      printf "p50 %d us, p99 %d us, p99.9 %d us, max %d us (%d samples)\n", value[1], value[2], value[3], max, total
    }' "$1"
}

echo "== periodic timer (platform/PeriodicTimer), $periods periods per run"
OSTREL_BENCH_PERIODS=$periods "$build/bin/bench_platform_timer" --benchmark_format=console 2>/dev/null | grep '^timer'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for period_ms in 1 4; do
  interval=$((period_ms * 1000))
  cyclictest -q -t 1 -p "$priority" -i "$interval" -l "$periods" -h 20000 \
    --histfile="$tmp/hist-$period_ms" >"$tmp/out-$period_ms" 2>&1 || true
  max=$(grep -h '^# Max Latencies' "$tmp/hist-$period_ms" "$tmp/out-$period_ms" 2>/dev/null | head -1 | awk '{print $4 + 0}')
  printf "cyclictest %d ms, %d periods (SCHED_FIFO %d): " "$period_ms" "$periods" "$priority"
  percentiles "$tmp/hist-$period_ms" "${max:-0}"
done
