// One process simulating six boards at a 4 ms report period, each executing 1000 motion
// vectors per second: the simulator's share of one core, and how punctually its status reports
// leave (interval percentiles measured by the boards as they send).
//
// The feeder plays six plug-in instances on the benchmark's own thread: every 4 ms (absolute
// deadlines) it drains each board's reports and sends one OUTPUT_UPDATE with four vectors in
// which all eight motors move, so every board executes one vector per millisecond. The
// simulator's CPU time is the process's minus the feeder thread's. Targets: under 10 % of one
// core; report interval p99 within 1 ms of the period.
//
// OSTREL_BENCH_SECONDS sets the measured time (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/Packets.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "sim/Simulator.h"

namespace {

using namespace ostrel;

// The six board instances the feeder plays, each fed and drained in turn on every tick.
constexpr int Boards = 6;
constexpr uint32_t PeriodMs = 4;
// Four vectors every 4 ms tick is 1000 vectors per second per board, one per millisecond.
constexpr int VectorsPerTick = 4;

// Reads the given POSIX clock and converts seconds plus nanoseconds to one double; the result of
// clock_gettime is not checked.
double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The result of ParseIPv4 is not checked; address starts at 0 before the call.
uint32_t Ip(const std::string& text) {
    uint32_t address = 0;
    platform::ParseIPv4(text.c_str(), &address);
    return address;
}

// One plug-in instance's links and motion state.
struct Feeder {
    // The board's address from simulator.BoardAddress, the destination for both sockets.
    uint32_t board = 0;
    // Carries only the ARM_DRIVES packet.
    platform::UdpSocket command;
    // Carries START_SESSION and every OUTPUT_UPDATE, and is the socket Drain reads the board's
    // reports from.
    platform::UdpSocket stream;
    // Running count of vectors sent, kept across ticks; it sets the motor values and the ninth
    // word of each vector.
    uint32_t vectorNumber = 0;
    // Post-incremented once per OUTPUT_UPDATE; as a uint16_t it wraps after 65535.
    uint16_t sequence = 0;
    uint64_t reports = 0;
    std::vector<uint8_t> packet;

    // OUTPUT_UPDATE with `count` vectors in which every motor moves one count per vector.
    void SendTick(int count) {
        // Reuses the buffer: resized to the fixed part and zeroed, and the motion words are
        // appended after it below.
        packet.assign(sizeof(OutputUpdatePacket), 0);
        OutputUpdatePacket fixed{};
        fixed.header = {PacketMagic, OUTPUT_UPDATE};
        for (int m = 0; m < 8; ++m) {
            fixed.controlInputSource[m] = 1;
            fixed.controlInputIndex[m] = static_cast<uint16_t>(m);
            fixed.controlInputGain[m] = 1.0f;
        }
        // The words start with one leading zero word; each group of up to three vectors then has a
        // mask word, a second word and nine words per vector.
        std::vector<uint32_t> words = {0};
        for (int v = 0; v < count; ++v) {
            // Opens a new group every third vector, with a placeholder mask that the loop below
            // rewrites and vectorNumber / 100 taken at the group's first vector.
            if (v % 3 == 0) {
                words.push_back(0xFFFFFFFFu);
                words.push_back(vectorNumber / 100);
            }
            for (int i = 0; i < 9; ++i) {
                // The eight motor words are 8 * (vectorNumber + 1), so each vector steps every
                // motor value by 8; vectorNumber 0 gives 8 and the ninth word 0.
                words.push_back(
                    i < 8 ? static_cast<uint32_t>(8 * static_cast<int32_t>(vectorNumber + 1))
                          : vectorNumber);
            }
            ++vectorNumber;
        }
        // Every value changes, so each group's mask clears all bits of its vectors.
        for (size_t at = 1, v = 0; v < static_cast<size_t>(count); v += 3) {
            const size_t inGroup = std::min<size_t>(3, static_cast<size_t>(count) - v);
            uint32_t mask = 0xFFFFFFFFu;
            for (size_t g = 0; g < inGroup; ++g) mask &= ~(0x1FFu << (9 * g));
            words[at] = mask;
            at += 2 + 9 * inGroup;
        }
        // The word count includes the leading word, and the sequence and vector count are packed
        // together by MakeSequenceAndCount.
        fixed.motion = {{PacketMagic, MOTION_DATA},
                        MakeSequenceAndCount(sequence++, static_cast<uint16_t>(count)),
                        static_cast<uint32_t>(words.size())};
        std::memcpy(packet.data(), &fixed, sizeof(fixed));
        const size_t at = packet.size();
        packet.resize(at + 4 * words.size());
        std::memcpy(packet.data() + at, words.data(), 4 * words.size());
        stream.SendTo(board, CommandPort, packet.data(), packet.size());
    }

    // Empties the stream socket without blocking, counting datagrams whose word at byte offset 4
    // is STATUS_REPORT.
    void Drain() {
        uint8_t buffer[1500];
        // A zero timeout returns at once, and any answer other than 1 ends the loop.
        while (stream.WaitReadable(0) == 1) {
            const int n = stream.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr);
            if (n <= 0) break;
            if (ReadWord(buffer, 4) == STATUS_REPORT) ++reports;
        }
    }
};

void BM_SixBoardsFourMsReports(benchmark::State& state) {
    const char* env = std::getenv("OSTREL_BENCH_SECONDS");
    // Without the variable the run lasts 5 s; std::atof returns 0 for text that is not a number.
    const double seconds = env != nullptr ? std::atof(env) : 5.0;
    const std::string net = "127.22.1.";

    sim::SimulatorOptions options;
    sim::Simulator::ParseSubnet(net + "0", &options.subnet);
    options.boardCount = Boards;
    options.recordCapacity = 1024;
    options.vectorCapacity = 4096;
    sim::Simulator simulator;
    std::string error;
    // The simulator's error text is reported as the skip reason.
    if (!simulator.Start(options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }

    std::vector<std::unique_ptr<Feeder>> feeders;
    for (int i = 0; i < Boards; ++i) {
        auto f = std::make_unique<Feeder>();
        f->board = simulator.BoardAddress(i);
        f->command.Open(Ip(net + "1"), 0);
        f->stream.Open(Ip(net + "1"), 0);
        StartSessionPacket start{};
        start.header = {PacketMagic, START_SESSION};
        // Session ids run from 100 to 105, one per board, and the arm packet repeats its board's
        // id.
        start.sessionId = 100 + static_cast<uint32_t>(i);
        start.tickPeriodMs = PeriodMs;
        start.startCode = SessionStartCode;
        f->stream.SendTo(f->board, CommandPort, &start, sizeof(start));
        ArmDrivesPacket arm{};
        arm.header = {PacketMagic, ARM_DRIVES};
        arm.armFlag = 1;
        arm.armMarker = 1;
        arm.sessionId = start.sessionId;
        arm.outputEnableMask = 0xFF;
        // START_SESSION goes out before the arm, and the 20 ms pause comes between them, so six
        // boards take at least 120 ms to set up.
        platform::SleepMs(20);
        f->command.SendTo(f->board, CommandPort, &arm, sizeof(arm));
        feeders.push_back(std::move(f));
    }
    for (int i = 0; i < Boards; ++i) {
        // Each board gets up to 2000 ms to report armed; the first board that does not skips the
        // whole run.
        if (!simulator.Board(i).WaitFor([](const sim::BoardSnapshot& s) { return s.armed; },
                                        2000)) {
            state.SkipWithError("a board did not arm");
            return;
        }
    }
    // A reserve of 20 vectors so the buffers never run dry between ticks.
    for (auto& f : feeders) f->SendTick(20);
    // The pause lets the boards start on the reserve; the timing reset and the executed counts
    // taken next keep the setup out of the figures.
    platform::SleepMs(100);
    std::vector<uint64_t> executedBefore;
    for (int i = 0; i < Boards; ++i) {
        simulator.Board(i).ResetTiming();
        executedBefore.push_back(simulator.Board(i).Snapshot().vectorsExecuted);
    }

    // Iterations(1) makes this body run once.
    for (auto _ : state) {
        // Process CPU time covers the simulator's threads and this one; thread CPU time is the
        // feeder alone, subtracted later.
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double feederStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto wallStart = std::chrono::steady_clock::now();
        // Deadlines advance from the previous deadline, not from the wake-up, so late wake-ups do
        // not add drift; after an overrun sleep_until returns at once and the ticks catch up.
        auto deadline = wallStart;
        const auto end = wallStart + std::chrono::duration<double>(seconds);
        // About seconds / 4 ms ticks: the default 5 s gives 1250 ticks and 5000 vectors per board.
        while (deadline < end) {
            deadline += std::chrono::milliseconds(PeriodMs);
            std::this_thread::sleep_until(deadline);
            for (auto& f : feeders) {
                f->Drain();
                f->SendTick(VectorsPerTick);
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double feeder = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - feederStart;
        const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        // For example, 0.6 s of process CPU, 0.1 s of feeder CPU and 5 s of wall time give 10 %.
        const double simPercent = (process - feeder) / wall * 100.0;

        // Each percentile is the worst of the six boards' values, not one combined distribution,
        // while executed vectors are summed.
        double p50 = 0, p99 = 0, p999 = 0, max = 0, executed = 0;
        uint64_t violations = 0, faults = 0;
        for (int i = 0; i < Boards; ++i) {
            const sim::ReportTiming t = simulator.Board(i).Timing();
            p50 = std::max(p50, t.p50Micros);
            p99 = std::max(p99, t.p99Micros);
            p999 = std::max(p999, t.p999Micros);
            max = std::max(max, t.maxMicros);
            const sim::BoardSnapshot s = simulator.Board(i).Snapshot();
            executed +=
                static_cast<double>(s.vectorsExecuted - executedBefore[static_cast<size_t>(i)]);
            violations += s.violations;
            faults += s.faults;
        }
        // For example, 30000 vectors executed by six boards over 5 s gives 1000.
        const double vectorsPerBoard = executed / Boards / wall;
        state.counters["sim_cpu_percent"] = simPercent;
        state.counters["feeder_cpu_percent"] = feeder / wall * 100.0;
        state.counters["vectors_per_s_per_board"] = vectorsPerBoard;
        state.counters["report_p50_us"] = p50;
        state.counters["report_p99_us"] = p99;
        state.counters["report_max_us"] = max;
        // The p99.9 value, violations and faults appear only in this text, not among the counters.
        std::printf(
            "\nsix boards, %u ms reports, %.1f s: simulator %.2f %% of one core (target < 10 %%), "
            "feeder %.2f %%\n"
            "vectors executed per board per second: %.0f (target 1000)\n"
            "report interval, worst board: p50 %.0f us, p99 %.0f us, p99.9 %.0f us, max %.0f us "
            "(period %u us)\n"
            "violations %llu, faults %llu\n",
            PeriodMs, wall, simPercent, feeder / wall * 100.0, vectorsPerBoard, p50, p99, p999, max,
            PeriodMs * 1000, static_cast<unsigned long long>(violations),
            static_cast<unsigned long long>(faults));
        std::fflush(stdout);
    }
    simulator.Stop();
}

// One iteration timed by the wall clock, shown in milliseconds.
BENCHMARK(BM_SixBoardsFourMsReports)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
