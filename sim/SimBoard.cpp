// One simulated board on loopback; see SimBoard.h.
//
// Wire habits of the simulated firmware:
// - every awaited request is answered with a 12-byte ReplyPacket (code | ACK_FLAG, status 0;
//   or code | REFUSE_FLAG, reason) to the request's source address and port; a disarm is
//   answered too, though the plug-in does not wait for it;
// - a datagram whose length is not the catalogue's (for the motion packets: not the one its
//   word count gives) is recorded and reported as a violation but neither carried out nor
//   answered: the firmware cannot trust its fields;
// - the discovery reply comes from the board's own address (its command socket).
#include "sim/SimBoard.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "link/Packets.h"
#include "platform/Clock.h"
#include "platform/Ipv4Text.h"
#include "sim/MotionDecoder.h"
#include "sim/PacketChecker.h"

namespace sim {

namespace {

using namespace ostrel;

constexpr int64_t NsPerMs = 1000000;
// Longest the thread sleeps: bounds the latency of discovery answers, queued sends and stop.
constexpr int64_t MaxSleepNs = 5 * NsPerMs;
// Most milliseconds the machine catches up in one wake; beyond it (a stopped process, a
// debugger) the board's clock skips rather than replaying minutes of motion.
constexpr int64_t MaxCatchUpMs = 2000;
// A motion datagram held back for reordering arrives after the next one, or after this long.
// A wake this late behind the board's clock is a stall of the board's thread.
constexpr int64_t StallNs = 20 * NsPerMs;
constexpr int64_t ReorderHoldNs = 50 * NsPerMs;
// Last octet of the stranger that sends foreign datagrams.
constexpr uint32_t ForeignHost = 250;

std::string AddressToText(uint32_t netOrder) { return platform::Ipv4Text(netOrder); }

template <typename Packet>
bool Read(const uint8_t* data, size_t length, Packet& out) {
    if (length < sizeof(Packet)) return false;
    std::memcpy(&out, data, sizeof(Packet));
    return true;
}

// True for an OUTPUT_UPDATE or MOTION_DATA whose motion block announces vectors.
bool CarriesVectors(const uint8_t* data, size_t length) {
    if (length < 8) return false;
    uint32_t code = 0;
    std::memcpy(&code, data + 4, sizeof code);
    size_t block = 0;
    if (code == OUTPUT_UPDATE) {
        block = OutputUpdateFixedBytes;
    } else if (code != MOTION_DATA) {
        return false;
    }
    if (length < block + MotionBlockMinBytes) return false;
    uint32_t sequenceAndCount = 0;
    std::memcpy(&sequenceAndCount, data + block + 8, sizeof sequenceAndCount);
    return (sequenceAndCount & 0xFFFFu) != 0;
}

}  // namespace

SimBoard::SimBoard(int boardIndex, const Options& options)
    : index(boardIndex),
      address(options.address),
      log(options.log),
      wire(options.wire),
      identity(options.identity),
      machine(options.machine),
      record(options.recordCapacity, options.vectorCapacity),
      faults(options.seed),
      mailbox(MailboxSize),
      intervalHistogram(TimingBuckets, 0) {
    prefix = "[board " + AddressToText(address) + "] ";
    trajectoryPath = options.trajectoryPath;
}

SimBoard::~SimBoard() { Stop(); }

std::string SimBoard::AddressText() const { return AddressToText(address); }

bool SimBoard::WriteTrajectory(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetTrajectory(nullptr);
    trajectory.Close();
    trajectoryPath = path;
    if (path.empty()) return true;
    if (!trajectory.Open(path, error)) return false;
    machine.SetTrajectory(&trajectory);
    return true;
}

void SimBoard::FlushTrajectory() {
    std::lock_guard<std::mutex> lock(mutex);
    trajectory.Flush();
}

bool SimBoard::Open(std::string* error) {
    if (!trajectoryPath.empty() && !WriteTrajectory(trajectoryPath, error)) return false;
    if (!commandSocket.Open(address, CommandPort)) {
        if (error != nullptr) {
            *error = "cannot bind " + AddressText() + ":" + std::to_string(CommandPort) + ": " +
                     std::strerror(commandSocket.LastError());
        }
        return false;
    }
    if (!macroSocket.Open(address, MacroPort)) {
        if (error != nullptr) {
            *error = "cannot bind " + AddressText() + ":" + std::to_string(MacroPort) + ": " +
                     std::strerror(macroSocket.LastError());
        }
        commandSocket.Close();
        return false;
    }
    // A board answers a discovery request sent to its own address too (the latency check's
    // round trip); without this socket only the subnet's broadcast reaches it.
    // The subnet's listener holds the same port: shared, and not a reason to fail where the
    // system will not share it (Wine): the board then answers the broadcast only.
    if (!discoverySocket.Open(address, DiscoveryPort, true)) {
        Log(prefix + "answers discovery through the broadcast only (cannot bind " + AddressText() +
            ":" + std::to_string(DiscoveryPort) + ": " +
            std::strerror(discoverySocket.LastError()) + ")");
    }
    return true;
}

void SimBoard::Start() {
    const int64_t now = platform::MonotonicNanoseconds();
    {
        std::lock_guard<std::mutex> lock(mutex);
        epochNs = originNs = now;
    }
    stopRequested = false;
    thread = std::thread([this] { Run(); });
}

void SimBoard::Stop() {
    stopRequested = true;
    if (thread.joinable()) thread.join();
    commandSocket.Close();
    macroSocket.Close();
    discoverySocket.Close();
    foreignSocket.Close();
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetTrajectory(nullptr);
    trajectory.Close();
}

// ---- The board's thread ------------------------------------------------------------------

void SimBoard::Run() {
    while (!stopRequested.load()) {
        int64_t now = platform::MonotonicNanoseconds();
        int64_t wake;
        {
            std::lock_guard<std::mutex> lock(mutex);
            wake = NextWakeNs(now);
        }
        // Every datagram is handled when it arrives (a real board answers within a
        // millisecond, and the plug-in waits as little as three for some answers). A wake by
        // the deadline rather than a datagram has nothing to read, which saves a system call.
        bool readable = true;
        if (wake > now) readable = commandSocket.WaitReadable((wake - now + 999) / 1000) != 0;
        std::lock_guard<std::mutex> lock(mutex);
        now = platform::MonotonicNanoseconds();
        // A thread that woke long after its time (a loaded machine) finds datagrams that came
        // during the stall: a firmware would have taken them as they came, so the catch-up
        // does not count that time as silence.
        const bool stalled = now - (originNs + machine.NowMs() * NsPerMs) > StallNs;
        Advance(now, readable && stalled && commandSocket.WaitReadable(0) != 0);
        if (readable) DrainSocket(commandSocket, CommandPort, now);
        // The macro port carries one rare command whose timing nothing depends on: looking
        // every few milliseconds saves a system call on most wakes.
        if (now >= nextMacroPollNs) {
            DrainSocket(macroSocket, MacroPort, now);
            DrainSocket(discoverySocket, DiscoveryPort, now);
            nextMacroPollNs = now + MaxSleepNs;
        }
        for (int i = 0; i < mailboxCount; ++i) {
            const Posted& p = mailbox[i];
            HandleIncoming(p.data, p.length, p.from, p.port, DiscoveryPort, now, false, true);
        }
        mailboxCount = 0;
        if (holding && now >= held.dueNs) ReleaseHeld(now);
        while (delayedIn.PopDue(now, scratch)) {
            HandleIncoming(scratch.data, scratch.length, scratch.address, scratch.port,
                           scratch.localPort, now, true);
        }
        SendDue(now);
        SendReports(now);
        FlushEvents();
    }
}

int64_t SimBoard::NextWakeNs(int64_t now) const {
    int64_t wake = now + MaxSleepNs;
    if (machine.SessionActive() && Online(now)) wake = std::min(wake, nextReportNs);
    if (!Online(now)) wake = std::min(wake, offlineUntilNs);
    wake = std::min(wake, delayedIn.NextDue());
    wake = std::min(wake, delayedOut.NextDue());
    if (holding) wake = std::min(wake, held.dueNs);
    if (mailboxCount > 0 || !pendingMessages.empty() || pendingForceSync > 0 ||
        pendingIgnored > 0) {
        wake = now;
    }
    return wake;
}

void SimBoard::Advance(int64_t now, bool trafficWaiting) {
    if (!Online(now)) {
        // Powered off: the firmware's clock does not run; it restarts at 0 when back.
        originNs = now;
        return;
    }
    int64_t steps = 0;
    while (originNs + (machine.NowMs() + 1) * NsPerMs <= now) {
        if (++steps > MaxCatchUpMs) {
            originNs = now - machine.NowMs() * NsPerMs;
            break;
        }
        if (trafficWaiting && !faults.Silent(now)) machine.NoteTraffic();
        machine.StepMs();
    }
}

void SimBoard::DrainSocket(platform::UdpSocket& socket, uint16_t localPort, int64_t now) {
    uint8_t buffer[MaxGraphDatagram];
    // The read does not block (0 when nothing waits), so no readiness poll is needed per
    // datagram. A bounded number per wake keeps one flooded socket from starving the reports.
    for (int i = 0; i < 64; ++i) {
        uint32_t from = 0;
        uint16_t fromPort = 0;
        const int n = socket.ReceiveFrom(buffer, sizeof(buffer), &from, &fromPort);
        if (n <= 0) break;
        HandleIncoming(buffer, static_cast<size_t>(n), from, fromPort, localPort, now, false);
    }
}

// ---- Incoming datagrams ------------------------------------------------------------------

void SimBoard::Feed(const uint8_t* data, size_t length, uint32_t from, uint16_t fromPort,
                    uint16_t localPort, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex);
    if (epochNs == 0) epochNs = originNs = now;
    Advance(now, length > 0);
    HandleIncoming(data, length, from, fromPort, localPort, now, false);
    SendDue(now);
    SendReports(now);
}

void SimBoard::HandleIncoming(const uint8_t* data, size_t length, uint32_t from, uint16_t fromPort,
                              uint16_t localPort, int64_t now, bool replayed, bool posted) {
    // On the wire when it arrived (a delayed datagram is noted once, not when replayed).
    if (wire != nullptr && !replayed && !posted)
        wire->Note(true, address, localPort, from, fromPort, data, length);
    bool lost = !Online(now) || faults.Silent(now) || (!replayed && faults.DropIncoming()) ||
                (localPort == ostrel::MacroPort && !macroListening);
    if (!lost && !replayed && faults.DelayIncoming()) {
        // Recorded when it is handled; a full queue loses it.
        if (delayedIn.Push(now + faults.DelayNs(), from, fromPort, localPort, data, length)) return;
        lost = true;
    }
    const bool motion = !lost && !replayed && CarriesVectors(data, length);
    if (motion && !holding && length <= sizeof held.data && faults.ReorderMotion()) {
        // Held back until the next motion datagram has been handled (or a while has passed).
        held.dueNs = now + ReorderHoldNs;
        held.address = from;
        held.port = fromPort;
        held.localPort = localPort;
        held.length = length;
        std::memcpy(held.data, data, length);
        holding = true;
        return;
    }

    // An injected motion fault meets the next datagrams that carry vectors.
    MotionFault motionFault = MotionFault::Drop;
    uint32_t motionStatus = 0;
    const bool motionFaulted = !lost && CarriesVectors(data, length) &&
                               faults.TakeMotionFault(&motionFault, &motionStatus);
    if (motionFaulted && motionFault == MotionFault::Drop) {
        lost = true;
        Log(prefix + "motion block lost (injected)");
    }

    ReceivedDatagram& entry = record.Append();
    entry.timeNs = now;
    entry.fromAddress = from;
    entry.fromPort = fromPort;
    entry.localPort = localPort;
    entry.code = length >= 8 ? ReadWord(data, 4) : 0;
    entry.bytes.assign(data, data + length);
    entry.delayed = replayed;
    if (lost) {
        entry.dropped = true;
        ++datagramsDropped;
        return;
    }

    ++datagramsReceived;
    machine.NoteTraffic();
    PacketChecker::Check(data, length, localPort, entry.violations);

    uint32_t status = 0;
    if (motionFaulted && motionFault == MotionFault::Refuse) {
        entry.refused = true;
        Answer(entry.code, {false, motionStatus}, from, fromPort, now);
        Log(prefix + "refused motion block of " + CommandName(entry.code) +
            " with injected status " + std::to_string(motionStatus));
    } else if (length >= 8 && faults.TakeRefusal(entry.code, &status)) {
        entry.refused = true;
        Answer(entry.code, {false, status}, from, fromPort, now);
        Log(prefix + "refused " + (CommandName(entry.code) ? CommandName(entry.code) : "?") +
            " with injected status " + std::to_string(status));
    } else if (ExpectedRequestLength(data, length) == static_cast<long>(length)) {
        if (motionFaulted && motionFault == MotionFault::Overflow) {
            machine.OverflowNextBlock();
            Log(prefix + "motion block overflows the buffer (injected)");
        }
        Dispatch(entry, data, length, now);
    }

    violationCount += entry.violations.size();
    for (const auto& v : entry.violations) Log(prefix + "violation: " + v);

    if (!motion) return;
    // The network hands the board a second copy, or the held datagram after this one.
    if (faults.DuplicateMotion()) {
        Log(prefix + "motion datagram arrives twice (injected)");
        HandleIncoming(data, length, from, fromPort, localPort, now, true);
    }
    ReleaseHeld(now);
}

void SimBoard::ReleaseHeld(int64_t now) {
    if (!holding) return;
    holding = false;
    Log(prefix + "motion datagram arrives after the next one (injected)");
    HandleIncoming(held.data, held.length, held.address, held.port, held.localPort, now, true);
}

void SimBoard::Dispatch(ReceivedDatagram& entry, const uint8_t* data, size_t length, int64_t now) {
    const uint32_t code = entry.code;
    const uint32_t from = entry.fromAddress;
    const uint16_t port = entry.fromPort;

    switch (code) {
        case DISCOVER: {
            DiscoverRequest request;
            if (!Read(data, length, request) || request.magic != DiscoveryMagic) return;
            DiscoverReply reply{};
            reply.header = {PacketMagic, DISCOVER_REPLY};
            reply.address = address;
            reply.versionWord = MakeVersionWord(identity.firmwareVersion, identity.boardId);
            reply.serial = identity.serial;
            reply.fpgaWord = MakeFpgaWord(identity.fpgaVersion);
            Send(from, port, &reply, sizeof(reply), now);
            return;
        }
        case START_SESSION: {
            StartSessionPacket packet;
            if (!Read(data, length, packet) || packet.startCode != SessionStartCode) return;
            const bool fresh = !machine.SessionActive() || packet.sessionId != machine.SessionId();
            machine.StartSession(packet.sessionId, packet.tickPeriodMs);
            sessionAddress = from;
            sessionPort = port;
            if (fresh) {
                // Reports come at the period the plug-in announces, the first half a period
                // after the session starts. A real board reports on its own clock, unrelated
                // to the host's; the plug-in restarts its timer after sleeps that are whole
                // multiples of its period, so a report grid anchored at the session start
                // itself would fall right on its ticks, and every report late by a few
                // microseconds would miss its tick.
                nextReportNs = now + static_cast<int64_t>(machine.PeriodMs()) * NsPerMs / 2;
                lastReportNs = 0;
                haveLastDecoded = false;
                haveExpectedNumber = false;
            }
            return;
        }
        case ARM_DRIVES: {
            ArmDrivesPacket packet;
            if (!Read(data, length, packet)) return;
            BoardMachine::Reply reply;
            if (packet.armFlag == 1) {
                reply = machine.Arm(packet.sessionId, packet.outputEnableMask);
            } else {
                machine.Disarm();
            }
            Answer(code, reply, from, port, now);
            return;
        }
        case ABORT_SEQUENCES: {
            AbortSequencesPacket packet;
            if (Read(data, length, packet)) machine.AbortSequences();
            return;
        }
        case DOWNLOAD_SYSTEM_CONFIG: {
            SystemConfigPacket packet;
            if (!Read(data, length, packet)) return;
            machine.StoreSystemConfig(packet);
            Answer(code, {}, from, port, now);
            return;
        }
        case DOWNLOAD_SPINDLE_CONFIG: {
            SpindleConfigPacket packet;
            if (!Read(data, length, packet)) return;
            machine.StoreSpindleConfig(packet);
            Answer(code, {}, from, port, now);
            return;
        }
        case DOWNLOAD_PID_CONFIG: {
            PidConfigPacket packet;
            if (!Read(data, length, packet)) return;
            Answer(code, machine.StorePid(packet.channel, packet.record), from, port, now);
            return;
        }
        case DOWNLOAD_AXIS_CONFIG: {
            AxisConfigPacket packet;
            if (!Read(data, length, packet)) return;
            Answer(code, machine.StoreMotor(packet.motor, packet.record), from, port, now);
            return;
        }
        case SYNC_SLAVE_POSITION: {
            SyncSlavePositionPacket packet;
            if (Read(data, length, packet))
                machine.SyncSlavePosition(packet.slaveMotor, packet.position);
            return;
        }
        case OUTPUT_UPDATE: {
            OutputUpdatePacket packet;
            if (!Read(data, length, packet)) return;
            machine.ApplyOutputUpdate(packet);
            HandleMotion(entry, data + OutputUpdateFixedBytes, length - OutputUpdateFixedBytes,
                         true);
            return;
        }
        case MOTION_DATA:
            HandleMotion(entry, data, length, false);
            return;
        case SET_SYNC_OUTPUTS: {
            SetSyncOutputsPacket packet;
            if (Read(data, length, packet)) {
                machine.SetSyncOutputs(packet.vectorNumber, packet.changedMask, packet.values);
            }
            return;
        }
        case START_HOMING: {
            StartHomingPacket packet;
            if (Read(data, length, packet))
                Answer(code, machine.StartHoming(packet), from, port, now);
            return;
        }
        case RESET_ENCODER: {
            ResetEncoderPacket packet;
            if (Read(data, length, packet))
                machine.ResetEncoder(static_cast<uint32_t>(packet.encoder));
            return;
        }
        case START_PROBE: {
            StartProbePacket packet;
            if (Read(data, length, packet))
                Answer(code, machine.StartProbe(packet.probeInput), from, port, now);
            return;
        }
        case END_PROBE:
            machine.EndProbe();
            return;
        case START_RIGID_TAP: {
            StartRigidTapPacket packet;
            if (Read(data, length, packet))
                Answer(code, machine.StartRigidTap(packet), from, port, now);
            return;
        }
        case MOVE_MOTOR_VELOCITY: {
            MoveMotorVelocityPacket packet;
            if (Read(data, length, packet))
                Answer(code, machine.MoveMotor(packet), from, port, now);
            return;
        }
        case STOP_MOTOR_MOTION: {
            StopMotorMotionPacket packet;
            if (Read(data, length, packet)) machine.StopMotor(packet.motor);
            return;
        }
        case THREADING_SYNC: {
            ThreadingSyncPacket packet;
            if (Read(data, length, packet))
                machine.ThreadingSync(packet.enable != 0, packet.targetRpm);
            return;
        }
        case THC_CONTROL: {
            ThcControlPacket packet;
            if (Read(data, length, packet))
                Answer(code, machine.ThcControl(packet), from, port, now);
            return;
        }
        case MOTOR_GRAPH_STREAM: {
            MotorGraphStreamPacket packet;
            if (!Read(data, length, packet)) return;
            machine.GraphStream(packet.enable != 0, static_cast<uint32_t>(packet.motor));
            graphAddress = from;
            graphPort = port;
            return;
        }
        case RESTART_DEVICE_MACRO: {
            RestartDeviceMacroPacket packet;
            if (Read(data, length, packet) && packet.magic == MacroMagic) machine.RestartMacro();
            return;
        }
        default:
            if (code >= RESET_MOTOR_POSITION && code <= RESET_MOTOR_POSITION_LAST) {
                ResetMotorPositionPacket packet;
                if (Read(data, length, packet))
                    machine.ResetMotorPosition(code - RESET_MOTOR_POSITION);
            }
            return;
    }
}

void SimBoard::HandleMotion(ReceivedDatagram& entry, const uint8_t* block, size_t length,
                            bool opensTick) {
    DecodedBlock& decoded = decodeScratch;  // reused: its vector keeps its capacity
    const auto result =
        MotionDecoder::Decode(block, length, haveLastDecoded ? &lastDecoded : nullptr, opensTick,
                              decoded, entry.violations);
    if (result == MotionDecoder::Result::Malformed || decoded.vectors.empty()) return;

    // The plug-in numbers its vectors consecutively from its last disarm; the check runs only
    // while the board is armed (vectors sent to a disarmed board restart at 0 later).
    if (!machine.Armed() || machine.ArmGeneration() != expectedArmGeneration) {
        haveExpectedNumber = false;
    }
    if (machine.Armed()) {
        for (const auto& v : decoded.vectors) {
            if (haveExpectedNumber && v.vector.number != expectedNumber) {
                char text[120];
                std::snprintf(text, sizeof(text), "%s: vector number %u where %u was due",
                              CommandName(entry.code), v.vector.number, expectedNumber);
                entry.violations.push_back(text);
            }
            expectedNumber = v.vector.number + 1;
            haveExpectedNumber = true;
            expectedArmGeneration = machine.ArmGeneration();
        }
    }
    lastDecoded = decoded.vectors.back().vector;
    haveLastDecoded = true;

    const uint32_t generation = machine.ArmGeneration();
    const auto outcome = machine.QueueMotion(decoded);
    if (machine.ArmGeneration() != generation) haveExpectedNumber = false;

    entry.firstVector = record.NextVectorIndex();
    entry.vectorCount = static_cast<uint32_t>(decoded.vectors.size());
    for (const auto& v : decoded.vectors) {
        RecordedVector recorded;
        recorded.datagram = entry.sequence;
        recorded.vector = v.vector;
        recorded.moveId = v.moveId;
        recorded.packetSequence = decoded.sequence;
        recorded.queued = outcome == BoardMachine::MotionOutcome::Queued;
        record.AddVector(recorded);
    }
}

// ---- Outgoing datagrams ------------------------------------------------------------------

void SimBoard::Answer(uint32_t code, const BoardMachine::Reply& reply, uint32_t to, uint16_t port,
                      int64_t now) {
    ReplyPacket packet{};
    packet.header = {PacketMagic, code | (reply.accepted ? ACK_FLAG : REFUSE_FLAG)};
    packet.status = reply.status;
    if (const int64_t late = faults.AnswerDelayNs(code); late > 0) {
        // A slow board: the answer waits in the outgoing queue (lost when the queue is full).
        if (!Online(now) || faults.Silent(now) ||
            !delayedOut.Push(now + late, to, port, 0, &packet, sizeof(packet))) {
            ++datagramsDropped;
        }
        return;
    }
    Send(to, port, &packet, sizeof(packet), now);
}

void SimBoard::Send(uint32_t to, uint16_t port, const void* data, size_t length, int64_t now) {
    if (!Online(now) || faults.Silent(now) || faults.DropOutgoing()) {
        ++datagramsDropped;
        return;
    }
    // A stranger on the subnet sends to the session as well.
    if (to == sessionAddress && port == sessionPort && faults.ForeignOutgoing())
        SendForeignCopy(to, port, data, length);
    // Cut short on the way: the receiver gets the first half.
    if (faults.TruncateOutgoing()) length = std::max<size_t>(4, length / 2);
    if (faults.DelayOutgoing()) {
        if (!delayedOut.Push(now + faults.DelayNs(), to, port, 0, data, length)) ++datagramsDropped;
        return;
    }
    SendNow(to, port, data, length);
}

void SimBoard::SendForeignCopy(uint32_t to, uint16_t port, const void* data, size_t length) {
    if (!foreignOpened) {
        // The stranger lives at .250 of the board's subnet (no board of a simulator goes there).
        const uint32_t stranger = (address & 0x00FFFFFFu) | (ForeignHost << 24);
        foreignOpened = true;
        if (!foreignSocket.Open(stranger, 0)) Log(prefix + "cannot open the stranger's socket");
    }
    uint8_t copy[MaxGraphDatagram];
    length = std::min(length, sizeof copy);
    std::memcpy(copy, data, length);
    // A report from the stranger carries a session that is not the board's.
    if (length >= sizeof(StatusReport) && ReadWord(copy, 4) == STATUS_REPORT) {
        const uint32_t foreign = ReadWord(copy, offsetof(StatusReport, sessionId)) ^ 0x5A5Au;
        std::memcpy(copy + offsetof(StatusReport, sessionId), &foreign, sizeof foreign);
    }
    foreignSocket.SendTo(to, port, copy, length);
}

void SimBoard::SendNow(uint32_t to, uint16_t port, const void* data, size_t length) {
    if (wire != nullptr)
        wire->Note(false, address, CommandPort, to, port, static_cast<const uint8_t*>(data),
                   length);
    if (commandSocket.SendTo(to, port, data, length) > 0) ++datagramsSent;
}

void SimBoard::SendDue(int64_t now) {
    while (delayedOut.PopDue(now, scratch)) {
        if (Online(now) && !faults.Silent(now))
            SendNow(scratch.address, scratch.port, scratch.data, scratch.length);
    }
    if (!machine.SessionActive() || !Online(now)) {
        pendingMessages.clear();
        pendingForceSync = pendingIgnored = 0;
    } else {
        for (const auto& text : pendingMessages) {
            BoardMessagePacket packet{};
            packet.header = {PacketMagic, BOARD_MESSAGE};
            const size_t n = std::min(text.size(), sizeof(packet.text));
            packet.length = static_cast<uint16_t>(n);
            std::memcpy(packet.text, text.data(), n);
            Send(sessionAddress, sessionPort, &packet, BoardMessageTextOffset + n, now);
        }
        pendingMessages.clear();
        for (; pendingForceSync > 0; --pendingForceSync) {
            BoardSignalPacket packet{{PacketMagic, FORCE_SYNC}, 0};
            Send(sessionAddress, sessionPort, &packet, sizeof(packet), now);
        }
        for (; pendingIgnored > 0; --pendingIgnored) {
            BoardSignalPacket packet{{PacketMagic, IGNORED_BOARD_CODE}, 0};
            Send(sessionAddress, sessionPort, &packet, sizeof(packet), now);
        }
    }
    int32_t positions[MotorCount];
    if (machine.TakeProbeTrigger(positions) && machine.SessionActive()) {
        ProbeTriggeredPacket packet{};
        packet.header = {PacketMagic, PROBE_TRIGGERED};
        std::memcpy(packet.position, positions, sizeof(positions));
        Send(sessionAddress, sessionPort, &packet, sizeof(packet), now);
    }
    MotorGraphSamplesPacket graph;
    if (machine.TakeGraphPacket(graph) && graphPort != 0)
        Send(graphAddress, graphPort, &graph, sizeof(graph), now);
}

void SimBoard::SendReports(int64_t now) {
    if (!machine.SessionActive() || !Online(now) || now < nextReportNs) return;
    StatusReport report{};
    report.header = {PacketMagic, STATUS_REPORT};
    machine.FillReport(report);
    // 102.4 time-stamp units per microsecond; the counters wrap like the board's.
    const auto stamp = static_cast<uint32_t>(static_cast<uint64_t>((now - epochNs) * 0.1024));
    report.timeStampA = stamp;
    report.timeStampB = stamp;
    // A lossy network that loses status reports only: the board has sent the report, the
    // plug-in never sees it, and commands and their answers still get through.
    if (faults.DropReport()) {
        ++datagramsDropped;
    } else {
        Send(sessionAddress, sessionPort, &report, sizeof(report), now);
    }
    ++reportsSent;
    machine.AfterReport();

    if (lastReportNs != 0) {
        const double micros = static_cast<double>(now - lastReportNs) / 1000.0;
        const int bucket =
            std::min(TimingBuckets - 1, static_cast<int>(micros / TimingBucketMicros));
        ++intervalHistogram[bucket];
        if (intervalCount == 0 || micros < intervalMinMicros) intervalMinMicros = micros;
        intervalMaxMicros = std::max(intervalMaxMicros, micros);
        intervalSumMicros += micros;
        ++intervalCount;
    }
    lastReportNs = now;
    // Absolute deadlines, like a hardware clock's: lateness does not accumulate, and a long
    // stall skips the missed reports but keeps the grid.
    const int64_t period = static_cast<int64_t>(machine.PeriodMs()) * NsPerMs;
    nextReportNs += period;
    if (nextReportNs <= now) nextReportNs += ((now - nextReportNs) / period + 1) * period;
}

void SimBoard::FlushEvents() {
    for (const auto& line : machine.TakeEvents()) Log(prefix + line);
}

void SimBoard::Log(const std::string& line) {
    if (log) log(line);
}

}  // namespace sim
