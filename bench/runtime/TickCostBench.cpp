// CPU time of one connected update tick, beside the cost of the system calls it cannot avoid.
//
// A real ControllerInstance, connected in all but name: its StreamLink is open on 127.50.200.1,
// the "board" is a plain socket on 127.50.200.2 at the command port, eight motors are driven
// and the host (a core that does nothing, see NullCore.cpp) enables every axis and motor.
// Before each tick the board sends one status report whose positions and time stamps move on;
// the tick then does its whole work: the host's axis and motor records, the drain of the link
// (one datagram and the empty poll that ends the drain), status processing with eight
// positions and speeds, the output packet and its send, and the timing.
//
// The baseline is the same link calls alone, in the same process, on the same sockets: the
// receive of a waiting report, the empty poll, and the send of a 156-byte packet. Both are
// measured as thread CPU time per call (CLOCK_THREAD_CPUTIME_ID), so time the thread spends
// descheduled does not count; median and 99th percentile are printed side by side. A third
// figure is the status processing of one report alone, the tick's own work without host or
// network.
//
// Heap allocations are counted during the measured ticks by interposing the C allocator on
// this thread; the steady state must make none.
//
// OSTREL_BENCH_TICKS overrides the 20 000 samples of each measurement.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "bench/support/TickFigures.h"
#include "config/ConfigurationRecord.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/StatusProcessor.h"
#include "runtime/StatusTarget.h"
#include "runtime/UpdateCycle.h"

// Heap allocations are counted by the counting allocator linked into this program.
using bench::allocations;
using bench::countingAllocations;
using bench::Figures;
using bench::Samples;
using bench::Summarise;
using bench::ThreadCpuNs;

namespace {

constexpr const char* kAdapter = "127.50.200.1";
constexpr const char* kBoard = "127.50.200.2";
constexpr uint32_t kSession = 77;
constexpr uint32_t kStampsPer4Ms = 409600;

class Rig {
public:
    Rig() {
        if (!platform::SetWorkingDirectory(OSTREL_NULL_CORE_DIR)) std::abort();
        DebugConsole::SetEnabled(false);
        platform::ParseIPv4(kAdapter, &adapterIp);
        platform::ParseIPv4(kBoard, &boardIp);
        instance = new ControllerInstance(0, 0);
        instance->config->pollFrequency = 250;
        LoopInterval.store(4);
        instance->loopInterval.store(4);
        if (!instance->StreamLink->Open(kAdapter, 0)) std::abort();
        instance->StreamLink->SetPeer(boardIp);
        instance->boardAddress.Set(kBoard);
        instance->sessionId.store(kSession);
        instance->outputEnableMask.store(0xFF);
        instance->armed.store(true);
        instance->connected.store(true);
        if (!board.Open(boardIp, ostrel::CommandPort)) std::abort();
        report.header = {ostrel::PacketMagic, ostrel::STATUS_REPORT};
        report.armed = 1;
        report.sessionId = kSession;
        report.bufferCapacity = 2048;
    }

    // The next report of a machine in motion: every motor moves, the time stamps advance 4 ms.
    void SendReport() {
        for (int m = 0; m < 8; ++m) report.position[m] += m + 1;
        report.timeStampA += kStampsPer4Ms;
        report.timeStampB += kStampsPer4Ms;
        report.spindleSpeed = 1200.0f;
        ++report.moveId;
        board.SendTo(adapterIp, instance->StreamLink->LocalPort(), &report, sizeof report);
    }

    // Reads what the plug-in sent the board, so its socket buffer never fills; returns how many
    // 156-byte output packets there were.
    int DrainBoard() {
        uint8_t buffer[ostrel::MaxDatagram];
        uint32_t from = 0;
        uint16_t port = 0;
        int packets = 0;
        int length = 0;
        while (board.WaitReadable(0) > 0 &&
               (length = board.ReceiveFrom(buffer, sizeof buffer, &from, &port)) > 0) {
            if (length == static_cast<int>(ostrel::OutputUpdateMinBytes)) ++packets;
        }
        return packets;
    }

    ControllerInstance* instance = nullptr;  // kept to the end of the process
    platform::UdpSocket board;
    uint32_t adapterIp = 0;
    uint32_t boardIp = 0;
    ostrel::StatusReport report{};
};

// A target that only counts: the processing of one report without any host behind it.
class CountingTarget final : public StatusTarget {
public:
    void SetMotorPosition(int, double) override { ++calls; }
    void SetMotorVelocity(int, double) override { ++calls; }
    void SetSpindleSensorRpm(double) override { ++calls; }
    void SetMoveId(int) override { ++calls; }
    void ReportError(const char*) override { ++calls; }
    bool ErrorLatched() const override { return false; }
    void Disconnect() override { ++calls; }
    void ConfirmSyncOutputs(uint32_t) override { ++calls; }
    void ProbeTriggered(const int32_t (&)[8]) override { ++calls; }
    uint64_t calls = 0;
};

Rig& TheRig() {
    static Rig* rig = new Rig;
    return *rig;
}

void BM_ConnectedTick(benchmark::State& state) {
    Rig& rig = TheRig();
    const int samples = Samples();
    std::vector<int64_t> tickNs(static_cast<size_t>(samples));
    std::vector<int64_t> callNs(static_cast<size_t>(samples));
    uint8_t buffer[ostrel::MaxDatagram];
    uint8_t packet[ostrel::OutputUpdateMinBytes] = {};

    for (auto _ : state) {
        // Warm-up: first calls resolve host operations and fill caches.
        for (int i = 0; i < 1000; ++i) {
            rig.SendReport();
            rig.instance->Tick();
            rig.DrainBoard();
        }
        uint64_t packetsSent = 0;
        const uint64_t allocationsBefore = allocations.load();
        for (int i = 0; i < samples; ++i) {
            rig.SendReport();
            countingAllocations = true;
            const int64_t start = ThreadCpuNs();
            rig.instance->Tick();
            const int64_t end = ThreadCpuNs();
            countingAllocations = false;
            tickNs[static_cast<size_t>(i)] = end - start;
            packetsSent += static_cast<uint64_t>(rig.DrainBoard());
        }
        const uint64_t tickAllocations = allocations.load() - allocationsBefore;

        // The same link calls alone: receive the report, the empty poll, one 156-byte send.
        for (int i = 0; i < samples; ++i) {
            rig.SendReport();
            const int64_t start = ThreadCpuNs();
            rig.instance->StreamLink->Receive(buffer, sizeof buffer);
            rig.instance->StreamLink->Receive(buffer, sizeof buffer);
            rig.instance->StreamLink->Send(kBoard, ostrel::CommandPort, packet, sizeof packet);
            const int64_t end = ThreadCpuNs();
            callNs[static_cast<size_t>(i)] = end - start;
            rig.DrainBoard();
        }
        // The cost of reading the clock twice, included in both figures.
        std::vector<int64_t> clockNs(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i) {
            const int64_t a = ThreadCpuNs();
            const int64_t b = ThreadCpuNs();
            clockNs[static_cast<size_t>(i)] = b - a;
        }

        // Status processing of one report alone (eight driven motors), without host or network.
        std::vector<int64_t> processNs(static_cast<size_t>(samples));
        {
            StatusProcessor processor;
            CountingTarget target;
            std::atomic<uint32_t> silence{0}, armCheck{0};
            std::atomic<uint16_t> moving{0};
            std::atomic<int32_t> holdOff{0};
            bool received = false;
            ReportSnapshot last;
            StatusFields fields;
            fields.sessionId = kSession;
            fields.outputEnableMask = 0xFF;
            fields.armed = true;
            fields.loopIntervalMs = 4;
            fields.performanceFrequency = 1e9;
            fields.motionThresholdCounts = rig.instance->config->motionThresholdCounts;
            fields.motors = rig.instance->config->motors;
            fields.silenceTicks = &silence;
            fields.armCheckTicks = &armCheck;
            fields.movingMotors = &moving;
            fields.motionHoldOff = &holdOff;
            fields.reportReceived = &received;
            fields.lastReport = &last;
            ostrel::StatusReport report = rig.report;
            for (int i = 0; i < samples; ++i) {
                for (int m = 0; m < 8; ++m) report.position[m] += m + 1;
                report.timeStampA += kStampsPer4Ms;
                report.timeStampB += kStampsPer4Ms;
                const int64_t start = ThreadCpuNs();
                processor.ProcessDatagram(reinterpret_cast<const uint8_t*>(&report), sizeof report,
                                          fields, target);
                const int64_t end = ThreadCpuNs();
                processNs[static_cast<size_t>(i)] = end - start;
            }
            benchmark::DoNotOptimize(target.calls);
        }

        const Figures tick = Summarise(tickNs);
        const Figures process = Summarise(processNs);
        const Figures calls = Summarise(callNs);
        const Figures clock = Summarise(clockNs);
        state.counters["tick_p50_us"] = tick.p50;
        state.counters["tick_p99_us"] = tick.p99;
        state.counters["syscalls_p50_us"] = calls.p50;
        state.counters["syscalls_p99_us"] = calls.p99;
        state.counters["ratio_p50"] = tick.p50 / calls.p50;
        state.counters["ratio_p99"] = tick.p99 / calls.p99;
        state.counters["allocations"] = static_cast<double>(tickAllocations);
        state.counters["processing_p50_us"] = process.p50;
        std::printf(
            "connected tick, 8 motors, one report, %d samples (thread CPU time):\n"
            "  tick              p50 %7.2f us   p99 %7.2f us   mean %7.2f us\n"
            "  its system calls  p50 %7.2f us   p99 %7.2f us   mean %7.2f us"
            "   (2 receives + 1 send)\n"
            "  ratio             p50 %7.2f      p99 %7.2f\n"
            "  clock reading pair p50 %.2f us (in every figure)\n"
            "  status processing of the report alone (no host, no network) p50 %.2f us, p99 %.2f "
            "us\n"
            "  packets sent %llu of %d ticks, heap allocations in the measured ticks: %llu\n",
            samples, tick.p50, tick.p99, tick.mean, calls.p50, calls.p99, calls.mean,
            tick.p50 / calls.p50, tick.p99 / calls.p99, clock.p50, process.p50, process.p99,
            static_cast<unsigned long long>(packetsSent), samples,
            static_cast<unsigned long long>(tickAllocations));
        std::fflush(stdout);
        if (packetsSent != static_cast<uint64_t>(samples))
            state.SkipWithError("a tick did not send");
    }
}

BENCHMARK(BM_ConnectedTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
