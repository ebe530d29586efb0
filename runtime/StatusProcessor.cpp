// StatusProcessor: the board's datagrams turned into host updates and operator errors (see
// StatusProcessor.h).
//
// Wire bytes read here (offset 4 is the command word of every datagram):
//   STATUS_REPORT   0x4000D05F  404 bytes, copied whole into an aligned StatusReport
//   BOARD_MESSAGE   0xA042      +8 u16 text length, +10 the text (not terminated)
//   FORCE_SYNC      0xD05A      nothing beyond the header
//   PROBE_TRIGGERED 0xD1FE      +8 eight i32 motor positions
//   0xD050                      recognised and ignored
#include "runtime/StatusProcessor.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "StrFormat/FormatString.h"
#include "config/SharedField.h"
#include "link/Protocol.h"
#include "platform/Clock.h"
#include "runtime/DebugConsole.h"
#include "runtime/PluginIdentity.h"
#include "runtime/ReportSnapshot.h"
#include "runtime/StatusTarget.h"

namespace {

using ostrel::StatusReport;

constexpr double kMicrosecondsPerSecond = 1000000.0;
// Report rate and spindle speed are averaged over these spans of ticks.
constexpr uint32_t kReportRateSpanMs = 1000;
constexpr uint32_t kSpindleSpanMs = 50;
constexpr uint32_t kForceSyncHoldOffMs = 50;

uint32_t TicksOf(uint32_t milliseconds, int loopIntervalMs) {
    return milliseconds / static_cast<uint32_t>(loopIntervalMs > 0 ? loopIntervalMs : 1);
}

bool NewlySet(uint32_t now, uint32_t before, uint32_t bits) {
    return (now & bits) != 0 && (before & bits) == 0;
}

// Seconds between two board time stamps; the counters wrap, so the difference is unsigned.
double TimeStampSeconds(uint32_t now, uint32_t before) {
    const uint32_t ticks = now - before;
    return static_cast<double>(ticks) * ostrel::TimeStampMicroseconds / kMicrosecondsPerSecond;
}

}  // namespace

StatusProcessor::Outcome StatusProcessor::ProcessDatagram(const uint8_t* data, size_t length,
                                                          StatusFields& fields,
                                                          StatusTarget& target) {
    if (data == nullptr || length < sizeof(ostrel::PacketHeader)) {
        shortDatagrams.fetch_add(1, std::memory_order_relaxed);
        return Outcome::TooShort;
    }
    // Any datagram from the board shows that it is alive.
    fields.silenceTicks->store(0, std::memory_order_relaxed);

    switch (ostrel::ReadWord(data, 4)) {
        case ostrel::BOARD_MESSAGE: {
            constexpr size_t kText = ostrel::BoardMessageTextOffset;
            if (length < kText) break;
            uint16_t declared;
            std::memcpy(&declared, data + 8, sizeof declared);
            // A length past the datagram is cut at its end; a NUL inside ends the text early,
            // as terminating it would.
            const size_t available = length - kText;
            const int shown = static_cast<int>(declared < available ? declared : available);
            DebugPrint("Message from %s: %.*s\r\n", kDeviceName, shown,
                       reinterpret_cast<const char*>(data + kText));
            return Outcome::Handled;
        }
        case ostrel::FORCE_SYNC:
            fields.motionHoldOff->store(
                static_cast<int32_t>(TicksOf(kForceSyncHoldOffMs, fields.loopIntervalMs)));
            DebugPrint("Force_Sync Msg Received.\r\n");
            return Outcome::Handled;
        case ostrel::PROBE_TRIGGERED: {
            if (length < sizeof(ostrel::ProbeTriggeredPacket)) break;
            int32_t positions[kMotors];
            std::memcpy(positions, data + offsetof(ostrel::ProbeTriggeredPacket, position),
                        sizeof positions);
            target.ProbeTriggered(positions);
            return Outcome::Handled;
        }
        case ostrel::STATUS_REPORT: {
            if (length < sizeof(StatusReport)) break;
            StatusReport report;
            std::memcpy(&report, data, sizeof report);
            return ProcessReport(report, fields, target);
        }
        default:
            return Outcome::Ignored;
    }
    shortDatagrams.fetch_add(1, std::memory_order_relaxed);
    return Outcome::TooShort;
}

StatusProcessor::Outcome StatusProcessor::ProcessReport(const StatusReport& report,
                                                        StatusFields& fields,
                                                        StatusTarget& target) {
    TrackReportTiming(fields);
    *fields.reportReceived = true;

    // A report of another session is not this board's answer to us: the session is lost.
    if (report.sessionId != fields.sessionId) {
        target.Disconnect();
        target.ReportError("ERROR: Session ID Mismatch. Please retry\n");
        return Outcome::SessionMismatch;
    }

    const StatusReport previous = fields.lastReport->Load();
    target.ConfirmSyncOutputs(report.outputs);
    PassMotors(report, previous, fields, target);
    AverageSpindleSpeed(report, fields, target);

    const bool wasArmed = previous.armed != 0;
    const bool isArmed = report.armed != 0;
    if (wasArmed && !isArmed) DebugPrint("%s, has disarmed\n", kDeviceName);
    const uint32_t armCheck = fields.armCheckTicks->load();
    if (armCheck != 0 && !wasArmed && isArmed) {
        DebugPrint("Arm Status Check delay ignored %d\n", static_cast<int>(armCheck));
        fields.armCheckTicks->store(0);
    }
    if (fields.armed && wasArmed && !isArmed && !target.ErrorLatched()) {
        ReportSelfDisarm(report, previous, fields, target);
    }

    target.SetMoveId(static_cast<int>(report.moveId));
    fields.lastReport->Store(report);
    return Outcome::Handled;
}

void StatusProcessor::TrackReportTiming(const StatusFields& fields) {
    const int64_t now = fields.receivedAt;
    // The first report only starts the measurement: there is no interval before it.
    if (lastReportTime != 0 && now > lastReportTime && fields.performanceFrequency > 0.0) {
        intervalSum += static_cast<double>(now - lastReportTime) / fields.performanceFrequency;
        ++reportCount;
        uint32_t span = TicksOf(kReportRateSpanMs, fields.loopIntervalMs);
        if (span == 0) span = 1;
        if (reportCount >= span) {
            if (intervalSum > 0.0) {
                reportsPerSecond.store(static_cast<double>(reportCount) / intervalSum,
                                       std::memory_order_relaxed);
            }
            intervalSum = 0.0;
            reportCount = 0;
        }
    }
    lastReportTime = now;
}

void StatusProcessor::PassMotors(const StatusReport& report, const StatusReport& previous,
                                 StatusFields& fields, StatusTarget& target) {
    const double dtA = TimeStampSeconds(report.timeStampA, previous.timeStampA);
    const double dtB = TimeStampSeconds(report.timeStampB, previous.timeStampB);
    uint16_t moving = fields.movingMotors->load();
    for (int m = 0; m < kMotors; ++m) {
        const uint16_t bit = static_cast<uint16_t>(1u << m);
        // Motors whose output is not driven keep their moving flag and tell the host nothing.
        if ((fields.outputEnableMask & bit) == 0) continue;

        const int64_t delta =
            static_cast<int64_t>(report.position[m]) - static_cast<int64_t>(previous.position[m]);
        const int64_t threshold = fields.motionThresholdCounts != nullptr
                                      ? ostrel::LoadShared(fields.motionThresholdCounts[m])
                                      : 0;
        // The board's own control of a motor outranks its moving bit; without either, a move
        // beyond the threshold since the last report counts as moving.
        bool isMoving;
        if ((previous.faultWord >> (ostrel::FaultBoardControlShift + m)) & 1u) {
            isMoving = false;
        } else if ((previous.statusWord >> (ostrel::StatusMovingShift + m)) & 1u) {
            isMoving = true;
        } else {
            isMoving = std::llabs(delta) > threshold;
        }
        moving =
            isMoving ? static_cast<uint16_t>(moving | bit) : static_cast<uint16_t>(moving & ~bit);

        target.SetMotorPosition(m, static_cast<double>(report.position[m]));

        const bool feedbackOnA =
            fields.motors != nullptr && ostrel::LoadShared(fields.motors[m].pidFeedbackSource) == 1;
        const double dt = feedbackOnA ? dtA : dtB;
        if (dt > 0.0) {
            const double velocity = static_cast<double>(delta) / dt;
            // The average of two reports smooths the quantisation of one report period.
            target.SetMotorVelocity(m, (velocity + previousVelocity[m]) * 0.5);
            previousVelocity[m] = velocity;
        }
    }
    fields.movingMotors->store(moving);
}

void StatusProcessor::AverageSpindleSpeed(const StatusReport& report, const StatusFields& fields,
                                          StatusTarget& target) {
    speedSum += static_cast<double>(report.spindleSpeed);
    ++speedCount;
    if (speedCount >= TicksOf(kSpindleSpanMs, fields.loopIntervalMs)) {
        sensorSpeed.store(speedSum / static_cast<double>(speedCount), std::memory_order_relaxed);
        speedSum = 0.0;
        speedCount = 0;
    }
    target.SetSpindleSensorRpm(sensorSpeed.load(std::memory_order_relaxed));
}

// The board has disarmed itself while the host wanted it armed: name every reason the report
// shows, in a fixed order; the host keeps the last text. Without a known reason the operator
// is told the disarm was unexpected.
void StatusProcessor::ReportSelfDisarm(const StatusReport& report, const StatusReport& previous,
                                       const StatusFields& fields, StatusTarget& target) {
    bool unexpected = true;
    auto report_ = [&](const char* text) {
        target.ReportError(text);
        unexpected = false;
    };
    const uint32_t status = report.statusWord;
    const uint32_t before = previous.statusWord;
    const uint32_t fault = report.faultWord;
    const uint32_t faultBefore = previous.faultWord;

    const uint32_t followingErrors = (status >> ostrel::StatusFollowingErrorShift) & 0xFFu;
    if (followingErrors != 0) {
        const int motor = std::countr_zero(followingErrors);
        report_(
            Formatted("ERROR: Following Error Limit Exceeded on Motor {0}. Servo Disarmed.", motor)
                .c_str());
    }
    if (NewlySet(status, before, ostrel::StatusEmergencyStop)) {
        report_("ERROR: ESTOP Switch Triggered");
    }
    if (NewlySet(status, before, ostrel::StatusBufferOverflow)) {
        report_(Formatted("{0}: FIFO Overflow Error.  VectorLevel: {1}, BufferSize: {2}",
                          fields.tickCount, previous.vectorLevel,
                          static_cast<int32_t>(previous.bufferFill))
                    .c_str());
    }
    if (NewlySet(fault, faultBefore, ostrel::FaultOutOfSequence)) {
        report_("ERROR: Motion Buffer out of sequence at the controller.\n");
    }
    if (NewlySet(fault, faultBefore, ostrel::FaultDacWatchdog)) {
        report_("ERROR: DAC Watchdog Triggered. Check if encoder polarity matches axis direction");
    }
    if (NewlySet(fault, faultBefore, ostrel::FaultRigidTap)) {
        report_("ERROR: Rigid Tap Error Detected. For more information see the debug screen");
    }
    // Limits count only when none was active before: a machine parked on a switch does not
    // repeat the message. A low limit hides a high one on the same motor.
    constexpr uint32_t kLimitBits = 0xFFFFu;
    if ((faultBefore & kLimitBits) == 0 && (fault & kLimitBits) != 0) {
        for (int m = 0; m < kMotors; ++m) {
            if ((fault >> (ostrel::FaultLowLimitShift + m)) & 1u) {
                report_(Formatted("ERROR: Limit Switch Low Triggered for Motor {0}", m).c_str());
            } else if ((fault >> (ostrel::FaultHighLimitShift + m)) & 1u) {
                report_(Formatted("ERROR: Limit Switch High Triggered for Motor {0}", m).c_str());
            }
        }
    }
    if (before & ostrel::StatusConnectionTimeout) {
        report_("ERROR: Connection Timed out\n");
    } else if (unexpected) {
        report_(
            "ERROR: Disarmed Drives unexpectedly.  Please do not run any other software on this "
            "computer while Korvo is controlling the mill");
    }
}
