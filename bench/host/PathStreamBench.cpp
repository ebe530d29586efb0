// A part program streamed end to end: one live instance, one simulated board on loopback
// (127.52.4.0/24 at PollFrequency 100 Hz), and a program of short exact-stop moves (5 to 30
// counts on X, Y and Z, each shorter than or about one 10 ms tick) queued as path moves
// (kcPlannerQueuePath). The same program is planned again here with the planner's own code, and
// every cycle that makes a vector (an ordinary cycle with positions, or one whose positions
// changed) gives the vector the board must reconstruct, bit for bit.
//
// What it shows: exact-stop corners inside a program are no motor-stop report, so the plug-in's
// streaming does not end its tick at every corner, and moves shorter than a tick do not starve
// the board (compare the raw moves of bench_runtime_stream_e2e with OSTREL_BENCH_SHORT_MOVES=1,
// each ending in a motor-stop cycle: 310 underruns in 500 moves at 100 Hz). Printed: vectors
// compared, mismatches, underruns, motor-stop reports, run time against the planner's cycles.
// Exits 1 on a mismatch or when the stream does not finish. OSTREL_BENCH_MOVES: 500 moves.
//
// A part program instead: its file as the first argument or in OSTREL_BENCH_PROGRAM (read by
// the host's G-code reader for an X Y Z machine; dwells and pauses left out, the planner's
// tolerance the program's G64 P). Printed besides: the run time against the moves at programmed
// feed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ArmedInstance.h"
#include "config/ConfigurationRecord.h"
#include "host/KorvoCoreControl.h"
#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramGeometry.h"
#include "host/planner/HostPlanner.h"
#include "link/ArmDrives.h"
#include "link/Packets.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "sim/Simulator.h"

namespace {

std::vector<KcPathMove> Program(int count) {
    std::vector<KcPathMove> moves;
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    double at[3] = {};
    for (int i = 0; i < count; ++i) {
        KcPathMove m{};
        m.kind = KC_PATH_LINE;
        m.line = i + 1;
        m.moveId = i + 1;
        m.plane = 17;
        m.syncLine = -1;
        m.feed = 600;
        const int axis = static_cast<int>(next() % 3);
        const double step = (5.0 + next() % 26) / 1000.0 * (next() % 2 ? 1 : -1);
        at[axis] += step;
        for (int a = 0; a < 3; ++a) m.end[a] = at[a];
        moves.push_back(m);
    }
    return moves;
}

struct Expected {
    std::vector<ostrel::MotionVector> vectors;
    int cycles = 0;
    int stopReports = 0;
};

// The host's default machine: X, Y, Z on motors 0..2, 1000 counts per unit, 50 units/s,
// 500 units/s^2.
Expected Plan(const std::vector<KcPathMove>& moves, double tolerance) {
    korvo::HostPlanner planner;
    korvo::PlannerMachine machine;
    for (int a = 0; a < 3; ++a) {
        machine.axisMotors[a][0] = a;
        machine.countsPerUnit[a] = 1000;
        machine.velocity[a] = 50;
        machine.accel[a] = 500;
    }
    planner.SetMachine(machine);
    planner.SetTolerance(tolerance);
    for (const KcPathMove& m : moves) planner.QueuePath(m);
    Expected e;
    ostrel::MotionVector current{};
    int32_t last[8] = {};
    KoPlannerRecord r{};
    int64_t now = 0;
    for (;;) {
        planner.Next(&r, now += 1000000);
        ++e.cycles;
        bool changed = false;
        for (int m = 0; m < 8; ++m) {
            const KoPlannerMotor& p = r.motors[m];
            if (p.valid == 0 || p.skip < 0) continue;
            const int32_t v = static_cast<int32_t>((p.offset + p.position) * 8.0);
            if (v != last[m] || r.motionType == KO_MOTION_NORMAL) changed = true;
            last[m] = v;
            current.position[m] = v;
        }
        if (r.motionType == KO_MOTION_MOTOR_STOP) {
            ++e.stopReports;
            for (int m = 0; m < 8; ++m)
                if (r.motors[m].stopReport) planner.ConfirmStill(m);
        }
        if (changed) {
            current.number = static_cast<uint32_t>(e.vectors.size());
            e.vectors.push_back(current);
        }
        KcPlannerProgress p;
        planner.Progress(p);
        if (p.state == 0) break;
    }
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : std::getenv("OSTREL_BENCH_PROGRAM");
    std::vector<KcPathMove> moves;
    double tolerance = 0.0, feedSeconds = 0.0;
    if (file != nullptr && *file != '\0') {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        gcode::Program program;
        std::string error;
        if (!in || !gcode::Interpret(text.str(), gcode::Machine{}, &program, &error)) {
            std::fprintf(stderr, "%s: %s\n", file, in ? error.c_str() : "cannot be read");
            return 2;
        }
        for (const gcode::Step& s : program.steps) {
            if (s.isMove && s.move.kind != KC_PATH_PAUSE && s.move.kind != KC_PATH_DWELL) {
                moves.push_back(s.move);
            }
            if (!s.isMove && s.action.kind == gcode::ActionKind::Tolerance) {
                tolerance = s.action.tolerance;
            }
        }
        const double start[gcode::kAxes] = {};
        const double velocity[gcode::kAxes] = {50, 50, 50};
        feedSeconds = gcode::ProgramGeometry(program, start).Seconds(velocity);
        std::printf("%s: %zu moves, %.1f s at programmed feed, tolerance %.3f\n", file,
                    moves.size(), feedSeconds, tolerance);
    }
    if (!platform::SetWorkingDirectory(OSTREL_BENCH_BIN_DIR)) return 2;
    DebugConsole::SetEnabled(false);
    const char* text = std::getenv("OSTREL_BENCH_MOVES");
    const int count = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 500;
    if (moves.empty()) moves = Program(count);
    const Expected expected = Plan(moves, tolerance);

    setenv("OSTREL_ADAPTERS", "127.52.4.1/24", 1);
    kcReset();
    kcSetEnableEcho(0);
    kcEventSetCapacity(1024);
    if (core_start() != KO_OK) return 2;
    sim::SimulatorOptions options;
    platform::ParseIPv4("127.52.4.0", &options.subnet);
    options.boardCount = 1;
    options.firstHost = 2;
    options.firstSerial = 0x1000;
    auto simulator = std::make_unique<sim::Simulator>();
    std::string error;
    if (!simulator->Start(options, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 2;
    }
    auto instance = std::make_unique<ControllerInstance>(0, 0);
    ControllerInstance& ci = *instance;
    ci.config->serialNumber = 0;
    ci.config->pollFrequency = 100;
    const bool ok = bench::StartConnectedAndArmed(ci);
    if (!ok) {
        std::printf("the instance did not connect and arm\n");
        ci.Stop();
        return 1;
    }
    sim::SimBoard& board = simulator->Board(0);
    board.ClearRecord();
    const uint64_t underrunsBefore = board.Snapshot().underruns;
    const uint64_t stillBefore = kcEventCount("koMotionSetStill");
    const auto start = std::chrono::steady_clock::now();
    kcPlannerSetTolerance(0, tolerance);
    for (const KcPathMove& m : moves) kcPlannerQueuePath(0, &m);
    const bool finished = bench::WaitUntil(
        [&] {
            KcPlannerProgress p;
            kcPlannerGetProgress(0, &p);
            return p.state == 0 && board.Vectors().size() >= expected.vectors.size() &&
                   board.Snapshot().report.vectorLevel == 0;
        },
        expected.cycles * 3 + 20000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The plug-in confirms each reported motor once the board has executed its last vector.
    bench::WaitUntil([&] { return kcEventCount("koMotionSetStill") - stillBefore >= 3; }, 2000);
    const std::vector<sim::RecordedVector> got = board.Vectors();
    size_t mismatches = 0;
    const size_t compared = std::min(got.size(), expected.vectors.size());
    for (size_t i = 0; i < compared; ++i) {
        const ostrel::MotionVector& a = got[i].vector;
        const ostrel::MotionVector& b = expected.vectors[i];
        bool same = a.number == got.front().vector.number + b.number;
        for (int m = 0; m < 8; ++m) same = same && a.position[m] == b.position[m];
        mismatches += same ? 0 : 1;
    }
    mismatches += got.size() > expected.vectors.size() ? got.size() - expected.vectors.size()
                                                       : expected.vectors.size() - got.size();
    std::printf(
        "100 Hz: %zu path moves, %d planner cycles (%.2f s), %zu vectors, %s in "
        "%.2f s\n"
        "        vectors compared %zu, mismatches %zu, underruns %llu, motor-stop reports "
        "%d, koMotionSetStill calls %llu\n",
        moves.size(), expected.cycles, expected.cycles / 1000.0, expected.vectors.size(),
        finished ? "finished" : "NOT FINISHED", seconds, compared, mismatches,
        static_cast<unsigned long long>(board.Snapshot().underruns - underrunsBefore),
        expected.stopReports,
        static_cast<unsigned long long>(kcEventCount("koMotionSetStill") - stillBefore));
    if (feedSeconds > 0.0) {
        std::printf("        run %.2f s against %.2f s at programmed feed (%.3f)\n", seconds,
                    feedSeconds, seconds / feedSeconds);
    }
    ci.Stop();
    instance.reset();
    simulator.reset();
    kcReset();
    unsetenv("OSTREL_ADAPTERS");
    return finished && mismatches == 0 ? 0 : 1;
}
