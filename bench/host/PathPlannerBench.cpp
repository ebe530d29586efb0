// The host's path planner on a large synthetic part program: thousands of short lines (0.05 to
// 0.5 units, meandering) with an arc every fifth move (radius 0.5 to 3, 30 to 180 degrees,
// tangent to the lines before and after it),
// feeds 600 to 3000 units/min and a rapid every 97 moves, on three axes (X and Y 50 units/s and
// 1000 units/s^2, Z 20 units/s and 500 units/s^2, 1000 counts per unit).
//
// For each path tolerance (exact stop, 0.01 and 0.05 units) it prints:
// - the planner's thread CPU per cycle (Next), p50 / p99 / max, and the heap allocations made
//   inside Next after the queue was filled (must be 0: the program exits 1 otherwise);
// - the largest distance of any planned point from the programmed geometry of its move (or the
//   move before, where a blend leads into it);
// - the run time against the sum of the moves at programmed feed (rapids at the axes' speed);
// - a model of the plug-in's streaming at 100 Hz (10 cycles per tick, buffer level held below
//   100): ticks in which the board ran dry while the program was not done. The same record
//   stream is modelled three ways: as planned (a motor-stop report only at the end); as if every
//   exact-stop corner reported the motors stopped (the tick's streaming ends there); and as if
//   the next move then also waited for the confirmation, which the plug-in gives only once the
//   board has executed the last vector.
//
// OSTREL_BENCH_MOVES overrides the 6000 moves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "bench/support/TickFigures.h"
#include "host/HostPlanner.h"

using bench::allocations;
using bench::countingAllocations;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Piece {
    bool arc;
    double ax, ay, az, bx, by, bz;
    double cx, cy, r;
    double seconds;  // at programmed feed
};

struct Program {
    std::vector<KcPathMove> moves;
    std::vector<Piece> pieces;
    double seconds = 0.0;
};

uint32_t seed = 12345;
double Random() {  // 0 .. 1
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
}

Program Build(int count) {
    Program p;
    double x = 0, y = 0, z = 0, heading = 0;
    for (int i = 0; i < count; ++i) {
        KcPathMove m{};
        m.moveId = i + 1;
        m.line = i + 1;
        m.plane = 17;
        m.syncLine = -1;
        m.feed = 600 + 2400 * Random();
        Piece pc{};
        pc.ax = x, pc.ay = y, pc.az = z;
        if (i % 5 == 4) {
            const double r = 0.5 + 2.5 * Random();
            const bool cw = Random() < 0.5;
            const double side = cw ? -1.0 : 1.0;
            const double cx = x + r * std::cos(heading + side * kPi / 2);
            const double cy = y + r * std::sin(heading + side * kPi / 2);
            const double sweep = (30 + 150 * Random()) * kPi / 180;
            const double a0 = std::atan2(y - cy, x - cx);
            const double a1 = a0 - side * -sweep;
            x = cx + r * std::cos(a1), y = cy + r * std::sin(a1);
            heading += side * sweep;
            m.kind = cw ? KC_PATH_ARC_CW : KC_PATH_ARC_CCW;
            m.centre[0] = cx, m.centre[1] = cy;
            pc.arc = true, pc.cx = cx, pc.cy = cy, pc.r = r;
            pc.seconds = r * sweep / (m.feed / 60);
        } else {
            // A line after an arc leaves along the arc's tangent, as CAM output does; other
            // lines turn up to +-46 degrees from the one before.
            if (i % 5 != 0) heading += (Random() - 0.5) * 1.6;
            const double len = 0.05 + 0.45 * Random();
            x += len * std::cos(heading), y += len * std::sin(heading);
            z = 0.2 * std::sin(i * 0.01);
            m.kind = i % 97 == 0 ? KC_PATH_RAPID : KC_PATH_LINE;
            const double dx = x - pc.ax, dy = y - pc.ay, dz = z - pc.az;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            double speed = m.feed / 60;
            if (m.kind == KC_PATH_RAPID) {
                speed = 1e9;
                if (dx != 0) speed = std::min(speed, 50 / std::fabs(dx / d));
                if (dy != 0) speed = std::min(speed, 50 / std::fabs(dy / d));
                if (dz != 0) speed = std::min(speed, 20 / std::fabs(dz / d));
            }
            pc.seconds = d / speed;
        }
        m.end[0] = x, m.end[1] = y, m.end[2] = z;
        pc.bx = x, pc.by = y, pc.bz = z;
        p.seconds += pc.seconds;
        p.moves.push_back(m);
        p.pieces.push_back(pc);
    }
    return p;
}

double Distance(const Piece& p, double x, double y, double z) {
    if (p.arc) return std::fabs(std::hypot(x - p.cx, y - p.cy) - p.r);
    const double dx = p.bx - p.ax, dy = p.by - p.ay, dz = p.bz - p.az;
    const double l2 = dx * dx + dy * dy + dz * dz;
    double t = l2 > 0 ? ((x - p.ax) * dx + (y - p.ay) * dy + (z - p.az) * dz) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::sqrt(std::pow(x - p.ax - t * dx, 2) + std::pow(y - p.ay - t * dy, 2) +
                     std::pow(z - p.az - t * dz, 2));
}

// A cycle as the plug-in's streaming sees it.
struct Cycle {
    bool vector;  // makes a motion vector
    bool corner;  // the first cycle of a move started from rest (an exact-stop corner)
};

// Ticks of 10 cycles; the board executes one vector per cycle; the plug-in adds vectors while
// the level is below 100 and stops at a cycle without one. Returns ticks in which the board ran
// dry before the end.
int StreamModel(const std::vector<Cycle>& cycles, bool cornerStops, bool cornerWaits, int* ticks) {
    size_t next = 0;
    int level = 0, dry = 0, t = 0;
    bool waiting = false;
    bool pendingStop = false;
    while (next < cycles.size() || level > 0) {
        ++t;
        if (waiting && level == 0) waiting = false;  // SetStill arrives once the board drained
        int added = 0;
        while (!waiting && next < cycles.size() && level + added < 100) {
            const Cycle& c = cycles[next];
            if (cornerStops && c.corner && !pendingStop) {
                pendingStop = true;  // the motor-stop cycle: no vector, the tick ends
                if (cornerWaits) waiting = true;
                break;
            }
            pendingStop = false;
            ++next;
            if (!c.vector) break;
            ++added;
        }
        level += added;
        const int run = std::min(level, 10);
        if (run < 10 && next < cycles.size()) ++dry;
        level -= run;
    }
    *ticks = t;
    return dry;
}

}  // namespace

int main() {
    const char* text = std::getenv("OSTREL_BENCH_MOVES");
    const int count = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 6000;
    const Program program = Build(count);
    std::printf("path planner: %d moves (%d arcs), %.1f s at programmed feed\n", count, count / 5,
                program.seconds);
    std::printf("%-10s %9s %9s %9s %7s %12s %9s %7s %7s %7s %7s\n", "tolerance", "p50 us", "p99 us",
                "max us", "allocs", "deviation", "run/feed", "ticks", "dry", "dry+stp", "dry+wait");
    int failures = 0;
    for (double tolerance : {0.0, 0.01, 0.05}) {
        korvo::HostPlanner planner;
        korvo::PlannerMachine machine;
        const double vel[3] = {50, 50, 20}, acc[3] = {1000, 1000, 500};
        for (int a = 0; a < 3; ++a) {
            machine.axisMotors[a][0] = a;
            machine.countsPerUnit[a] = 1000;
            machine.velocity[a] = vel[a];
            machine.accel[a] = acc[a];
        }
        planner.SetMachine(machine);
        planner.SetTolerance(tolerance);
        for (const KcPathMove& m : program.moves) {
            if (planner.QueuePath(m) != KO_OK) {
                std::printf("move %d refused\n", m.moveId);
                return 1;
            }
        }
        std::vector<int64_t> samples;
        std::vector<Cycle> cycles;
        samples.reserve(static_cast<size_t>(program.seconds * 3000) + 100000);
        cycles.reserve(samples.capacity());
        double deviation = 0.0, px = 0, py = 0;
        int lastId = 0;
        const uint64_t before = allocations.load();
        KoPlannerRecord r;
        int64_t now = 0;
        for (;;) {
            countingAllocations = true;
            const int64_t t0 = bench::ThreadCpuNs();
            planner.Next(&r, now += 1000000);
            const int64_t t1 = bench::ThreadCpuNs();
            countingAllocations = false;
            samples.push_back(t1 - t0);
            if (r.motionType == KO_MOTION_MOTOR_STOP) {
                for (int m = 0; m < 3; ++m)
                    if (r.motors[m].stopReport) planner.ConfirmStill(m);
            }
            const bool valid = r.motors[0].valid != 0;
            Cycle c{valid && r.motionType == KO_MOTION_NORMAL, false};
            if (valid) {
                const double x = r.motors[0].position / 1000, y = r.motors[1].position / 1000,
                             z = r.motors[2].position / 1000;
                const size_t i = static_cast<size_t>(r.moveId - 1);
                double best = Distance(program.pieces[i], x, y, z);
                if (i > 0) best = std::min(best, Distance(program.pieces[i - 1], x, y, z));
                deviation = std::max(deviation, best);
                // A new move whose previous cycle hardly moved: it started from rest.
                const double step = std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
                c.corner = r.moveId != lastId && lastId != 0 && step < 0.001;
                px = x, py = y;
                lastId = r.moveId;
            }
            cycles.push_back(c);
            KcPlannerProgress progress;
            planner.Progress(progress);
            if (progress.state == 0) break;
        }
        const uint64_t allocs = allocations.load() - before;
        const bench::Figures f = bench::Summarise(samples);
        const int64_t worst = *std::max_element(samples.begin(), samples.end());
        const auto over =
            std::count_if(samples.begin(), samples.end(), [](int64_t s) { return s > 50000; });
        std::sort(samples.begin(), samples.end());
        const int64_t p999 = samples[samples.size() * 999 / 1000];
        int ticks = 0, t2 = 0, t3 = 0;
        const auto corners =
            std::count_if(cycles.begin(), cycles.end(), [](const Cycle& c) { return c.corner; });
        const int dry = StreamModel(cycles, false, false, &ticks);
        const int dryStops = StreamModel(cycles, true, false, &t2);
        const int dryWaits = StreamModel(cycles, true, true, &t3);
        std::printf("%-10.3f %9.2f %9.2f %9.2f %7llu %12.2e %9.3f %7d %7d %7d %7d\n", tolerance,
                    f.p50, f.p99, worst / 1000.0, static_cast<unsigned long long>(allocs),
                    deviation, samples.size() / 1000.0 / program.seconds, ticks, dry, dryStops,
                    dryWaits);
        std::printf("%-10s p99.9 %.2f us; cycles over 50 us: %ld of %zu; corners from rest: %ld\n",
                    "", p999 / 1000.0, static_cast<long>(over), samples.size(),
                    static_cast<long>(corners));
        std::printf(
            "%-10s run %.1f s; streamed at 100 Hz: %.1f s as planned, %.1f s with corner "
            "stop reports, %.1f s with the wait for confirmation\n",
            "", samples.size() / 1000.0, ticks / 100.0, t2 / 100.0, t3 / 100.0);
        if (allocs != 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
