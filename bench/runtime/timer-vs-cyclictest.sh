#!/bin/sh
# Wake-up lateness of the update cycle's periodic timer beside cyclictest, at the two periods the
# cycle runs at its fastest (1 ms and 4 ms): same clock (CLOCK_MONOTONIC), same absolute
# clock_nanosleep deadlines, same priority (SCHED_FIFO 80), same number of wake-ups per run.
#
#   bench/runtime/timer-vs-cyclictest.sh [PERIODS [ROUNDS]]   (defaults 10000 and 3)
#
# Method
# - ROUNDS alternating rounds; in each, for each period, one timer run and one cyclictest run
#   back to back, the timer first in odd rounds and cyclictest first in even ones, so a change
#   in the machine's load lands on both tools alike. Each figure is the median over the rounds;
#   the ratio is timer p99 / cyclictest p99 of those medians (target: at most 1.2).
# - The timer side is bench_platform_timer (bench/platform/TimerLatencyBench.cpp). It counts
#   what cyclictest counts: the lateness of each wake-up from a sleep. The timer's one catch-up
#   tick after a wake-up a whole period late involves no sleep and is reported apart (with the
#   skipped deadlines and the p99 over all ticks); cyclictest skips those deadlines silently.
# - cyclictest: one thread, -p 80, -i PERIOD, -l PERIODS, histogram in 1 us buckets (a bucket
#   n holds latencies from n to n+1 us), turned into the same nearest-rank percentiles.
# - cyclictest asks the kernel for CPU wake-up latency 0 (/dev/cpu_dma_latency) while it runs.
#   This script holds that same request open for the whole session when it may, so the timer
#   runs under the same power management; it says which.
# - The load average is printed before and after; a loaded machine delays both tools.
# - OSTREL_BENCH_CPU=N pins both tools to CPU N (taskset for the timer, -a N for cyclictest).
#
# Figures: bench/README.md keeps every run taken, with the machine and its load. On a shared,
# loaded 2-core virtual machine the medians came to 0.80 to 1.03 times cyclictest's p99 at 1 ms and
# 0.64 to 1.75 at 4 ms, where either tool's p99 varied from run to run more than that; on the same
# kind of machine idle, 0.92, 1.10 and (pinned) 2.29 at 1 ms, 0.41, 0.86 and 0.86 at 4 ms: the
# virtual machine's slow spells, which both tools meet alike, decide a run's p99 when one falls
# in it (bench/README.md).
#
# cyclictest is in Debian's and Ubuntu's rt-tests package (`sudo apt-get install rt-tests`);
# the script installs it with apt-get when it runs as root.
# Builds the benchmark in $OSTREL_BENCH_BUILD (default build/bench-release). Sends no packets.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OSTREL_BENCH_BUILD:-$root/build/bench-release}
periods=${1:-10000}
rounds=${2:-3}
priority=80
cpu=${OSTREL_BENCH_CPU:-}
pin_timer=""
pin_cyclictest=""
if [ -n "$cpu" ]; then
  pin_timer="taskset -c $cpu"
  pin_cyclictest="-a $cpu"
  echo "both tools pinned to CPU $cpu"
fi

if ! command -v cyclictest >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "cyclictest is missing: installing Debian's rt-tests package"
    apt-get install -y rt-tests >/dev/null 2>&1 ||
      { apt-get update >/dev/null && apt-get install -y rt-tests >/dev/null; }
  else
    echo "cyclictest is missing: install the rt-tests package (sudo apt-get install rt-tests)" >&2
    exit 1
  fi
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_platform_timer -j2 >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -w /dev/cpu_dma_latency ]; then
  exec 3>/dev/cpu_dma_latency
  printf 0 >&3
  echo "CPU wake-up latency request: 0 us, held for both tools"
else
  echo "CPU wake-up latency request: not permitted here; only cyclictest makes one (if it may)"
fi

# Prints "p50 p99 p99.9 max" of a cyclictest histogram file (lines "usec count"; overflows
# beyond the histogram count at the reported maximum).
cyclictest_percentiles() {
  awk '
    /^[0-9]/ { n = $1 + 0; c = $2 + 0; if (c > 0) { count[n] += c; total += c; if (n > top) top = n } }
    /^# Histogram Overflows/ { over = $4 + 0 }
    /^# Max Latencies/ { max = $4 + 0 }
    END {
      if (max > top && over > 0) { count[max] += over; top = max }
      total += over
      split("0.50 0.99 0.999", f, " ")
      for (i = 1; i <= 3; i++) {
        rank = int(f[i] * (total - 1) + 0.5) + 1; seen = 0; value[i] = top
        for (n = 0; n <= top; n++) { seen += count[n]; if (seen >= rank) { value[i] = n; break } }
      }
      printf "%d %d %d %d\n", value[1], value[2], value[3], (max > top ? max : top)
    }' "$1"
}

run_timer() { # period_ms round
  line=$(OSTREL_BENCH_PERIODS=$periods $pin_timer "$build/bin/bench_platform_timer" \
    --benchmark_filter="BM_TimerWakeUpLateness/$1/" --benchmark_format=console 2>/dev/null |
    grep '^timer' || true)
  echo "  round $2: $line"
  echo "$line" | sed -n 's/.* p99 \([0-9.]*\) us, .*/\1/p' >>"$tmp/timer-$1"
}

run_cyclictest() { # period_ms round
  hist="$tmp/hist-$1-$2"
  cyclictest -q -t 1 $pin_cyclictest -p "$priority" -i $(($1 * 1000)) -l "$periods" -h 20000 \
    --histfile="$hist" >"$tmp/out-$1-$2" 2>&1 || true
  set -- "$1" "$2" $(cyclictest_percentiles "$hist")
  echo "  round $2: cyclictest $1 ms, $periods loops (SCHED_FIFO $priority): lateness" \
    "p50 $3 us, p99 $4 us, p99.9 $5 us, max $6 us"
  echo "$4" >>"$tmp/cyclictest-$1"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(uptime)"
round=1
while [ "$round" -le "$rounds" ]; do
  for period_ms in 1 4; do
    if [ $((round % 2)) -eq 1 ]; then
      run_timer "$period_ms" "$round"
      run_cyclictest "$period_ms" "$round"
    else
      run_cyclictest "$period_ms" "$round"
      run_timer "$period_ms" "$round"
    fi
  done
  echo "  load after round $round: $(uptime | sed 's/.*load/load/')"
  round=$((round + 1))
done
echo "load after: $(uptime)"

for period_ms in 1 4; do
  t=$(median "$tmp/timer-$period_ms")
  c=$(median "$tmp/cyclictest-$period_ms")
  awk -v p="$period_ms" -v t="$t" -v c="$c" -v r="$rounds" 'BEGIN {
    ratio = c > 0 ? t / c : 0
    printf "median p99 at %d ms over %d rounds: timer %.1f us, cyclictest %.1f us, ratio %.2f (%s)\n",
      p, r, t, c, ratio, ratio <= 1.2 ? "within 1.2" : "above 1.2" }'
done
