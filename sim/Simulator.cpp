// The board simulator; see Simulator.h.
#include "sim/Simulator.h"

#include <cstdio>
#include <cstring>

#include "link/Packets.h"

namespace sim {

namespace {

uint8_t Octet(uint32_t netOrder, int i) { return reinterpret_cast<const uint8_t*>(&netOrder)[i]; }

uint32_t WithLastOctet(uint32_t netOrder, uint8_t last) {
    uint8_t octets[4];
    std::memcpy(octets, &netOrder, 4);
    octets[3] = last;
    uint32_t out;
    std::memcpy(&out, octets, 4);
    return out;
}

}  // namespace

Simulator::~Simulator() { Stop(); }

bool Simulator::ParseSubnet(const std::string& text, uint32_t* subnet) {
    std::string body = text;
    const size_t slash = body.find('/');
    if (slash != std::string::npos) {
        if (body.substr(slash) != "/24") return false;
        body.resize(slash);
    }
    int dots = 0;
    for (char c : body) dots += c == '.' ? 1 : 0;
    if (dots == 2) body += ".0";
    uint32_t address = 0;
    if (!platform::ParseIPv4(body.c_str(), &address)) return false;
    if (Octet(address, 0) != 127) return false;  // loopback only
    *subnet = WithLastOctet(address, 0);
    return true;
}

// Fills the defaults first, with a log to stderr, then lets the caller's edit change anything,
// even the subnet or the board count. Start checks the result again. On failure it returns null
// with the reason in error.
std::unique_ptr<Simulator> Simulator::Launch(const std::string& subnet, int boards,
                                             std::string* error, const SimulatorFiles& files,
                                             const std::function<void(SimulatorOptions&)>& edit) {
    SimulatorOptions options;
    if (!ParseSubnet(subnet, &options.subnet)) {
        if (error != nullptr) *error = "not a loopback /24 subnet: " + subnet;
        return nullptr;
    }
    options.boardCount = boards;
    options.trajectoryPath = files.trajectory;
    options.recordPath = files.record;
    options.pcapPath = files.pcap;
    options.log = [](const std::string& line) {
        std::fprintf(stderr, "ostrel-sim %s\n", line.c_str());
    };
    if (edit) edit(options);
    auto simulator = std::make_unique<Simulator>();
    if (!simulator->Start(options, error)) return nullptr;
    return simulator;
}

uint32_t Simulator::BroadcastAddress() const { return WithLastOctet(options.subnet, 255); }

uint32_t Simulator::BoardAddress(int index) const {
    // With firstHost 10, board 2 sits at .12. Start keeps firstHost + boardCount - 1 at or below
    // 254, so valid indexes never wrap in the 8-bit cast.
    return WithLastOctet(options.subnet, static_cast<uint8_t>(options.firstHost + index));
}

bool Simulator::Start(const SimulatorOptions& wanted, std::string* error) {
    // Stopping first lets Start be called again on a running simulator. The fail helper also calls
    // Stop, undoing whatever was opened before the failure.
    Stop();
    auto fail = [&](const std::string& reason) {
        if (error != nullptr) *error = reason;
        Stop();
        return false;
    };
    options = wanted;
    if (Octet(options.subnet, 0) != 127) return fail("the simulator runs on loopback subnets only");
    if (options.boardCount < 1 || options.boardCount > 32) return fail("board count must be 1..32");
    // For example, firstHost 250 allows up to 5 boards (.250 to .254); a sixth would need .255,
    // the broadcast address.
    if (options.firstHost < 1 || options.firstHost + options.boardCount - 1 > 254) {
        return fail("board addresses must lie in .1 .. .254");
    }

    // Several listeners may share the broadcast address (other simulators in this process on
    // other subnets do not collide; a second simulator on the same subnet would not receive).
    if (!discoverySocket.Open(BroadcastAddress(), ostrel::DiscoveryPort, true)) {
        return fail("cannot listen for discovery on the subnet's broadcast address: " +
                    std::string(std::strerror(discoverySocket.LastError())));
    }
    if (!options.recordPath.empty() || !options.pcapPath.empty()) {
        wire = std::make_unique<WireCapture>();
        std::string reason;
        if (!wire->Open(options.recordPath, options.pcapPath, &reason)) return fail(reason);
    }
    for (int i = 0; i < options.boardCount; ++i) {
        SimBoard::Options board;
        board.wire = wire.get();
        board.address = BoardAddress(i);
        board.identity = options.identity;
        // Serials and random seeds step by the board index, so each board is told apart and draws
        // its own fault sequence.
        board.identity.serial = options.firstSerial + static_cast<uint32_t>(i);
        board.machine = options.machine;
        board.seed = options.seed + static_cast<uint32_t>(i);
        board.recordCapacity = options.recordCapacity;
        board.vectorCapacity = options.vectorCapacity;
        board.log = options.log;
        if (!options.trajectoryPath.empty()) {
            // With several boards, each trajectory file gets its index as a suffix, such as path.0
            // and path.1.
            board.trajectoryPath = options.boardCount == 1
                                       ? options.trajectoryPath
                                       : options.trajectoryPath + "." + std::to_string(i);
        }
        boards.push_back(std::make_unique<SimBoard>(i, board));
        std::string reason;
        if (!boards.back()->Open(&reason)) return fail(reason);
    }
    // No board's thread starts until every board has opened, and discovery is listened for only
    // after that.
    for (auto& board : boards) board->Start();
    // Stop left this set, so it must be cleared before the discovery thread tests it.
    stopRequested = false;
    discoveryThread = std::thread([this] { ListenForDiscovery(); });
    running = true;
    return true;
}

void Simulator::Stop() {
    // The discovery thread is joined before the boards stop, so it can no longer post into boards
    // being torn down. Repeated calls do nothing further.
    stopRequested = true;
    if (discoveryThread.joinable()) discoveryThread.join();
    discoverySocket.Close();
    for (auto& board : boards) board->Stop();
    boards.clear();
    wire.reset();  // closes the files once no board can note any more
    running = false;
}

void Simulator::ListenForDiscovery() {
    uint8_t buffer[ostrel::MaxGraphDatagram];
    while (!stopRequested.load()) {
        // A short wait keeps Stop prompt; the socket is idle almost always.
        if (discoverySocket.WaitReadable(20000) != 1) continue;
        uint32_t from = 0;
        uint16_t port = 0;
        const int n = discoverySocket.ReceiveFrom(buffer, sizeof(buffer), &from, &port);
        if (n <= 0) continue;
        if (wire) {
            wire->Note(true, BroadcastAddress(), ostrel::DiscoveryPort, from, port, buffer,
                       static_cast<size_t>(n));
        }
        // Every board gets every discovery datagram; a board whose mailbox is full drops it.
        for (auto& board : boards) board->PostDiscovery(buffer, static_cast<size_t>(n), from, port);
    }
}

uint64_t Simulator::ViolationCount() const {
    uint64_t total = 0;
    // Each board is locked in turn, so the sum is not taken at a single instant across all boards.
    for (const auto& board : boards) total += board->ViolationCount();
    return total;
}

}  // namespace sim
