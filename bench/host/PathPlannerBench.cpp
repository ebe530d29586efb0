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
// A part program instead of the synthetic one: its file as the first argument or in
// OSTREL_BENCH_PROGRAM (read by the host's G-code reader for an X Y Z machine; its G64 P is left
// to the tolerance sweep). The deviation is then measured against the program's own geometry
// (gcode::ProgramGeometry: lines, and arcs against their circle).
//
// Then, in one more run at the program's tolerance (G64 P, else 0.01), the plug-in's real
// streaming step (MotionStreamer::StreamMotion at 100 Hz, its planner cycles drawn from this
// planner, a board executing ten vectors a tick): the planner's CPU per cycle and the streaming
// step's own CPU per tick (its planner cycles taken out) side by side, and the board's underruns.
//
// OSTREL_BENCH_MOVES overrides the 6000 moves of the synthetic program.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "bench/support/QuietMotionTarget.h"
#include "bench/support/TickFigures.h"
#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramGeometry.h"
#include "host/planner/HostPlanner.h"
#include "runtime/MotionStreamer.h"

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

constexpr double kVelocity[3] = {50, 50, 20}, kAccel[3] = {1000, 1000, 500};

korvo::PlannerMachine Machine() {
    korvo::PlannerMachine machine;
    for (int a = 0; a < 3; ++a) {
        machine.axisMotors[a][0] = a;
        machine.countsPerUnit[a] = 1000;
        machine.velocity[a] = kVelocity[a];
        machine.accel[a] = kAccel[a];
    }
    return machine;
}

// The moves as the reader hands them on (for the geometry).
gcode::Program AsProgram(const std::vector<KcPathMove>& moves) {
    gcode::Program p;
    for (const KcPathMove& m : moves) {
        gcode::Step s;
        s.move = m;
        p.steps.push_back(s);
    }
    return p;
}

// The plug-in's streaming step at 100 Hz drawing its cycles from the planner; the board executes
// ten vectors a tick from its buffer.
class PlannerTarget final : public bench::QuietMotionTarget {
public:
    explicit PlannerTarget(korvo::HostPlanner& p) : planner(p) {}
    int CyclePlanner(KoPlannerRecord& record) override {
        const int64_t t0 = bench::ThreadCpuNs();
        planner.Next(&record, now += 1000000);
        const int64_t t1 = bench::ThreadCpuNs();
        plannerNs += t1 - t0;
        if (cycleNs.size() < cycleNs.capacity()) cycleNs.push_back(t1 - t0);
        if (record.motionType == KO_MOTION_MOTOR_STOP) {
            for (int m = 0; m < 3; ++m)
                if (record.motors[m].stopReport) planner.ConfirmStill(m);
        }
        return 0;
    }
    double PoundVariable(int) override { return 0.0; }
    void SetMotorStill(int) override {}
    void HostLog(const char*, int) override {}
    void Trace(const char*) override {}
    bool Send(const uint8_t*, size_t) override { return true; }

    korvo::HostPlanner& planner;
    int64_t now = 0;
    int64_t plannerNs = 0;
    std::vector<int64_t> cycleNs;
};

void StreamSideBySide(const std::vector<KcPathMove>& moves, double tolerance) {
    static korvo::HostPlanner planner;
    planner.SetMachine(Machine());
    planner.SetTolerance(tolerance);
    for (const KcPathMove& m : moves) planner.QueuePath(m);
    static PlannerTarget target(planner);
    target.cycleNs.reserve(4000000);
    static MotionStreamer streamer;
    static uint8_t packet[1200] = {};
    std::atomic<uint32_t> controlWordRequests{0};
    StreamFields fields;
    fields.connected = true;
    fields.reportReceived = true;
    fields.loopIntervalMs = 10;
    fields.maxBufferLevel = 100;
    fields.armed = true;
    fields.packet = packet;
    fields.controlWordRequests = &controlWordRequests;
    fields.report.header = {ostrel::PacketMagic, ostrel::STATUS_REPORT};
    fields.report.armed = 1;
    fields.report.bufferCapacity = 2048;
    std::vector<int64_t> tickNs, tickTotalNs;
    int32_t level = 0;
    int underruns = 0, ticks = 0;
    for (;;) {
        level = std::max(0, level - 10);
        fields.report.vectorLevel = static_cast<uint32_t>(level);
        fields.report.bufferFill = static_cast<uint32_t>(level) * 9u;
        fields.movingMotors = level > 0 ? 0x7 : 0;
        const uint32_t before = streamer.VectorCounter();
        const int64_t plannerBefore = target.plannerNs;
        const int64_t t0 = bench::ThreadCpuNs();
        streamer.StreamMotion(fields, target);
        const int64_t t1 = bench::ThreadCpuNs();
        tickTotalNs.push_back(t1 - t0);
        tickNs.push_back(t1 - t0 - (target.plannerNs - plannerBefore));
        level += static_cast<int32_t>(streamer.VectorCounter() - before);
        ++ticks;
        KcPlannerProgress progress;
        planner.Progress(progress);
        if (progress.state == 0 && level <= 10) break;
        if (level < 10 && ticks > 1) ++underruns;
        if (ticks > 10000000) break;
    }
    const bench::Figures pc = bench::Summarise(target.cycleNs);
    const bench::Figures st = bench::Summarise(tickNs);
    const bench::Figures tt = bench::Summarise(tickTotalNs);
    std::printf(
        "\nstreamed by the plug-in's step at 100 Hz, tolerance %.3f, %d ticks, %zu planner "
        "cycles:\n"
        "  planner Next per cycle          p50 %7.2f us  p99 %7.2f us  max %8.2f us\n"
        "  StreamMotion per tick, own      p50 %7.2f us  p99 %7.2f us  max %8.2f us\n"
        "  StreamMotion per tick, with its planner cycles  p50 %7.2f us  p99 %7.2f us  max "
        "%8.2f us\n"
        "  ticks in which the board ran dry before the end: %d\n",
        tolerance, ticks, target.cycleNs.size(), pc.p50, pc.p99,
        *std::max_element(target.cycleNs.begin(), target.cycleNs.end()) / 1000.0, st.p50, st.p99,
        *std::max_element(tickNs.begin(), tickNs.end()) / 1000.0, tt.p50, tt.p99,
        *std::max_element(tickTotalNs.begin(), tickTotalNs.end()) / 1000.0, underruns);
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : std::getenv("OSTREL_BENCH_PROGRAM");
    std::vector<KcPathMove> moves;
    gcode::Program program;
    double programTolerance = 0.01;
    std::string title;
    if (file != nullptr && *file != '\0') {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        gcode::Machine machine;
        if (!in || !gcode::Interpret(text.str(), machine, &program, &error)) {
            std::fprintf(stderr, "%s: %s\n", file, in ? error.c_str() : "cannot be read");
            return 2;
        }
        for (const gcode::Step& s : program.steps) {
            if (s.isMove && s.move.kind != KC_PATH_PAUSE) moves.push_back(s.move);
            if (!s.isMove && s.action.kind == gcode::ActionKind::Tolerance) {
                programTolerance = s.action.tolerance;
            }
        }
        title = file;
    } else {
        const char* text = std::getenv("OSTREL_BENCH_MOVES");
        const int count = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 6000;
        moves = Build(count).moves;
        program = AsProgram(moves);
        title = "synthetic program";
    }
    const double start[gcode::kAxes] = {};
    const gcode::ProgramGeometry geometry(program, start);
    double velocity[gcode::kAxes] = {};
    std::copy(kVelocity, kVelocity + 3, velocity);
    const double seconds = geometry.Seconds(velocity);
    std::printf("path planner: %s, %zu moves (%zu pieces), %.1f s at programmed feed\n",
                title.c_str(), moves.size(), geometry.Pieces().size(), seconds);
    std::printf("%-10s %9s %9s %9s %7s %12s %9s %7s %7s %7s %7s\n", "tolerance", "p50 us", "p99 us",
                "max us", "allocs", "deviation", "run/feed", "ticks", "dry", "dry+stp", "dry+wait");
    int failures = 0;
    for (double tolerance : {0.0, 0.01, 0.05}) {
        korvo::HostPlanner planner;
        planner.SetMachine(Machine());
        planner.SetTolerance(tolerance);
        for (const KcPathMove& m : moves) {
            if (planner.QueuePath(m) != KO_OK) {
                std::printf("move %d (line %d) refused\n", m.moveId, m.line);
                return 1;
            }
        }
        std::vector<int64_t> samples;
        std::vector<Cycle> cycles;
        samples.reserve(static_cast<size_t>(seconds * 3000) + 100000);
        cycles.reserve(samples.capacity());
        double deviation = 0.0, px = 0, py = 0;
        int deviationLine = 0;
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
                const double q[gcode::kAxes] = {r.motors[0].position / 1000,
                                                r.motors[1].position / 1000,
                                                r.motors[2].position / 1000};
                const int piece = geometry.PieceOfMove(r.moveId);
                if (piece >= 0 && r.motionType == KO_MOTION_NORMAL) {
                    double best = geometry.Distance(static_cast<size_t>(piece), q);
                    if (piece > 0) {
                        best = std::min(best, geometry.Distance(static_cast<size_t>(piece - 1), q));
                    }
                    if (best > deviation) {
                        deviation = best;
                        deviationLine = geometry.Pieces()[static_cast<size_t>(piece)].line;
                    }
                }
                // A new move whose previous cycle hardly moved: it started from rest.
                const double step = std::hypot(q[0] - px, q[1] - py);
                c.corner = r.moveId != lastId && lastId != 0 && step < 0.001;
                px = q[0], py = q[1];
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
                    deviation, samples.size() / 1000.0 / seconds, ticks, dry, dryStops, dryWaits);
        std::printf(
            "%-10s p99.9 %.2f us; cycles over 50 us: %ld of %zu; corners from rest: %ld; largest "
            "deviation at line %d\n",
            "", p999 / 1000.0, static_cast<long>(over), samples.size(), static_cast<long>(corners),
            deviationLine);
        std::printf(
            "%-10s run %.1f s; streamed at 100 Hz: %.1f s as planned, %.1f s with corner "
            "stop reports, %.1f s with the wait for confirmation\n",
            "", samples.size() / 1000.0, ticks / 100.0, t2 / 100.0, t3 / 100.0);
        if (allocs != 0) ++failures;
    }
    StreamSideBySide(moves, programTolerance);
    return failures == 0 ? 0 : 1;
}
