#!/usr/bin/env python3
"""The soak: six instances and six simulated boards running part programs for a long time.

korvo-host drives six plug-in instances against six boards of its embedded simulator (one
loopback subnet), each instance running the example part programs in a loop at the profile's
poll frequency (250 Hz), every board losing 1 % of its status reports, board 0 rebooting every
REBOOT seconds, and (under a display) the diagnostics window open on instance 0. This script is
the operator: it feeds korvo-host's script language through its standard input, starts the next
program whenever one ends, re-enables an instance that a fault disabled once its board is back,
and every SAMPLE seconds writes one line of figures: the host process's resident memory, open
file descriptors and threads, and per board the ticks' lateness at the board (p99, max),
underruns and faults.

It passes when the process never crashed or hung (every query answered within 20 s, the
shutdown within 60 s), resident memory and descriptors stayed flat after the first minute (the
slope is printed), every reboot was reported by its instance and recovered from (re-enabled,
programs running again), and every program run ended done, or stopped with a reason.

    bench/soak/soak.py --minutes 60 [--build build/release] [--subnet 127.80.0] [--out DIR]
                       [--reboot-every 600] [--loss 0.01] [--sample 10] [--no-window]
                       [--settle 60] [--poll 250]

Exit status 0 on a pass, 1 on a failure (the reasons printed), 2 when it could not start.
"""

import argparse
import csv
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS = ["examples/demo-part.nc", "examples/engrave.nc", "examples/thread-tap.nc"]
# The spindle's top speed (the host's range, 10 V) each program is written for: the thread and
# the taps need the board to measure the commanded speed (100 RPM per volt on the example mill),
# the others run the spindle fast. The operator sets it before each run, as a range change.
SPINDLE_MAX = {"examples/thread-tap.nc": 1000}
STUCK_SECONDS = 180.0
INSTANCES = 6
ENDED = {"done", "stopped", "refused", "failed"}


def profile_text(base, serial, poll):
    """The example mill's profile for one instance: its board's serial and the poll rate."""
    out = []
    for line in base.splitlines():
        if line.startswith("SerialNumber="):
            line = "SerialNumber=%X" % serial
        elif line.startswith("PollFrequency="):
            line = "PollFrequency=%d" % poll
        out.append(line)
    return "\n".join(out) + "\n"


class Host:
    """korvo-host with its script on a pipe; lines it prints come through a queue."""

    def __init__(self, argv, env, cwd):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env, cwd=cwd, text=True,
                                     bufsize=1)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.log.append(line)
            if len(self.log) > 20000:
                del self.log[:10000]
            self.lines.put(line)
        self.lines.put(None)

    def send(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass  # the host program has ended: the next query finds no answer

    def query(self, quantity, timeout=20.0):
        """`print QUANTITY`, answered by the line "QUANTITY = value"; None when no answer."""
        self.send("print " + quantity)
        deadline = time.monotonic() + timeout
        prefix = quantity + " = "
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                return None
            if line.startswith(prefix):
                value = line[len(prefix):]
                if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
                    value = value[1:-1]
                return value
        return None

    def number(self, quantity):
        value = self.query(quantity)
        try:
            return float(value)
        except (TypeError, ValueError):
            return None


def process_figures(pid):
    """Resident memory (kB), open descriptors and threads of a process, or None when gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            status = f.read()
        rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
        threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
        fds = len(os.listdir("/proc/%d/fd" % pid))
        return rss, fds, threads
    except (OSError, AttributeError):
        return None


def slope_per_minute(points):
    """Least-squares slope of (seconds, value) points, per minute."""
    if len(points) < 2:
        return 0.0
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    if sxx == 0:
        return 0.0
    return sum((p[0] - mx) * (p[1] - my) for p in points) / sxx * 60.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--subnet", default="127.80.0")
    parser.add_argument("--out", default=None)
    parser.add_argument("--reboot-every", type=float, default=600.0)
    parser.add_argument("--loss", type=float, default=0.01)
    parser.add_argument("--sample", type=float, default=10.0)
    parser.add_argument("--poll", type=int, default=250)
    parser.add_argument("--no-window", action="store_true")
    parser.add_argument("--settle", type=float, default=60.0,
                        help="seconds after which memory and descriptors must stay flat")
    args = parser.parse_args()

    korvo = os.path.join(args.build, "bin", "korvo-host")
    if not os.access(korvo, os.X_OK):
        print("soak: %s not built" % korvo, file=sys.stderr)
        return 2
    out = args.out or os.path.join(args.build, "soak")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="ostrel-soak.")
    base = open(os.path.join(ROOT, "examples", "mill3.ini")).read()
    for n in range(INSTANCES):
        name = "mill.ini" if n == 0 else "mill.%d.ini" % n
        with open(os.path.join(work, name), "w") as f:
            f.write(profile_text(base, 0x1000 + n, args.poll))

    env = dict(os.environ)
    env["OSTREL_ADAPTERS"] = args.subnet + ".1/24"
    window = not args.no_window and bool(env.get("DISPLAY"))
    # Small records on the boards: the simulator's rings are full within seconds, so what grows
    # after the first minute is the plug-in's and the host's.
    argv = [korvo, "--sim", args.subnet + ".0", "--boards", str(INSTANCES), "--sim-record",
            "8192", "16384", "--profile", os.path.join(work, "mill.ini")]
    # OSTREL_SOAK_WRAPPER runs the host program under a tool (e.g. "heaptrack -o FILE").
    wrapper = os.environ.get("OSTREL_SOAK_WRAPPER", "").split()
    host = Host(wrapper + argv, env, ROOT)
    failures = []
    started = time.monotonic()

    def elapsed():
        return time.monotonic() - started

    # The host's side of each machine, as the example scripts set it up.
    for n in range(INSTANCES):
        for line in ("axis %d 1 motors 1 3", "axis %d 1 enable", "motor %d 3 enable",
                     "motor %d 3 scale 2000 100000 1000000", "spindle %d max 0 12000",
                     "init %d", "start %d"):
            host.send(line % n)
    for n in range(INSTANCES):
        for line in ("reg %d RTapMinTapRPM 100", "reg %d RTapMinTapTime 0.5",
                     "reg %d RTapRetractDelay 100", "reg %d RTapUseIndexPulse 0"):
            host.send(line % n)

    def connected(n):
        return host.query("error %d" % n) is not None and \
            host.number("board-armed %d" % n) is not None

    reboots = []  # [time, reported, recovered]

    def note_reboots():
        """Board 0's reboots: reported once instance 0 shows the disable or an error text,
        recovered once its board is armed again after that."""
        for r in reboots:
            if not r[1]:
                error = host.query("error 0") or ""
                if host.number("enabled 0") == 0 or error:
                    r[1] = True
            if r[1] and not r[2] and host.number("board-armed 0") == 1:
                r[2] = True

    def enable(n, timeout=30.0):
        """The operator enables instance n once its board has a session; True when armed."""
        if n == 0:
            note_reboots()  # before the enable clears the error text
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            host.send("enable %d" % n)
            time.sleep(1.0)
            if host.number("board-armed %d" % n) == 1 and host.number("enabled %d" % n) == 1:
                return True
        return False

    time.sleep(8.0)
    for n in range(INSTANCES):
        if not enable(n):
            failures.append("instance %d did not arm at the start" % n)
    for b in range(INSTANCES):
        host.send("sim-drop-reports %d %g" % (b, args.loss))
    if window:
        host.send("diag 0")

    rows = []
    runs = {"done": 0, "stopped": 0, "refused": 0, "failed": 0}
    unexplained = []
    running = [None] * INSTANCES
    progress = [None] * INSTANCES  # (line, percent, since) of each running program
    next_program = list(range(INSTANCES))
    end = args.minutes * 60.0
    next_sample = 0.0
    next_reboot = args.reboot_every
    hung = False

    while elapsed() < end and not hung:
        if host.proc.poll() is not None:
            failures.append("korvo-host ended by itself (status %s) at %.0f s"
                            % (host.proc.returncode, elapsed()))
            break
        note_reboots()
        # Programs: start the next one wherever the last has ended.
        for n in range(INSTANCES):
            state = host.query("program-state %d" % n)
            if state is None:
                hung = True
                failures.append("no answer from korvo-host at %.0f s" % elapsed())
                break
            if running[n] is not None and state in ENDED:
                runs[state] += 1
                if state != "done":
                    reason = host.query("program-error %d" % n) or ""
                    if n == 0 and "disconnected" in reason:
                        for r in reboots:
                            r[1] = True
                    if not reason:
                        unexplained.append("%s on instance %d ended %s without a reason"
                                           % (running[n], n, state))
                running[n] = None
            if running[n] is None and state != "running" and state != "paused":
                if host.number("enabled %d" % n) != 1 and not enable(n, 20.0):
                    continue
                program = PROGRAMS[next_program[n] % len(PROGRAMS)]
                next_program[n] += 1
                host.send("spindle %d max 0 %d" % (n, SPINDLE_MAX.get(program, 12000)))
                host.send("program-run %d %s nowait" % (n, program))
                running[n] = program
                progress[n] = None
            elif running[n] is not None and state == "running":
                # A run must make progress: its line or its share of moves changes.
                mark = (host.query("program-line %d" % n), host.query("program-percent %d" % n))
                if progress[n] is None or progress[n][0] != mark:
                    progress[n] = (mark, elapsed())
                elif elapsed() - progress[n][1] > STUCK_SECONDS:
                    failures.append("%s on instance %d made no progress for %.0f s (line %s)"
                                    % (running[n], n, STUCK_SECONDS, mark[0]))
                    host.send("program-stop %d" % n)
                    progress[n] = None
        # A reboot of board 0: the instance must report it (disabled, an error text) and come
        # back (re-enabled by the operator, programs running again).
        if args.reboot_every > 0 and elapsed() >= next_reboot:
            next_reboot += args.reboot_every
            host.send("sim-reboot 0 1000")
            reboots.append([elapsed(), False, False])
        note_reboots()
        # Figures.
        if elapsed() >= next_sample:
            next_sample += args.sample
            figures = process_figures(host.proc.pid)
            if figures is None:
                failures.append("korvo-host is gone at %.0f s" % elapsed())
                break
            row = {"seconds": round(elapsed(), 1), "rss_kb": figures[0], "fds": figures[1],
                   "threads": figures[2]}
            for b in range(INSTANCES):
                row["late_p99_us_%d" % b] = host.number("board-tick-late %d" % b)
                row["late_max_us_%d" % b] = host.number("board-tick-late-max %d" % b)
                row["underruns_%d" % b] = host.number("board-underruns %d" % b)
                row["faults_%d" % b] = host.number("board-faults %d" % b)
            rows.append(row)
            print("%7.0f s  rss %6d kB  fds %3d  threads %3d  late p99 %s us  underruns %s"
                  % (row["seconds"], row["rss_kb"], row["fds"], row["threads"],
                     "/".join("%.0f" % (row["late_p99_us_%d" % b] or 0)
                              for b in range(INSTANCES)),
                     "/".join("%d" % (row["underruns_%d" % b] or 0) for b in range(INSTANCES))),
                  flush=True)
        time.sleep(1.0)

    # The shutdown must end.
    shutdown_ok = True
    if host.proc.poll() is None:
        try:
            host.send("exit 0")
            host.proc.stdin.close()
        except OSError:
            pass
        try:
            host.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            shutdown_ok = False
            host.proc.kill()
            failures.append("korvo-host did not shut down within 60 s (deadlock?)")
    status = host.proc.returncode
    if shutdown_ok and status not in (0, 1):
        failures.append("korvo-host ended with status %s" % status)

    # Flat after the first minute.
    steady = [r for r in rows if r["seconds"] >= args.settle]
    rss_slope = slope_per_minute([(r["seconds"], r["rss_kb"]) for r in steady])
    fd_slope = slope_per_minute([(r["seconds"], r["fds"]) for r in steady])
    if len(steady) >= 3:
        rss_growth = steady[-1]["rss_kb"] - min(r["rss_kb"] for r in steady)
        span_min = (steady[-1]["seconds"] - steady[0]["seconds"]) / 60.0
        # Flat: no more than 2 MB over the run, or an upward trend below 0.1 % of the resident
        # size per minute (allocator noise). A trend needs a few minutes to show: shorter runs
        # check the descriptors only.
        if span_min >= 3.0 and rss_growth > 2048 and rss_slope > 0.001 * steady[0]["rss_kb"]:
            failures.append("resident memory grows %.1f kB/min after the first minute "
                            "(%d kB over %.1f min)" % (rss_slope, rss_growth, span_min))
        if max(r["fds"] for r in steady) - min(r["fds"] for r in steady) > 2:
            failures.append("open descriptors change after the first minute (%d..%d)"
                            % (min(r["fds"] for r in steady), max(r["fds"] for r in steady)))
    for i, r in enumerate(reboots):
        if not r[1]:
            failures.append("reboot %d at %.0f s was never reported" % (i + 1, r[0]))
        elif not r[2]:
            failures.append("after reboot %d at %.0f s the board was not armed again"
                            % (i + 1, r[0]))
    failures.extend(unexplained)
    if sum(runs.values()) == 0:
        failures.append("no program run ended")

    summary = {
        "minutes": round(elapsed() / 60.0, 2), "instances": INSTANCES, "poll_hz": args.poll,
        "report_loss": args.loss, "window": window, "runs": runs,
        "reboots": len(reboots), "reboots_reported": sum(1 for r in reboots if r[1]),
        "reboots_recovered": sum(1 for r in reboots if r[2]),
        "rss_kb_first": rows[0]["rss_kb"] if rows else None,
        "rss_kb_last": rows[-1]["rss_kb"] if rows else None,
        "rss_slope_kb_per_min_after_settle": round(rss_slope, 2),
        "fds_slope_per_min_after_settle": round(fd_slope, 3),
        "fds_last": rows[-1]["fds"] if rows else None,
        "threads_last": rows[-1]["threads"] if rows else None,
        "late_p99_us_max": max((r["late_p99_us_%d" % b] or 0) for r in rows
                               for b in range(INSTANCES)) if rows else None,
        "underruns": [rows[-1]["underruns_%d" % b] for b in range(INSTANCES)] if rows else None,
        "board_faults": [rows[-1]["faults_%d" % b] for b in range(INSTANCES)] if rows else None,
        "failures": failures,
    }
    if rows:
        with open(os.path.join(out, "soak.csv"), "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
            writer.writeheader()
            writer.writerows(rows)
    with open(os.path.join(out, "soak.json"), "w") as f:
        json.dump(summary, f, indent=2)
    with open(os.path.join(out, "korvo-host.log"), "w") as f:
        f.write("\n".join(host.log) + "\n")
    shutil.rmtree(work, ignore_errors=True)
    print(json.dumps(summary, indent=2))
    print("soak: %s" % ("PASS" if not failures else "FAIL"))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
