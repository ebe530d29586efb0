// The operations of a simulated board that other threads call: identity and machine settings,
// fault injection, queued sends, and the snapshot, record and timing queries; see SimBoard.h.
//
// Each takes the board's lock for its whole length and nothing more: the board's thread holds
// the same lock only while it works, never while it sleeps, so a call waits at most for one
// wake's handling. Sends asked for here are queued for the board's thread, which owns the
// sockets.
#include <algorithm>
#include <cstring>
#include <vector>

#include "link/Protocol.h"
#include "platform/Clock.h"
#include "sim/SimBoard.h"

namespace sim {

namespace {

// Converts the millisecond arguments below to the monotonic clock's nanoseconds; for example,
// GoSilent(250) ends the silence 250 000 000 ns from now.
constexpr int64_t NsPerMs = 1000000;

}  // namespace

void SimBoard::SetIdentity(const BoardIdentity& value) {
    std::lock_guard<std::mutex> lock(mutex);
    identity = value;
}

BoardIdentity SimBoard::Identity() const {
    std::lock_guard<std::mutex> lock(mutex);
    return identity;
}

// The edit runs while the board's lock is held. It must not call any of this board's locking
// methods, because std::mutex is not recursive. It should also stay short, since the board's
// thread waits on the same lock.
void SimBoard::UpdateMachine(const std::function<void(MachineSettings&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex);
    edit(machine.Settings());
}

void SimBoard::SetInput(int input, bool active) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetInput(input, active);
}

void SimBoard::SetEmergencyStop(bool pressed) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetEmergencyStop(pressed);
}

void SimBoard::SetAnalogInput(int channel, int16_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetAnalogInput(channel, value);
}

void SimBoard::SetEncoder(int channel, int32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetEncoder(channel, count);
}

void SimBoard::SetBoardFloat(int slot, uint8_t registerNumber, float value) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetBoardFloat(slot, registerNumber, value);
}

void SimBoard::SetMacroPortListening(bool listening) {
    std::lock_guard<std::mutex> lock(mutex);
    macroListening = listening;
}

void SimBoard::SetBoardLeds(uint32_t leds) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetBoardLeds(leds);
}

void SimBoard::SetMotorPosition(int motor, double position) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.SetMotorPosition(motor, position);
}

void SimBoard::SetFaults(const FaultSettings& value) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.SetSettings(value);
}

// Copies the current settings, changes only the report share and stores the whole set back under
// one lock, so every other fault share stays as it was.
void SimBoard::SetReportLoss(double share) {
    std::lock_guard<std::mutex> lock(mutex);
    FaultSettings settings = faults.Settings();
    settings.dropReports = share;
    faults.SetSettings(settings);
}

// Reads, edits and stores the settings under a single lock, so two threads editing at once cannot
// lose each other's changes. As with UpdateMachine, the edit must not call back into this board.
void SimBoard::UpdateFaults(const std::function<void(FaultSettings&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex);
    FaultSettings settings = faults.Settings();
    edit(settings);
    faults.SetSettings(settings);
}

void SimBoard::StallMotor(int motor) {
    std::lock_guard<std::mutex> lock(mutex);
    machine.StallMotor(motor);
}

void SimBoard::TripDriveWatchdog() {
    std::lock_guard<std::mutex> lock(mutex);
    machine.TripDriveWatchdog();
}

void SimBoard::RefuseCommand(uint32_t code, uint32_t status, int times) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.Refuse(code, status, times);
}

void SimBoard::ClearRefusals() {
    std::lock_guard<std::mutex> lock(mutex);
    faults.ClearRefusals();
}

void SimBoard::InjectMotionFault(MotionFault fault, int count, uint32_t status) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.InjectMotionFault(fault, count, status);
}

void SimBoard::GoSilent(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex);
    // The millisecond count is widened to 64 bits before the multiply: 5000 ms gives 5 000 000 000
    // ns, which does not fit in 32 bits.
    faults.SilenceUntil(platform::MonotonicNanoseconds() + static_cast<int64_t>(ms) * NsPerMs);
    Log(prefix + "silent for " + std::to_string(ms) + " ms");
}

// Brings the machine up afresh and keeps the board off the network until now plus offlineMs. Board
// time restarts from now. The received record and the traffic counters are kept.
void SimBoard::Reboot(uint32_t offlineMs) {
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t now = platform::MonotonicNanoseconds();
    machine.PowerOn();
    offlineUntilNs = now + static_cast<int64_t>(offlineMs) * NsPerMs;
    originNs = now;
    // Forgets the session and the graph stream's port, so the board answers nobody until a new
    // session is set up after the reboot.
    sessionAddress = 0;
    sessionPort = 0;
    graphPort = 0;
    haveLastDecoded = haveExpectedNumber = false;
    // Empties the delayed queues and the discovery mailbox, so nothing from before the reboot is
    // handled or sent afterwards.
    delayedIn.Clear();
    delayedOut.Clear();
    holding = false;
    mailboxCount = 0;
    Log(prefix + "rebooting, off the network for " + std::to_string(offlineMs) + " ms");
}

void SimBoard::SendBoardMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    // At most 64 messages wait for the board's thread; beyond that, further texts are dropped
    // without notice.
    if (pendingMessages.size() < 64) pendingMessages.push_back(text);
}

void SimBoard::SendForceSync() {
    std::lock_guard<std::mutex> lock(mutex);
    // A count rather than a flag, so three calls made before the board's thread wakes ask for
    // three sends.
    ++pendingForceSync;
}

void SimBoard::SendIgnoredCode() {
    std::lock_guard<std::mutex> lock(mutex);
    ++pendingIgnored;
}

// Called by the discovery thread for every board with the same datagram. The bytes are copied, so
// the caller may reuse its buffer at once. When the fixed mailbox is full, or the datagram exceeds
// a slot's capacity, it is dropped silently.
void SimBoard::PostDiscovery(const uint8_t* data, size_t length, uint32_t from, uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex);
    if (mailboxCount == MailboxSize || length > ostrel::MaxDatagram) return;
    Posted& p = mailbox[mailboxCount++];
    p.from = from;
    p.port = port;
    p.length = length;
    std::memcpy(p.data, data, length);
}

BoardSnapshot SimBoard::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t now = platform::MonotonicNanoseconds();
    BoardSnapshot s;
    // The machine fills its share of the snapshot first; the board-level fields are then added.
    // Online and silent are judged at the same instant, so the two agree.
    machine.FillSnapshot(s);
    s.address = address;
    s.identity = identity;
    s.online = Online(now);
    s.silent = faults.Silent(now);
    s.sessionAddress = sessionAddress;
    s.sessionPort = sessionPort;
    s.datagramsReceived = datagramsReceived;
    s.datagramsDropped = datagramsDropped;
    s.datagramsSent = datagramsSent;
    s.reportsSent = reportsSent;
    s.violations = violationCount;
    return s;
}

// This and the record queries below return copies made under the lock, so the caller can walk them
// after the board's thread has moved on.
std::vector<ReceivedDatagram> SimBoard::Datagrams() const {
    std::lock_guard<std::mutex> lock(mutex);
    return record.Datagrams();
}

std::vector<ReceivedDatagram> SimBoard::DatagramsWithCode(uint32_t code) const {
    std::lock_guard<std::mutex> lock(mutex);
    return record.WithCode(code);
}

size_t SimBoard::CountCode(uint32_t code) const {
    std::lock_guard<std::mutex> lock(mutex);
    return record.CountCode(code);
}

std::vector<RecordedVector> SimBoard::Vectors() const {
    std::lock_guard<std::mutex> lock(mutex);
    return record.Vectors();
}

std::vector<std::string> SimBoard::Violations() const {
    std::lock_guard<std::mutex> lock(mutex);
    return record.Violations();
}

uint64_t SimBoard::ViolationCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return violationCount;
}

void SimBoard::ClearRecord() {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the record is emptied; ViolationCount and the snapshot's counters keep their totals.
    record.Clear();
}

ReportTiming SimBoard::Timing() const {
    std::lock_guard<std::mutex> lock(mutex);
    ReportTiming t;
    t.intervals = intervalCount;
    // With no intervals yet, only the zero count is returned and every time stays 0.
    if (intervalCount == 0) return t;
    t.meanMicros = intervalSumMicros / static_cast<double>(intervalCount);
    t.maxMicros = intervalMaxMicros;
    t.minMicros = intervalMinMicros;
    auto percentile = [&](double p) {
        // The wanted value is the 1-based rank of the percentile among the intervals. With 1000
        // intervals and p = 0.99, that is floor(0.99 x 999) + 1 = 990. The loop returns the
        // midpoint of the first bucket whose running total reaches that rank.
        const auto wanted = static_cast<uint64_t>(p * static_cast<double>(intervalCount - 1)) + 1;
        uint64_t seen = 0;
        for (int b = 0; b < TimingBuckets; ++b) {
            seen += intervalHistogram[b];
            if (seen >= wanted) return (b + 0.5) * TimingBucketMicros;
        }
        // Reached only when the buckets together hold fewer than wanted; the histogram's upper
        // edge is reported then.
        return static_cast<double>(TimingBuckets * TimingBucketMicros);
    };
    t.p50Micros = percentile(0.50);
    t.p99Micros = percentile(0.99);
    t.p999Micros = percentile(0.999);
    return t;
}

TickLateness SimBoard::TickTiming(uint32_t windowMs) const {
    // Copies the arrival times under the lock and does the sorting outside it, so the board's
    // thread is not held up by the arithmetic.
    std::vector<int64_t> times;
    int64_t periodNs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t since = platform::MonotonicNanoseconds() - int64_t{windowMs} * NsPerMs;
        record.TimesOf(ostrel::OUTPUT_UPDATE, since, &times);
        periodNs = static_cast<int64_t>(machine.PeriodMs()) * NsPerMs;
    }
    TickLateness t;
    // At least two arrivals are needed to form one spacing, and a period of 0 gives nothing to
    // measure against.
    if (times.size() < 2 || periodNs <= 0) return t;
    std::vector<double> late;
    late.reserve(times.size() - 1);
    // Each spacing beyond the period, in microseconds, floored at 0. With a 1 ms period, gaps of
    // 0.9 ms and 1.3 ms give 0 and 300.
    for (size_t i = 1; i < times.size(); ++i)
        late.push_back(
            static_cast<double>(std::max<int64_t>(0, times[i] - times[i - 1] - periodNs)) / 1000.0);
    std::sort(late.begin(), late.end());
    const auto at = [&](double p) {
        // Indexes by floor(p x count), capped at the last element. With 10 spacings, p99 is index
        // 9, the largest value.
        return late[std::min(late.size() - 1,
                             static_cast<size_t>(p * static_cast<double>(late.size())))];
    };
    t.ticks = late.size();
    t.p50Micros = at(0.50);
    t.p99Micros = at(0.99);
    t.maxMicros = late.back();
    return t;
}

void SimBoard::ResetTiming() {
    std::lock_guard<std::mutex> lock(mutex);
    std::fill(intervalHistogram.begin(), intervalHistogram.end(), 0u);
    intervalCount = 0;
    intervalSumMicros = intervalMaxMicros = intervalMinMicros = 0.0;
    lastReportNs = 0;
}

bool SimBoard::WaitFor(const std::function<bool(const BoardSnapshot&)>& done,
                       uint32_t timeoutMs) const {
    const int64_t deadline =
        platform::MonotonicNanoseconds() + static_cast<int64_t>(timeoutMs) * NsPerMs;
    // Each turn takes a fresh snapshot, which holds the lock only briefly, so the predicate runs
    // unlocked. It is checked before the deadline, so a timeout of 0 still tests it once.
    for (;;) {
        if (done(Snapshot())) return true;
        if (platform::MonotonicNanoseconds() >= deadline) return false;
        platform::SleepMs(1);
    }
}

}  // namespace sim
