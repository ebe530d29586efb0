// The test move of the motor page; see TestMotion.h.
#include "ui/TestMotion.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "link/Protocol.h"

namespace ostrel::testmotion {

namespace {

// Formats into a 256-byte buffer; snprintf cuts longer output short instead of writing past the
// buffer.
std::string Printf(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The integer a text begins with (blanks first allowed); nullopt when it begins with none.
std::optional<int32_t> LeadingInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first because strtol sets it only on overflow, and a stale ERANGE left from
    // an earlier call would reject a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // end == begin means no digits were read: "12abc" gives 12, while "abc" and values outside the
    // int32 range give nullopt.
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

void ParsePidTexts(const std::array<std::string, 8>& texts, ostrel::PidRecord& record) {
    // The field order matches the page's pidTexts order, so texts[i] lands in fields[i]; a text
    // that does not parse leaves its field as it was.
    int32_t* fields[8] = {&record.pGain,         &record.iGain,    &record.dGain,
                          &record.deadband,      &record.offset,   &record.velFFGain,
                          &record.lowPassFilter, &record.maxErrorI};
    for (size_t i = 0; i < texts.size(); ++i)
        if (auto value = LeadingInteger(texts[i])) *fields[i] = *value;
}

std::string MoveRefusalText(const CommandResult& answer) {
    // No answer is checked before the status, because an unanswered command has no refusal status
    // to name.
    if (answer.outcome == CommandOutcome::NoAnswer) return kNoAnswer;
    switch (answer.status) {
        case ostrel::MoveStatusOppositeDirection:
            return kOppositeDirection;
        case ostrel::MoveStatusInvalidMotorConfig:
            return kInvalidMotorConfig;
        case ostrel::MoveStatusMotorNotEnabled:
            return kMotorNotEnabled;
        default:
            // Any other status is shown in hex: status 26 gives "Error Code: 1a".
            return Printf(kOtherRefusal, answer.status);
    }
}

// Takes the result by value, writes the shown caption and text into it and returns it, so each
// early exit of Execute is a single return of Show.
TestMoveResult TestMotion::Show(TestMoveResult result, const std::string& caption,
                                const std::string& text) {
    result.caption = caption;
    result.text = text;
    target.ShowMessage(caption, text);
    return result;
}

void TestMotion::DownloadPid(int channel, const ostrel::PidRecord& record, TestMoveResult& result) {
    const CommandResult answer = target.DownloadPid(channel, record);
    if (answer.Accepted()) return;
    // The operator sees why the board may now run with an old filter; the move still goes.
    std::string text = kPidDownloadFailed;
    // The five-character "{0:X}" placeholder is replaced by the status in upper-case hex, so
    // status 26 gives "... Code 1A".
    text.replace(text.find("{0:X}"), 5, Printf("%X", answer.status));
    target.ReportError(text);
    // Each failed download overwrites caption and text, so the result keeps the message of the
    // last failure.
    result.caption = kPluginCaption;
    result.text = text;
    target.ShowMessage(kPluginCaption, text);
}

TestMoveResult TestMotion::Execute(const TestMoveMachine& machine, TestMoveControls& controls,
                                   ostrel::PidRecord& pid, bool& pidEnabled) {
    TestMoveResult result;
    const std::string failedCaption = Printf(kExecuteFailedCaption, target.DeviceName().c_str());
    // When offline, Execute returns with the result's default outcome, NotOnline, before any input
    // is read.
    if (!target.Connected()) return Show(result, kPluginCaption, kNotOnline);
    const int m = machine.motor;

    // Inputs that would make the board move nowhere sensible are refused before anything is
    // sent: the board answers a zero speed only after the graph has been restarted, and knows
    // nothing of the host's soft limits.
    const double position = std::atof(controls.position.c_str());
    const double acceleration = std::atof(controls.acceleration.c_str());
    const double velocity = std::atof(controls.velocity.c_str());
    // BadInput is set before the checks so that every refusal below returns with it; the later
    // steps overwrite it.
    result.outcome = TestMoveOutcome::BadInput;
    // atof yields 0 for text that is not a number, so such a velocity or acceleration fails the >
    // 0 test.
    if (!std::isfinite(velocity) || velocity <= 0.0)
        return Show(result, failedCaption, kBadVelocity);
    if (!std::isfinite(acceleration) || acceleration <= 0.0)
        return Show(result, failedCaption, kBadAcceleration);
    if (!std::isfinite(position)) return Show(result, failedCaption, kBadDistance);
    const double signedPosition = controls.reverse ? -position : position;
    // The limits are checked only when both are known and min < max. For a relative move, end =
    // current position + signed distance: at 5 units, a distance of 10 with Reverse gives -5,
    // which is refused if softMin is 0.
    if (machine.softMin && machine.softMax && *machine.softMin < *machine.softMax) {
        const double end =
            controls.absolute ? signedPosition : machine.positionUnits + signedPosition;
        if (end < *machine.softMin || end > *machine.softMax)
            return Show(result, failedCaption,
                        Printf(kBeyondSoftLimits, end, *machine.softMin, *machine.softMax));
    }

    // The PID download runs only when the record's entry was enabled; the entry then takes the
    // checkbox state, which decides the next Execute.
    if (pidEnabled) {
        pidEnabled = controls.enablePid;
        ParsePidTexts(controls.pidTexts, pid);
        // The MFE comes from the page's working record, not from the parsed texts.
        pid.maxFollowingError = machine.workingMfe;
        const bool mapped = machine.axis >= 0;
        // Only the axis master in slot 0 may be tested; pid and pidEnabled are already updated
        // when this refusal returns.
        if (mapped && machine.axisMotors[0] != m) {
            result.outcome = TestMoveOutcome::SlaveMotor;
            return Show(result, kPluginCaption, Printf(kSlaveRefusal, m, machine.axis));
        }
        if (mapped) {
            // Each valid slot, the master included, is routed to the tested motor's control-input
            // index with its own gain and receives the same PID record.
            for (int slot = 0; slot < kAxisSlots; ++slot) {
                const int s = machine.axisMotors[slot];
                if (s < 0 || s >= kMotors) continue;
                target.RouteToChannel(s, machine.motors[m].controlInputIndex,
                                      machine.motors[s].controlInputGain);
                DownloadPid(s, pid, result);
            }
        }
        DownloadPid(m, pid, result);
        // Motors outside the axis whose control input index is m, with both sources set, also
        // receive the record.
        for (int i = 0; i < kMotors; ++i) {
            const ostrel::MotorRecord& r = machine.motors[i];
            if (i != m && r.controlInputSource != 0 && r.controlOutputSource != 0 &&
                r.controlInputIndex == m)
                DownloadPid(i, pid, result);
        }
    }

    // The graph stream is stopped and started again, with a 100 ms pause on each side of the stop,
    // before the move is sent.
    target.Pause(100);
    target.StopGraph();
    target.Pause(100);
    target.StartGraph();

    result.mode = controls.absolute ? ostrel::MoveModeAbsolute : ostrel::MoveModeRelative;
    result.target = static_cast<float>(signedPosition);
    result.acceleration = static_cast<float>(acceleration);
    // The velocity is entered in units per minute and sent in units per second, so 600 becomes 10.
    result.velocity = static_cast<float>(velocity / 60.0);
    result.answer = target.MoveMotor(result.mode, static_cast<uint16_t>(m), result.target,
                                     result.acceleration, result.velocity, target.Tag());
    // Reverse flips once the move has been sent, whether or not the board accepts it.
    if (controls.autoReverse) controls.reverse = !controls.reverse;

    if (result.answer.Accepted()) {
        const int interval = target.LoopIntervalMs();
        // The hold-off is about 200 ms expressed in update ticks: a 50 ms interval gives 4 ticks,
        // and an interval of 0 or less counts as 1 ms, giving 200.
        target.SetMotionHoldOff(200 / (interval > 0 ? interval : 1));
        result.outcome = TestMoveOutcome::Started;
        return result;
    }
    // On a refusal, the graph stream started above is stopped again.
    target.StopGraph();
    result.outcome = TestMoveOutcome::Refused;
    return Show(result, failedCaption, MoveRefusalText(result.answer));
}

void TestMotion::Cancel(int motor) {
    if (!target.Connected()) {
        target.ShowMessage(kPluginCaption, kNotOnline);
        return;
    }
    // The stop is sent without waiting for an answer.
    target.StopMotor(motor);
}

}  // namespace ostrel::testmotion
