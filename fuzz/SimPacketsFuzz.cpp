// Fuzzes the board simulator's packet handling: any sequence of datagrams, each of any length and
// content, on any of the board's ports, with time passing between them, through the same path a
// received datagram takes (checks, record, the command's handling, the machine's millisecond
// steps, the reports and answers that fall due). The simulator is a product machine builders try
// their settings on; a datagram it cannot understand is named as a violation and otherwise
// ignored, never a crash, and the machine stays consistent: the motion buffer within its
// capacity, every counter in step with the datagrams given.
//
// Each datagram is framed in the input as: flags (port and whether to put a valid header of a
// catalogue command in front), the milliseconds that pass before it, its length, its bytes. A
// valid header lets the fuzzer reach each command's handling without guessing the magic.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/Protocol.h"
#include "sim/SimBoard.h"

namespace {

constexpr uint32_t kCommands[] = {ostrel::DISCOVER,
                                  ostrel::START_SESSION,
                                  ostrel::ARM_DRIVES,
                                  ostrel::ABORT_SEQUENCES,
                                  ostrel::DOWNLOAD_SYSTEM_CONFIG,
                                  ostrel::DOWNLOAD_SPINDLE_CONFIG,
                                  ostrel::DOWNLOAD_PID_CONFIG,
                                  ostrel::DOWNLOAD_AXIS_CONFIG,
                                  ostrel::SYNC_SLAVE_POSITION,
                                  ostrel::OUTPUT_UPDATE,
                                  ostrel::MOTION_DATA,
                                  ostrel::SET_SYNC_OUTPUTS,
                                  ostrel::START_HOMING,
                                  ostrel::RESET_MOTOR_POSITION,
                                  ostrel::RESET_MOTOR_POSITION_LAST,
                                  ostrel::RESET_ENCODER,
                                  ostrel::START_PROBE,
                                  ostrel::END_PROBE,
                                  ostrel::START_RIGID_TAP,
                                  ostrel::MOVE_MOTOR_VELOCITY,
                                  ostrel::STOP_MOTOR_MOTION,
                                  ostrel::THREADING_SYNC,
                                  ostrel::THC_CONTROL,
                                  ostrel::MOTOR_GRAPH_STREAM,
                                  ostrel::RESTART_DEVICE_MACRO};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

constexpr uint16_t kPorts[] = {ostrel::CommandPort, ostrel::MacroPort, ostrel::DiscoveryPort,
                               ostrel::CommandPort};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    sim::SimBoard::Options options;
    options.address = 0x0209007F;  // 127.0.9.2 in network order; never opened
    options.recordCapacity = 64;
    options.vectorCapacity = 1024;
    sim::SimBoard board(0, options);

    const uint32_t host = 0x0109007F;  // 127.0.9.1
    int64_t now = 1'000'000'000;
    uint64_t given = 0;
    std::vector<uint8_t> datagram;
    while (size >= 4) {
        const uint8_t flags = data[0];
        now += static_cast<int64_t>(data[1]) * 1'000'000;
        size_t length = static_cast<size_t>(data[2] | (data[3] << 8)) % 2048;
        data += 4;
        size -= 4;
        if (length > size) length = size;
        datagram.assign(data, data + length);
        data += length;
        size -= length;
        if ((flags & 0x80) != 0 && datagram.size() >= 8) {
            const uint32_t code = kCommands[(flags & 0x3F) % kCommandCount];
            const uint32_t magic = ostrel::PacketMagic;
            std::memcpy(datagram.data(), &magic, 4);
            std::memcpy(datagram.data() + 4, &code, 4);
        }
        const uint16_t port = kPorts[(flags >> 6) & 1 ? 0 : (flags >> 4) & 3];
        board.Feed(datagram.data(), datagram.size(), host, 50000, port, now);
        ++given;
    }
    // Let the machine run a while on what it was given.
    for (int i = 0; i < 20; ++i) {
        now += 5'000'000;
        board.Feed(nullptr, 0, host, 50000, ostrel::CommandPort, now);
        ++given;
    }

    const sim::BoardSnapshot s = board.Snapshot();
    if (s.datagramsReceived + s.datagramsDropped != given) __builtin_trap();
    if (s.report.bufferFill > s.report.bufferCapacity) __builtin_trap();
    return 0;
}
