// One simulated OSTREL board on loopback: its sockets, its own thread and clock, the handling
// of every datagram it receives, its status reports, fault injection and the record of what it
// received.
//
// The board listens on its address at the command port and the macro port; the discovery
// broadcast is received once per subnet by the Simulator and handed to each board, because on
// loopback a datagram to 127.X.Y.255 reaches only one socket. Every answer goes from the
// command socket to the address and port the request came from; status reports go to the
// sender of START_SESSION.
//
// Threading: the board's thread sleeps until the next report or the next datagram (never
// longer than a few milliseconds), then advances the machine to the present one millisecond
// at a time, handles what arrived and sends what is due. One mutex guards the machine, the
// record and the fault settings; the thread holds it while it works (never while it waits),
// and every public operation takes it, so any thread may call them. Operations that send
// (board message, force sync) are queued and sent by the board's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"
#include "sim/BoardMachine.h"
#include "sim/DatagramRecord.h"
#include "sim/DelayQueue.h"
#include "sim/FaultInjector.h"
#include "sim/MotionDecoder.h"
#include "sim/SimTypes.h"
#include "sim/WireCapture.h"

namespace sim {

using LogSink = std::function<void(const std::string& line)>;

class SimBoard {
public:
    struct Options {
        uint32_t address = 0;  // network order
        BoardIdentity identity;
        MachineSettings machine;
        uint32_t seed = 1;
        size_t recordCapacity = 16384;
        size_t vectorCapacity = 262144;
        LogSink log;  // faults, violations, session changes; may be empty
        // Executed trajectory file (TrajectoryWriter); empty: none. Opened by Open.
        std::string trajectoryPath;
        // Every datagram received and sent is noted here (the simulator's --record and
        // --pcap); null: none. Discovery requests are noted by the simulator's listener.
        WireCapture* wire = nullptr;
    };

    SimBoard(int index, const Options& options);
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Binds the board's sockets. False (with a reason) when an address or port is taken.
    bool Open(std::string* error);
    // Writes every executed vector to `path` from now on (truncating it); an empty path stops
    // writing. The file is flushed by FlushTrajectory, by the next call and by Stop.
    bool WriteTrajectory(const std::string& path, std::string* error);
    void FlushTrajectory();

    // Starts the board's thread (after Open).
    void Start();
    // Asks the thread to end and waits for it; the sockets are closed. Idempotent.
    void Stop();

    int Index() const { return index; }
    uint32_t Address() const { return address; }
    std::string AddressText() const;

    // ---- Identity and machine -----------------------------------------------------------
    void SetIdentity(const BoardIdentity& identity);
    BoardIdentity Identity() const;
    // Edits the machine model under the board's lock.
    void UpdateMachine(const std::function<void(MachineSettings&)>& edit);
    void SetInput(int input, bool active);
    void SetEmergencyStop(bool pressed);
    void SetAnalogInput(int channel, int16_t value);
    void SetEncoder(int channel, int32_t count);
    void SetBoardFloat(int slot, uint8_t registerNumber, float value);
    void SetBoardLeds(uint32_t leds);
    void SetMotorPosition(int motor, double position);

    // ---- Faults -------------------------------------------------------------------------
    void SetFaults(const FaultSettings& faults);
    // The share 0..1 of status reports lost on the way out; the other fault settings stay.
    void SetReportLoss(double share);
    // Edits the fault settings under the board's lock (the others stay as they are).
    void UpdateFaults(const std::function<void(FaultSettings&)>& edit);
    // Drive faults on cue (see BoardMachine::StallMotor, TripDriveWatchdog).
    void StallMotor(int motor);
    void TripDriveWatchdog();
    // Refuse the next `times` datagrams with this code (times < 0: all) with `status`; the
    // command is answered with the refusal and not carried out.
    void RefuseCommand(uint32_t code, uint32_t status, int times = -1);
    void ClearRefusals();
    // The next `count` datagrams that carry motion vectors meet `fault` (see MotionFault);
    // `status` is the refusal's.
    void InjectMotionFault(MotionFault fault, int count = 1, uint32_t status = 0);
    // Nothing in, nothing out for `ms` (the machine keeps running).
    void GoSilent(uint32_t ms);
    // Restarts the firmware: session, records and buffer lost; off the network for offlineMs.
    void Reboot(uint32_t offlineMs = 1000);
    // Queued; sent to the session's address by the board's thread.
    void SendBoardMessage(const std::string& text);
    void SendForceSync();
    void SendIgnoredCode();
    // Whether the board's macro program takes datagrams on the macro port (on at start). Off,
    // every datagram to that port is recorded as dropped and nothing restarts: a board whose
    // macro port does not answer.
    void SetMacroPortListening(bool listening);

    // ---- Record and state ---------------------------------------------------------------
    BoardSnapshot Snapshot() const;
    std::vector<ReceivedDatagram> Datagrams() const;
    std::vector<ReceivedDatagram> DatagramsWithCode(uint32_t code) const;
    size_t CountCode(uint32_t code) const;
    std::vector<RecordedVector> Vectors() const;
    std::vector<std::string> Violations() const;
    uint64_t ViolationCount() const;
    void ClearRecord();
    ReportTiming Timing() const;
    // How late the plug-in's ticks reached the board over the last windowMs (from the record).
    TickLateness TickTiming(uint32_t windowMs) const;
    void ResetTiming();
    // Polls the snapshot every millisecond until `done` holds or timeoutMs passes.
    bool WaitFor(const std::function<bool(const BoardSnapshot&)>& done, uint32_t timeoutMs) const;

    // Hands the board one datagram as if it had arrived on `localPort` at nowNs, without a
    // socket: the board's clock advances to nowNs, the datagram goes through the same checks,
    // record and handling as one received, and what falls due is sent (nowhere, on a board
    // that was never opened). For fuzzing and stepping a board by hand; not with Start.
    void Feed(const uint8_t* data, size_t length, uint32_t fromAddress, uint16_t fromPort,
              uint16_t localPort, int64_t nowNs);

    // From the Simulator's discovery listener (any thread).
    void PostDiscovery(const uint8_t* data, size_t length, uint32_t fromAddress, uint16_t fromPort);

private:
    void Run();
    int64_t NextWakeNs(int64_t nowNs) const;
    // Runs the machine up to nowNs; trafficWaiting: datagrams wait that came during the catch-up.
    void Advance(int64_t nowNs, bool trafficWaiting);
    void DrainSocket(platform::UdpSocket& socket, uint16_t localPort, int64_t nowNs);
    // posted: a discovery broadcast handed over by the simulator (which has noted it).
    void HandleIncoming(const uint8_t* data, size_t length, uint32_t from, uint16_t fromPort,
                        uint16_t localPort, int64_t nowNs, bool replayed, bool posted = false);
    void Dispatch(ReceivedDatagram& entry, const uint8_t* data, size_t length, int64_t nowNs);
    void HandleMotion(ReceivedDatagram& entry, const uint8_t* block, size_t length, bool opensTick);
    void Answer(uint32_t code, const BoardMachine::Reply& reply, uint32_t to, uint16_t port,
                int64_t nowNs);
    void Send(uint32_t to, uint16_t port, const void* data, size_t length, int64_t nowNs);
    void SendNow(uint32_t to, uint16_t port, const void* data, size_t length);
    void ReleaseHeld(int64_t nowNs);
    void SendForeignCopy(uint32_t to, uint16_t port, const void* data, size_t length);
    void SendDue(int64_t nowNs);
    void SendReports(int64_t nowNs);
    void FlushEvents();
    void Log(const std::string& line);
    bool Online(int64_t nowNs) const { return nowNs >= offlineUntilNs; }

    const int index;
    const uint32_t address;
    const LogSink log;
    WireCapture* const wire;
    std::string prefix;

    platform::UdpSocket commandSocket;
    platform::UdpSocket macroSocket;
    // A discovery request sent to the board's own address rather than the broadcast.
    platform::UdpSocket discoverySocket;
    // The stranger's socket (foreign-sender datagrams), opened at its first use.
    platform::UdpSocket foreignSocket;
    bool foreignOpened = false;
    std::thread thread;
    std::atomic<bool> stopRequested{false};

    mutable std::mutex mutex;
    BoardIdentity identity;
    BoardMachine machine;
    TrajectoryWriter trajectory;
    std::string trajectoryPath;
    DatagramRecord record;
    FaultInjector faults;
    DelayQueue delayedIn;
    DelayQueue delayedOut;
    DelayQueue::Entry scratch;  // the board thread's copy of a delayed datagram
    // A motion datagram held back to arrive after the next one (reordering).
    DelayQueue::Entry held;
    bool holding = false;
    int64_t epochNs = 0;         // board start, for the report time stamps
    int64_t originNs = 0;        // when the machine's millisecond 0 was
    int64_t offlineUntilNs = 0;  // rebooting until then
    int64_t nextMacroPollNs = 0;
    bool macroListening = true;

    // Network side of the session.
    uint32_t sessionAddress = 0;
    uint16_t sessionPort = 0;
    int64_t nextReportNs = 0;
    uint32_t graphAddress = 0;
    uint16_t graphPort = 0;

    // Motion stream checks.
    DecodedBlock decodeScratch;
    bool haveLastDecoded = false;
    ostrel::MotionVector lastDecoded{};
    bool haveExpectedNumber = false;
    uint32_t expectedNumber = 0;
    // The arm the expectation belongs to: a disarm and a new arm start the numbers afresh,
    // even when no vector arrived in between.
    uint32_t expectedArmGeneration = 0;

    // Discovery requests handed over by the Simulator.
    struct Posted {
        uint32_t from;
        uint16_t port;
        size_t length;
        uint8_t data[ostrel::MaxDatagram];
    };
    static constexpr int MailboxSize = 8;
    std::vector<Posted> mailbox;
    int mailboxCount = 0;

    // Queued sends from the API.
    std::vector<std::string> pendingMessages;
    int pendingForceSync = 0;
    int pendingIgnored = 0;

    // Counters and report timing.
    uint64_t datagramsReceived = 0;
    uint64_t datagramsDropped = 0;
    uint64_t datagramsSent = 0;
    uint64_t reportsSent = 0;
    uint64_t violationCount = 0;
    int64_t lastReportNs = 0;
    static constexpr int TimingBucketMicros = 10;
    static constexpr int TimingBuckets = 10000;  // up to 100 ms
    std::vector<uint32_t> intervalHistogram;
    uint64_t intervalCount = 0;
    double intervalSumMicros = 0.0;
    double intervalMaxMicros = 0.0;
    double intervalMinMicros = 0.0;
};

}  // namespace sim
