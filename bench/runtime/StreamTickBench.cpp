// CPU time of the motion streaming step of one tick at 250 Hz with eight motors moving, and the
// heap allocations of its steady state.
//
// The streamer runs against a target without host or network: its planner cycles are computed
// in place (eight motors on slow ramps of different speeds, so the change masks have something
// to save and something to send), and its sends copy the datagram aside. A simulated board
// executes four vectors per tick (one per millisecond), so once the buffer is at its level every
// tick adds about four vectors. Beside it, in the same run, the datagrams each tick made are sent
// on a real loopback socket (127.52.3.1 to 127.52.3.2): the cost of the system call the tick
// cannot avoid. Both are thread CPU time per tick (CLOCK_THREAD_CPUTIME_ID); median and 99th
// percentile are printed. Allocations are counted during the measured steps by interposing the C
// allocator on this thread; the steady state must make none (the program then exits 1).
//
// OSTREL_BENCH_TICKS overrides the 20 000 samples.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "bench/support/QuietMotionTarget.h"
#include "bench/support/TickFigures.h"
#include "host/KorvoCore.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/UdpSocket.h"
#include "runtime/MotionStreamer.h"

// Heap allocations are counted by the counting allocator linked into this program.
using bench::allocations;
using bench::countingAllocations;
using bench::Figures;
using bench::Samples;
using bench::Summarise;
using bench::ThreadCpuNs;

namespace {

constexpr int kVectorsPerTick = 4;  // 250 Hz: 4 ms of motion executed per tick
constexpr int kMaxDatagrams = 8;

// A planner of eight moving motors, and sends kept aside.
class FakeTarget final : public bench::QuietMotionTarget {
public:
    int CyclePlanner(KoPlannerRecord& record) override {
        std::memset(&record, 0, sizeof record);
        record.motionType = KO_MOTION_NORMAL;
        record.moveId = 1 + static_cast<int>(cycle / 1000);
        record.syncOutputLine = -1;
        for (int m = 0; m < 8; ++m) {
            KoPlannerMotor& e = record.motors[m];
            e.valid = 1;
            // Motor m moves at (m + 1) / 16 counts per millisecond: the slow ones change their
            // 1/8-count value only every other cycle.
            e.position = static_cast<double>(cycle) * (m + 1) / 16.0;
        }
        ++cycle;
        return 0;
    }
    double PoundVariable(int) override { return 0.0; }
    void SetMotorStill(int) override {}
    void HostLog(const char*, int) override {}
    void Trace(const char*) override {}
    bool Send(const uint8_t* data, size_t length) override {
        if (count < kMaxDatagrams && length <= sizeof sent[0]) {
            std::memcpy(sent[count], data, length);
            lengths[count] = length;
            ++count;
        }
        return true;
    }

    uint64_t cycle = 0;
    int count = 0;
    uint8_t sent[kMaxDatagrams][ostrel::MaxDatagram] = {};
    size_t lengths[kMaxDatagrams] = {};
};

}  // namespace

int main() {
    const int samples = Samples();
    static FakeTarget target;
    static MotionStreamer streamer;
    static uint8_t packet[1200] = {};
    std::atomic<uint32_t> controlWordRequests{0};

    platform::UdpSocket from, to;
    uint32_t fromIp = 0, toIp = 0;
    platform::ParseIPv4("127.52.3.1", &fromIp);
    platform::ParseIPv4("127.52.3.2", &toIp);
    if (!from.Open(fromIp, 0) || !to.Open(toIp, ostrel::CommandPort)) {
        std::fprintf(stderr, "cannot open the loopback sockets on 127.52.3.0/24\n");
        return 2;
    }

    StreamFields fields;
    fields.connected = true;
    fields.reportReceived = true;
    fields.loopIntervalMs = 4;
    fields.maxBufferLevel = 100;
    fields.armed = true;
    fields.movingMotors = 0xFF;
    fields.packet = packet;
    fields.controlWordRequests = &controlWordRequests;
    fields.report.header = {ostrel::PacketMagic, ostrel::STATUS_REPORT};
    fields.report.armed = 1;
    fields.report.bufferCapacity = 2048;

    std::vector<int64_t> streamNs(static_cast<size_t>(samples));
    std::vector<int64_t> sendNs(static_cast<size_t>(samples));
    std::vector<uint32_t> perTick(static_cast<size_t>(samples));
    uint64_t datagrams = 0, bytes = 0;
    uint8_t drain[ostrel::MaxDatagram];
    int32_t level = 0;
    uint64_t measuredAllocations = 0;
    const int warmUp = 1000;
    for (int i = -warmUp; i < samples; ++i) {
        // The board executed four vectors since its last report.
        level = std::max(0, level - kVectorsPerTick);
        fields.report.vectorLevel = static_cast<uint32_t>(level);
        fields.report.bufferFill = static_cast<uint32_t>(level) * 9u;
        target.count = 0;
        const uint32_t before = streamer.VectorCounter();
        const uint64_t allocationsBefore = allocations.load();
        countingAllocations = true;
        const int64_t start = ThreadCpuNs();
        streamer.StreamMotion(fields, target);
        const int64_t end = ThreadCpuNs();
        countingAllocations = false;
        const uint32_t made = streamer.VectorCounter() - before;
        level += static_cast<int32_t>(made);
        // The same datagrams on a real socket.
        const int64_t sendStart = ThreadCpuNs();
        for (int d = 0; d < target.count; ++d) {
            from.SendTo(toIp, ostrel::CommandPort, target.sent[d], target.lengths[d]);
        }
        const int64_t sendEnd = ThreadCpuNs();
        uint32_t a = 0;
        uint16_t p = 0;
        while (to.WaitReadable(0) > 0 && to.ReceiveFrom(drain, sizeof drain, &a, &p) > 0) {
        }
        if (i < 0) continue;
        measuredAllocations += allocations.load() - allocationsBefore;
        streamNs[static_cast<size_t>(i)] = end - start;
        sendNs[static_cast<size_t>(i)] = sendEnd - sendStart;
        perTick[static_cast<size_t>(i)] = made;
        datagrams += static_cast<uint64_t>(target.count);
        for (int d = 0; d < target.count; ++d) bytes += target.lengths[d];
    }

    const Figures stream = Summarise(streamNs);
    const Figures send = Summarise(sendNs);
    uint64_t vectors = 0;
    for (uint32_t v : perTick) vectors += v;
    std::printf(
        "motion streaming step at 250 Hz, 8 motors moving, %d ticks (thread CPU time):\n"
        "  StreamMotion (planner, packing, no network) p50 %6.2f us  p99 %6.2f us  mean %6.2f us\n"
        "  its datagrams sent on loopback              p50 %6.2f us  p99 %6.2f us  mean %6.2f us\n"
        "  vectors per tick %.2f, datagrams per tick %.2f, bytes per tick %.0f, board level %d,\n"
        "  compression of the last block %d %%, heap allocations in the measured steps: %llu\n",
        samples, stream.p50, stream.p99, stream.mean, send.p50, send.p99, send.mean,
        static_cast<double>(vectors) / samples, static_cast<double>(datagrams) / samples,
        static_cast<double>(bytes) / samples, level, streamer.CompressionPercent(),
        static_cast<unsigned long long>(measuredAllocations));
    return measuredAllocations == 0 && vectors > 0 ? 0 : 1;
}
