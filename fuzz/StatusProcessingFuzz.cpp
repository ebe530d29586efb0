// Fuzzes status processing: runs of datagrams of every kind the board sends on the stream link
// (status reports, board messages, FORCE_SYNC, PROBE_TRIGGERED, the ignored 0xD050, anything
// else), of any length and content, go through the same StatusProcessor the update tick runs,
// each from an exact-size heap copy so that a read past its end shows under the sanitizers.
// Arithmetic on the report's fields (position differences, time-stamp intervals, speeds,
// averages, the fault texts) runs under the undefined-behaviour sanitizer.
//
// A model of the rules checks every step: what is dropped as too short, that only a whole
// report of the right session is kept (its first 404 bytes exactly) and passes positions for the
// driven motors only, that a foreign session disconnects and reports before anything else and
// keeps nothing, that motors not driven keep their moving flag, that FORCE_SYNC holds motion
// for 50 ms worth of ticks, and that every datagram with a header restarts the silence count.
//
// Input: byte 0 options (bits 0-2 the timer period, bit 3 the host wants the drives armed,
// bit 4 an error is latched at the start, bit 5 each report is taken as of the plug-in's own
// session, bit 6 the configuration is present), byte 1 the driven motors, byte 2 the motors
// whose feedback runs on time stamp A, byte 3 the moving threshold; then datagrams, each a
// little-endian u16 length (taken modulo 1201) followed by its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "link/Packets.h"
#include "link/Protocol.h"
#include "runtime/ReportSnapshot.h"
#include "runtime/StatusProcessor.h"
#include "runtime/StatusTarget.h"

namespace {

constexpr int kMaxDatagrams = 16;
constexpr int kPeriods[] = {1, 2, 4, 6, 10, 100, 333, 500};

#define CHECK(condition)                    \
    do {                                    \
        if (!(condition)) __builtin_trap(); \
    } while (0)

class Recorder final : public StatusTarget {
public:
    void SetMotorPosition(int motor, double counts) override {
        CHECK(motor >= 0 && motor < 8);
        positionSet[motor] = true;
        position[motor] = counts;
        ++calls;
    }
    void SetMotorVelocity(int motor, double) override {
        CHECK(motor >= 0 && motor < 8);
        CHECK(positionSet[motor]);  // a speed only follows its motor's position
        ++calls;
    }
    void SetSpindleSensorRpm(double) override { ++calls; }
    void SetMoveId(int id) override {
        moveId = id;
        ++moveIds;
        ++calls;
    }
    void ReportError(const char* text) override {
        CHECK(text != nullptr);
        CHECK(std::strlen(text) < 512);
        if (calls == 0) firstWasError = true;
        latch = true;
        ++errors;
        ++calls;
    }
    bool ErrorLatched() const override { return latch; }
    void Disconnect() override {
        CHECK(calls == 0);  // before anything else of its report
        ++disconnects;
        ++calls;
    }
    void ConfirmSyncOutputs(uint32_t) override { ++calls; }
    void ProbeTriggered(const int32_t (&positions)[8]) override {
        std::memcpy(probe, positions, sizeof probe);
        ++probes;
        ++calls;
    }

    void Reset() {
        for (bool& b : positionSet) b = false;
        calls = 0;
        moveIds = 0;
        errors = 0;
        disconnects = 0;
        probes = 0;
        firstWasError = false;
    }

    bool positionSet[8] = {};
    double position[8] = {};
    int32_t probe[8] = {};
    int moveId = 0;
    int calls = 0;
    int moveIds = 0;
    int errors = 0;
    int disconnects = 0;
    int probes = 0;
    bool firstWasError = false;
    bool latch = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t options = data[0];
    const int period = kPeriods[options & 7];
    const bool sessionFromReport = (options & 0x20) != 0;

    StatusProcessor processor;
    Recorder target;
    target.latch = (options & 0x10) != 0;
    uint16_t thresholds[8];
    ostrel::MotorRecord motors[8] = {};
    for (int m = 0; m < 8; ++m) {
        thresholds[m] = static_cast<uint16_t>(data[3] * (m + 1));
        motors[m].pidFeedbackSource = (data[2] >> m) & 1;
    }
    std::atomic<uint32_t> silenceTicks{1};
    std::atomic<uint32_t> armCheckTicks{static_cast<uint32_t>(data[3])};
    std::atomic<uint16_t> movingMotors{static_cast<uint16_t>(data[2] | 0xFF00)};
    std::atomic<int32_t> motionHoldOff{-7};
    bool reportReceived = false;
    ReportSnapshot lastReport;

    StatusFields fields;
    fields.sessionId = 0x1234;
    fields.outputEnableMask = data[1];
    fields.armed = (options & 0x08) != 0;
    fields.tickCount = data[2] * 1000u;
    fields.loopIntervalMs = period;
    fields.performanceFrequency = 1e9;
    if (options & 0x40) {
        fields.motionThresholdCounts = thresholds;
        fields.motors = motors;
    }
    fields.silenceTicks = &silenceTicks;
    fields.armCheckTicks = &armCheckTicks;
    fields.movingMotors = &movingMotors;
    fields.motionHoldOff = &motionHoldOff;
    fields.reportReceived = &reportReceived;
    fields.lastReport = &lastReport;

    size_t at = 4;
    for (int n = 0; n < kMaxDatagrams && at + 2 <= size; ++n) {
        size_t length = (static_cast<size_t>(data[at]) | (static_cast<size_t>(data[at + 1]) << 8)) %
                        (ostrel::MaxDatagram + 1);
        at += 2;
        if (length > size - at) length = size - at;
        const std::unique_ptr<uint8_t[]> datagram(new uint8_t[length > 0 ? length : 1]);
        if (length > 0) std::memcpy(datagram.get(), data + at, length);
        at += length;

        const uint32_t code = length >= 8 ? ostrel::ReadWord(datagram.get(), 4) : 0;
        const bool isReport =
            code == ostrel::STATUS_REPORT && length >= sizeof(ostrel::StatusReport);
        if (isReport && sessionFromReport) fields.sessionId = ostrel::ReadWord(datagram.get(), 308);
        const ostrel::StatusReport before = lastReport.Load();
        const uint16_t movingBefore = movingMotors.load();
        const bool latchedBefore = target.latch;
        silenceTicks.store(5);
        reportReceived = false;
        target.Reset();

        const StatusProcessor::Outcome outcome =
            processor.ProcessDatagram(datagram.get(), length, fields, target);

        // Too short: nothing read, nothing done (the silence count restarts once a header is in).
        bool tooShort = length < 8;
        if (code == ostrel::STATUS_REPORT) tooShort = length < sizeof(ostrel::StatusReport);
        if (code == ostrel::BOARD_MESSAGE) tooShort = length < 10;
        if (code == ostrel::PROBE_TRIGGERED)
            tooShort = length < sizeof(ostrel::ProbeTriggeredPacket);
        CHECK((outcome == StatusProcessor::Outcome::TooShort) == tooShort);
        CHECK((silenceTicks.load() == 0) == (length >= 8));
        if (outcome == StatusProcessor::Outcome::TooShort ||
            outcome == StatusProcessor::Outcome::Ignored) {
            CHECK(target.calls == 0);
        }
        if (outcome == StatusProcessor::Outcome::Ignored) {
            CHECK(code != ostrel::STATUS_REPORT && code != ostrel::BOARD_MESSAGE &&
                  code != ostrel::FORCE_SYNC && code != ostrel::PROBE_TRIGGERED);
        }

        if (code == ostrel::FORCE_SYNC && length >= 8) {
            CHECK(motionHoldOff.load() == 50 / period);
        }
        if (code == ostrel::PROBE_TRIGGERED && !tooShort) {
            CHECK(target.probes == 1);
            CHECK(std::memcmp(target.probe, datagram.get() + 8, sizeof target.probe) == 0);
        }

        const ostrel::StatusReport after = lastReport.Load();
        if (isReport) {
            CHECK(reportReceived);
            const uint32_t session = ostrel::ReadWord(datagram.get(), 308);
            if (session != fields.sessionId) {
                // A foreign session: disconnect, the one message, nothing kept, drain ends.
                CHECK(outcome == StatusProcessor::Outcome::SessionMismatch);
                CHECK(target.disconnects == 1 && target.errors == 1 && target.calls == 2);
                CHECK(std::memcmp(&before, &after, sizeof after) == 0);
                return 0;
            }
            CHECK(outcome == StatusProcessor::Outcome::Handled);
            CHECK(target.disconnects == 0);
            CHECK(std::memcmp(&after, datagram.get(), sizeof after) == 0);
            CHECK(target.moveIds == 1 && target.moveId == static_cast<int>(after.moveId));
            for (int m = 0; m < 8; ++m) {
                const bool driven = (fields.outputEnableMask >> m) & 1;
                CHECK(target.positionSet[m] == driven);
                if (driven) CHECK(target.position[m] == static_cast<double>(after.position[m]));
            }
            const uint16_t undriven = static_cast<uint16_t>(~fields.outputEnableMask);
            CHECK((movingMotors.load() & undriven) == (movingBefore & undriven));
            // Errors only for the board disarming itself while wanted armed and not latched.
            if (target.errors > 0) {
                CHECK(fields.armed && !latchedBefore && before.armed != 0 && after.armed == 0);
            }
        } else {
            CHECK(!reportReceived);
            CHECK(std::memcmp(&before, &after, sizeof after) == 0);
        }
    }
    return 0;
}
