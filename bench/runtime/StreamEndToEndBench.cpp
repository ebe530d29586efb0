// Motion streaming end to end: one live instance, one simulated board on loopback
// (127.52.1.0/24 at 100 Hz, 127.52.2.0/24 at 250 Hz), and a few thousand straight moves of all
// eight motors queued in the substitute host's planner (kcPlannerQueueMove). Once the board has
// executed everything, the vectors it reconstructed from the stream are compared with what the
// planner produced: the same moves are planned again here with the planner's own code
// (HostPlanner, compiled into this program), and every cycle that changes a position gives the
// expected vector, (position + offset) x 8 truncated toward zero, numbered without gaps.
//
// Printed per run: vectors compared, mismatches, underruns, overflows, out-of-sequence reports,
// the compression the change masks achieved and the motion packets sent. Exits 1 on any
// mismatch, overflow or out-of-sequence report. OSTREL_BENCH_MOVES overrides the 2000 moves;
// OSTREL_BENCH_SHORT_MOVES=1 makes them 4 to 12 ms long instead of 10 to 24 ms.
//
// Each move ends with the planner's motor-stop cycle, which repeats the move's last positions
// and so makes no vector; the streaming of a tick ends there. A tick therefore takes at most one
// move's vectors, and moves shorter than the tick (at 100 Hz, 10 ms) let the board's buffer run
// dry: with short moves the 100 Hz run counts underruns by design. The last vector of the
// stream ends in one underrun as well (the servo still moves toward it when the buffer empties).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ArmedInstance.h"
#include "config/ConfigurationRecord.h"
#include "host/KorvoCoreControl.h"
#include "host/planner/HostPlanner.h"
#include "link/ArmDrives.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "sim/Simulator.h"

namespace {

constexpr int kMotors = 8;

int Moves() {
    const char* text = std::getenv("OSTREL_BENCH_MOVES");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 2000;
}

struct Move {
    double target[KO_MAX_MOTORS] = {};
    int durationMs = 0;
    int moveId = 0;
};

// Deterministic moves: each motor steps by up to +-60 counts (fractions included, now and then
// not at all) over 10 to 24 ms (4 to 12 ms with `shortMoves`), well inside the simulated drives'
// limits.
std::vector<Move> MakeMoves(int count, bool shortMoves) {
    std::vector<Move> moves;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    double at[KO_MAX_MOTORS] = {};
    for (int i = 0; i < count; ++i) {
        Move move;
        for (int m = 0; m < kMotors; ++m) {
            const uint32_t r = next();
            if (r % 7 != 0) at[m] += (static_cast<double>(r % 12001) - 6000.0) / 100.0;
            move.target[m] = at[m];
        }
        move.durationMs =
            shortMoves ? 4 + static_cast<int>(next() % 9) : 10 + static_cast<int>(next() % 15);
        move.moveId = i + 1;
        moves.push_back(move);
    }
    return moves;
}

int32_t EighthCounts(const KoPlannerMotor& entry) {
    return static_cast<int32_t>((static_cast<double>(entry.offset) + entry.position) * 8.0);
}

// The vectors the moves must give: the planner's cycles, each cycle whose positions differ from
// the last vector's (or an ordinary cycle with positions) numbered in order.
std::vector<ostrel::MotionVector> Expected(const std::vector<Move>& moves) {
    korvo::HostPlanner planner;
    for (const Move& move : moves)
        planner.QueueMove(0xFF, move.target, move.durationMs, move.moveId, -1);
    std::vector<ostrel::MotionVector> out;
    ostrel::MotionVector current{};
    int32_t last[kMotors] = {};
    uint32_t number = 0;
    KoPlannerRecord record{};
    while (planner.PendingCycles() > 0) {
        planner.Next(&record);
        bool changed = false;
        for (int m = 0; m < kMotors; ++m) {
            const KoPlannerMotor& e = record.motors[m];
            if (e.valid == 0 || e.skip < 0) continue;
            const int32_t value = EighthCounts(e);
            if (value != last[m] || record.motionType == KO_MOTION_NORMAL) changed = true;
            last[m] = value;
            current.position[m] = value;
        }
        if (changed) {
            current.number = number++;
            out.push_back(current);
        }
    }
    return out;
}

size_t CountContaining(const std::vector<std::string>& lines, const char* what) {
    size_t n = 0;
    for (const auto& line : lines) n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
}

// One run at `frequency` Hz on 127.52.`network`.0/24; false on a mismatch, an overflow or an
// out-of-sequence report (or when the run could not finish).
bool Run(int frequency, int network, const std::vector<Move>& moves,
         const std::vector<ostrel::MotionVector>& expected) {
    const std::string prefix = "127.52." + std::to_string(network) + ".";
    setenv("OSTREL_ADAPTERS", (prefix + "1/24").c_str(), 1);
    kcReset();
    kcSetEnableEcho(0);
    kcEventSetCapacity(1024);  // the host's call record is not what is compared here
    if (core_start() != KO_OK) return false;

    sim::SimulatorOptions options;
    platform::ParseIPv4((prefix + "0").c_str(), &options.subnet);
    options.boardCount = 1;
    options.firstHost = 2;
    options.firstSerial = 0x1000;
    auto simulator = std::make_unique<sim::Simulator>();
    std::string error;
    if (!simulator->Start(options, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return false;
    }
    auto instance = std::make_unique<ControllerInstance>(0, 0);
    ControllerInstance& ci = *instance;
    DebugConsole::SetEnabled(false);
    ci.config->serialNumber = 0;
    ci.config->pollFrequency = frequency;
    const bool ok = bench::StartConnectedAndArmed(ci);
    if (!ok) {
        std::printf("%3d Hz: the instance did not connect and arm; nothing compared\n", frequency);
        ci.Stop();
        return false;
    }

    sim::SimBoard& board = simulator->Board(0);
    board.ClearRecord();
    const uint64_t packetsBefore = ci.motionStreamer.MotionPacketsSent();
    const uint64_t underrunsBefore = board.Snapshot().underruns;
    const auto start = std::chrono::steady_clock::now();
    for (const Move& move : moves) {
        kcPlannerQueueMove(0, 0xFF, move.target, move.durationMs, move.moveId, -1);
    }
    uint32_t highestLevel = 0;
    const bool finished = bench::WaitUntil(
        [&] {
            const sim::BoardSnapshot s = board.Snapshot();
            highestLevel = std::max(highestLevel, s.report.vectorLevel);
            return board.Vectors().size() >= expected.size() && s.report.vectorLevel == 0;
        },
        static_cast<int>(expected.size()) * 2 + 20000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::vector<sim::RecordedVector> got = board.Vectors();
    const sim::BoardSnapshot snapshot = board.Snapshot();
    const std::vector<std::string> violations = board.Violations();
    size_t mismatches = 0, discarded = 0;
    const size_t compared = std::min(got.size(), expected.size());
    for (size_t i = 0; i < compared; ++i) {
        const ostrel::MotionVector& a = got[i].vector;
        const ostrel::MotionVector& b = expected[i];
        bool same = a.number == got.front().vector.number + b.number;
        for (int m = 0; m < kMotors; ++m) same = same && a.position[m] == b.position[m];
        if (!same) {
            if (mismatches < 5) {
                std::printf("  vector %zu: board #%u [%d %d %d ...], planner #%u [%d %d %d ...]\n",
                            i, a.number, a.position[0], a.position[1], a.position[2], b.number,
                            b.position[0], b.position[1], b.position[2]);
            }
            ++mismatches;
        }
        discarded += got[i].queued ? 0 : 1;
    }
    mismatches += (got.size() > expected.size() ? got.size() - expected.size()
                                                : expected.size() - got.size());
    // What the change masks saved: the data words of every motion block that reached the board
    // (mask words included) against nine words per vector.
    uint64_t words = 0, blocks = 0;
    for (const sim::ReceivedDatagram& d : board.Datagrams()) {
        if (d.vectorCount == 0) continue;
        const size_t header = d.code == ostrel::OUTPUT_UPDATE ? 140 : 0;
        ostrel::MotionBlockHeader block{};
        if (d.bytes.size() < header + sizeof block) continue;
        std::memcpy(&block, d.bytes.data() + header, sizeof block);
        words += block.wordCount;
        ++blocks;
    }
    const double full = 9.0 * static_cast<double>(got.size());
    const double compression = full > 0 ? 100.0 * (full - static_cast<double>(words)) / full : 0.0;
    const bool overflowBit = (snapshot.report.statusWord & ostrel::StatusBufferOverflow) != 0;
    const bool sequenceBit = (snapshot.report.faultWord & ostrel::FaultOutOfSequence) != 0;
    const size_t overflows = CountContaining(violations, "overflow") + (overflowBit ? 1 : 0);
    const size_t outOfSequence =
        CountContaining(violations, "out of sequence") + (sequenceBit ? 1 : 0);
    std::printf(
        "%3d Hz: %zu moves, %zu planner vectors, %zu received by the board, %s in %.1f s\n"
        "        vectors compared %zu, mismatches %zu, discarded %zu, executed %llu\n"
        "        underruns %llu, overflows %zu, out-of-sequence %zu, board faults %llu, "
        "violations %zu\n"
        "        motion blocks %llu (streamer: %llu), data words %llu for %zu values: "
        "compression %.1f %%, highest board level %u vectors\n",
        frequency, moves.size(), expected.size(), got.size(),
        finished ? "finished" : "NOT FINISHED", seconds, compared, mismatches, discarded,
        static_cast<unsigned long long>(snapshot.vectorsExecuted),
        static_cast<unsigned long long>(snapshot.underruns - underrunsBefore), overflows,
        outOfSequence, static_cast<unsigned long long>(snapshot.faults), violations.size(),
        static_cast<unsigned long long>(blocks),
        static_cast<unsigned long long>(ci.motionStreamer.MotionPacketsSent() - packetsBefore),
        static_cast<unsigned long long>(words), got.size() * 9, compression, highestLevel);
    for (size_t i = 0; i < violations.size() && i < 5; ++i) {
        std::printf("        violation: %s\n", violations[i].c_str());
    }
    std::fflush(stdout);
    ci.Stop();
    instance.reset();
    simulator.reset();
    kcReset();
    return finished && mismatches == 0 && discarded == 0 && overflows == 0 && outOfSequence == 0;
}

}  // namespace

int main() {
    if (!platform::SetWorkingDirectory(OSTREL_BENCH_BIN_DIR)) {
        std::fprintf(stderr, "cannot enter %s\n", OSTREL_BENCH_BIN_DIR);
        return 2;
    }
    DebugConsole::SetEnabled(false);
    const char* shortText = std::getenv("OSTREL_BENCH_SHORT_MOVES");
    const bool shortMoves = shortText != nullptr && std::atoi(shortText) != 0;
    const std::vector<Move> moves = MakeMoves(Moves(), shortMoves);
    const std::vector<ostrel::MotionVector> expected = Expected(moves);
    const bool slow = Run(100, 1, moves, expected);
    const bool fast = Run(250, 2, moves, expected);
    unsetenv("OSTREL_ADAPTERS");
    return slow && fast ? 0 : 1;
}
