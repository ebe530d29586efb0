// The board simulator: N simulated OSTREL boards on one loopback subnet, in-process.
//
// Board i answers at 127.X.Y.(firstHost + i) on the command and macro ports; the simulator
// listens once on the subnet's broadcast address 127.X.Y.255 at the discovery port and hands
// every discovery request to each board, which answers from its own address. Only loopback
// subnets (127.0.0.0/8) are accepted, so a simulator can never put a packet on a real network.
//
// Embedding (the host program's --sim SUBNET):
//     std::string error;
//     auto simulator = sim::Simulator::Launch("127.0.77.0", 1, &error);  // null on failure
// The boards run until the Simulator is stopped or destroyed (threads joined, sockets closed).
// Tests use Start with full options, then Board(i) for identities, faults, the record and the
// state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"
#include "sim/SimBoard.h"
#include "sim/SimTypes.h"

namespace sim {

struct SimulatorOptions {
    uint32_t subnet = 0;  // network order; the last octet is ignored
    int boardCount = 1;   // 1..32
    int firstHost = 2;    // last octet of board 0
    // Board i gets serial firstSerial + i; the rest of the identity is the same for all.
    uint32_t firstSerial = 0x1000;
    BoardIdentity identity;
    MachineSettings machine;
    uint32_t seed = 1;  // fault injection; board i draws from seed + i
    size_t recordCapacity = 16384;
    size_t vectorCapacity = 262144;
    LogSink log;  // empty: silent
    // Executed trajectory file (one line per executed vector, see TrajectoryWriter.h); empty:
    // none. With several boards board i writes to this path followed by ".i".
    std::string trajectoryPath;
    // Every datagram of every board, as decoded lines (see WireText.h) and/or as a pcap
    // capture; empty: none.
    std::string recordPath;
    std::string pcapPath;
};

// The files a launched simulator writes; empty: none (see SimulatorOptions).
struct SimulatorFiles {
    std::string trajectory;
    std::string record;
    std::string pcap;
};

class Simulator {
public:
    Simulator() = default;
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // One call for a host program: `boards` boards on the subnet given as text ("127.0.77.0",
    // "127.0.77" or "127.0.77.0/24"), logging to standard error, writing the files named in
    // `files` (see SimulatorOptions); `edit`, when given, changes the rest of the options before
    // the boards start. Null (with a reason) on failure.
    static std::unique_ptr<Simulator> Launch(
        const std::string& subnet, int boards = 1, std::string* error = nullptr,
        const SimulatorFiles& files = {},
        const std::function<void(SimulatorOptions&)>& edit = nullptr);

    // Parses subnet text as above; false unless it names a /24 inside 127.0.0.0/8.
    static bool ParseSubnet(const std::string& text, uint32_t* subnetNetOrder);

    // Binds every socket and starts the threads. False (with a reason, nothing left running)
    // when an address or port is taken or the options are out of range.
    bool Start(const SimulatorOptions& options, std::string* error = nullptr);
    // Stops every board and the discovery listener; joins their threads. Idempotent.
    void Stop();
    bool Running() const { return running; }

    int BoardCount() const { return static_cast<int>(boards.size()); }
    SimBoard& Board(int index) { return *boards.at(static_cast<size_t>(index)); }
    const SimBoard& Board(int index) const { return *boards.at(static_cast<size_t>(index)); }
    uint32_t Subnet() const { return options.subnet; }
    uint32_t BroadcastAddress() const;
    // Address of board i (network order).
    uint32_t BoardAddress(int index) const;
    // Sum of every board's violations.
    uint64_t ViolationCount() const;

private:
    void ListenForDiscovery();

    SimulatorOptions options;
    std::vector<std::unique_ptr<SimBoard>> boards;
    std::unique_ptr<WireCapture> wire;
    platform::UdpSocket discoverySocket;
    std::thread discoveryThread;
    std::atomic<bool> stopRequested{false};
    bool running = false;
};

}  // namespace sim
