// The rigid tapping cycle's set points and supervision (see RigidTap.h).
#include "cycles/RigidTap.h"

#include <cmath>
#include <cstdio>

#include "StrFormat/CString.h"
#include "StrFormat/FormatString.h"
#include "link/Protocol.h"

namespace {

// The board has eight motors, 0 to 7; the Z check in Prepare and the slave mask both stop at this
// bound.
constexpr int kMotors = 8;
// Spindle types and RPM sync source as RigidTapSetup carries them; the cycle runs only for an
// analog spindle whose speed comes from an encoder.
constexpr int32_t kAnalogUnipolar = 1;
constexpr int32_t kAnalogBipolar = 2;
constexpr int32_t kEncoderSync = 1;

template <typename... Args>
void Tracef(RigidTapTarget& target, const char* format, Args... args) {
    // snprintf cuts longer output at 399 characters and always ends the text with a terminator, so
    // Trace gets a valid string.
    char text[400];
    std::snprintf(text, sizeof text, format, args...);
    target.Trace(text);
}

// A register's value, or `fallback` when the host cannot read it.
double RegisterOr(RigidTapTarget& target, NamedRegister which, double fallback) {
    // value is used only when Register reports success, so an unreadable register falls back to
    // the caller's default.
    double value = 0.0;
    return target.Register(which, value) ? value : fallback;
}

// The board's refusal texts by status; "" for any other status and for no answer.
const char* RefusalText(const CommandResult& result) {
    if (result.outcome != CommandOutcome::Refused) return "";
    switch (result.status) {
        case 1:
            return "Rigid Tap Failed. Invalid motor selected";
        case 2:
            return "Rigid Tap Failed. Switch motor control failed.";
        case 3:
            return "Rigid Tap Failed. The selected spindle type is not valid";
        case 97:
            return "Rigid Tap Failed. Index pulse must first be deactivated";
        case 98:
            return "Rigid Tap Failed. Rigid Tap motion already in process";
        default:
            return "";
    }
}

}  // namespace

// done starts true, so if this Prepare fails the cycle is already finished and Start returns false
// at once.
void RigidTapCycle::Prepare(const RigidTapSetup& setup, RigidTapTarget& target) {
    done = true;
    errorCode = 0;
    waitTicks = 0;
    zMotor = setup.zMotor;
    spindleMotor = setup.spindleMotor;
    // The other motors of Z follow its master through the cycle. Motor 0 is never a slave here:
    // the board's mask counts slaves from motor 1.
    slaveMask = 0;
    for (int slot = 0; slot < KO_AXIS_MOTOR_SLOTS; ++slot) {
        const int m = setup.zAxisMotors[slot];
        // Example: zMotor 3 with slots {3, 5, -1, ...} gives slaveMask 1 << 5 = 0x20; empty slots
        // and the master itself are skipped.
        if (m >= 1 && m < kMotors && m != zMotor) slaveMask |= 1u << m;
    }
    const bool analog = setup.spindleType == kAnalogUnipolar || setup.spindleType == kAnalogBipolar;
    const bool zValid = zMotor >= 0 && zMotor < kMotors;
    if (analog && setup.rpmSyncSource == kEncoderSync && zValid) {
        target.SetSequenceHold(true);
        // The board takes Z only once it has executed every vector it holds.
        target.PauseMotion();
        done = false;
        target.Trace("Rigid Tap detected. Waiting for FIFO empty\n");
        return;
    }
    // The hold is taken only on the success path above, so this failure has no claim to give back.
    target.ReportError(analog && setup.rpmSyncSource == kEncoderSync
                           ? "Rigid Tap Failed. Invalid Z master motor."
                           : "Rigid Tap Failed. Either (+/- 10V), or (0-10V) spindle and spindle "
                             "encoder required.");
    errorCode = 1;
}

bool RigidTapCycle::Start(const RigidTapStartFields& fields, RigidTapTarget& target) {
    // Covers a Prepare that failed and a cycle that has already finished, so neither can start
    // twice.
    if (done) return false;
    // Whatever keeps the cycle from starting gives the host its motion back at once: the hold
    // is released here, not at the next disarm.
    const bool started = Send(fields, target);
    if (!started) target.SetSequenceHold(false);
    return started;
}

bool RigidTapCycle::Send(const RigidTapStartFields& fields, RigidTapTarget& target) {
    KoRigidTapRecord move{};
    if (!target.ReadMove(move)) {
        target.ReportError("Rigid Tap Failed. The host has no rigid tap move.");
        return false;
    }
    const double cpu = fields.countsPerUnit;
    // The negated comparison also rejects NaN, which a plain cpu <= 0 test would let through.
    if (!(cpu > 0.0)) {
        target.ReportError("Rigid Tap Failed. Invalid Z master motor.");
        return false;
    }
    const int range = target.SpindleRange();
    const double max = target.MaxRpm(range);
    double rpm = move.spindleRPM;
    if (max < rpm) {
        rpm = max;
        target.Trace("Rigid Tap RPM larger than max configured RPM. Capping value to maxRPM\n");
    }
    // A stopped or reversed speed has no pitch and no stopping distance: nothing to start.
    if (!(rpm > 0.0)) {
        target.ReportError("Rigid Tap Failed. The spindle RPM must be above zero.");
        return false;
    }
    // The decel time is scaled by the share of full speed, e.g. RTapDeccelTime 1.0 with rpm 500
    // and max 1000 gives tdec 0.5 s.
    const double tdec = RegisterOr(target, NamedRegister::RTapDeccelTime, 1.0) * rpm / max;
    const double minRpm = RegisterOr(target, NamedRegister::RTapMinTapRPM, 0.0);
    const double minTime = RegisterOr(target, NamedRegister::RTapMinTapTime, 0.0);
    const double driftRevs = RegisterOr(target, NamedRegister::RTapDriftRevs, 0.0);

    const double feed = move.feedRate;
    if (feed == 0.0) {
        target.ReportError("Rigid tap feedrate cannot be zero.");
        return false;
    }
    const size_t z = static_cast<size_t>(zMotor);
    const double startCounts = move.start[z].position;
    const double endCounts = move.end[z].position;
    // Signed travel of Z in units. The distances below are all taken against its magnitude.
    const double depth = (endCounts - startCounts) / cpu;
    const int mode = static_cast<int>(target.FeedMode());
    // Pitch is threads per unit. At 94, e.g. 600 RPM at feed 30 gives 20. Otherwise feed is units
    // per revolution, e.g. 0.05 gives 1 / 0.05 = 20.
    const double pitch = mode == kUnitsPerMinute ? rpm / feed : 1.0 / feed;
    if (mode == kUnitsPerMinute) {
        Tracef(target, "RigidTap MODE[%d] inches/min pitch calculation set. Pitch(TPI)=%g)\n", mode,
               pitch);
    } else {
        Tracef(target, "RigidTap MODE[%d] inches/rev pitch calculation set - Pitch(TPI)=%g\n", mode,
               pitch);
    }
    // A negative feed gives a negative pitch, whose distances would pass any depth check.
    if (!(pitch > 0.0) || !std::isfinite(pitch)) {
        target.ReportError("Rigid Tap Failed. The thread pitch must be above zero.");
        return false;
    }

    // Travel while the spindle slows linearly from rpm to minRpm, while it holds minRpm, and
    // while it drifts to a stop.
    const double decel = ((rpm - minRpm) * 0.5 + minRpm) / 60.0 * tdec / pitch;
    const double hold = minRpm / 60.0 * minTime / pitch;
    const double drift = driftRevs / pitch;
    const double depthPos = endCounts / cpu;
    // Both positions are end depth plus the stopping distances. The packet carries them as
    // fractions of the travel from the start.
    const double deccelPos = depthPos + decel + hold + drift;
    const double driftPos = depthPos + drift;

    const double retractDelay = RegisterOr(target, NamedRegister::RTapRetractDelay, 0.0);
    const double retractRatio = RegisterOr(target, NamedRegister::RTapRetractRatio, 1.0);
    const double useIndexPulse = RegisterOr(target, NamedRegister::RTapUseIndexPulse, 0.0);

    if (move.spindleDirection == 0) {
        target.ReportError("Invalid Rigid Tap spindle direction");
        return false;
    }
    // A ratio below 1 is stored as 0: the retract would run at 0 RPM and the tap could never
    // back out of the hole.
    if (!(retractRatio >= 1.0) || !std::isfinite(retractRatio)) {
        CString text;
        FormatString(
            text, "Rigid Tap Failed. The retract ratio must be 1 or above (RTapRetractRatio={0}).",
            retractRatio);
        target.ReportError(text.c_str());
        return false;
    }

    Tracef(target, "SEQ ID: controller=%d, Korvo=%d, FIFO=%d\n",
           static_cast<int>(fields.boardVector), static_cast<int>(fields.plugInVector),
           static_cast<int>(fields.bufferFill));
    Tracef(target,
           "Rigid Tap Parameters: \nPitch(TPI)=%g \nDepth =%g \nDepthPos=%g \ncutRPM=%g "
           "\nretractRPM=%g \nDeccelPos=%g \nDriftPos=%g \nIndexPulse=%s\n",
           pitch, depth, depthPos, rpm, rpm * retractRatio, deccelPos, driftPos,
           useIndexPulse != 0.0 ? "YES" : "NO");

    // The whole stop must fit inside the hole. With the 0.146 units above and no hold or drift, a
    // depth of 0.1 is refused.
    const double stopping = std::fabs(decel + hold + drift);
    if (std::fabs(depth) < stopping) {
        CString text;
        FormatString(text,
                     "ERROR: The specified RPM or Feedrate was too much for the current cycle "
                     "(CutDistance={0}, DepthDistance={1})",
                     stopping, depth);
        target.ReportError(text.c_str());
        return false;
    }

    const double startPos = startCounts / cpu;
    ostrel::StartRigidTapPacket packet{};
    packet.slaveMask = slaveMask;
    packet.retractDelay = static_cast<int32_t>(retractDelay);
    packet.feedForwardSamples =
        static_cast<int32_t>(RegisterOr(target, NamedRegister::RTapFeedForwardAvgSamples, 0.0));
    packet.depth = static_cast<float>(depth);
    packet.startPosition = static_cast<float>(startPos);
    packet.pitch = static_cast<float>(pitch);
    // Where slowing and drifting begin, as a fraction of |depth| measured from the start position.
    packet.decelFraction = static_cast<float>(std::fabs((deccelPos - startPos) / depth));
    packet.driftFraction = static_cast<float>(std::fabs((driftPos - startPos) / depth));
    packet.cutRpm = static_cast<float>(rpm);
    packet.retractRpm = static_cast<float>(rpm * retractRatio);
    packet.minTapRpm = static_cast<float>(minRpm);
    packet.maxRpm = static_cast<float>(max);
    packet.feedForward =
        static_cast<float>(RegisterOr(target, NamedRegister::RTapFeedForward, 0.0));
    packet.zMotor = static_cast<uint8_t>(zMotor);
    packet.spindleMotor = static_cast<uint8_t>(spindleMotor);
    // The board takes the direction as a single byte, so only the low byte is kept.
    packet.spindleDirection = static_cast<uint8_t>(move.spindleDirection & 0xFF);
    packet.waitIndexPulse = useIndexPulse != 0.0 ? 1 : 0;

    const CommandResult result = target.SendStart(packet);
    if (result.Accepted()) {
        target.Trace("Rigid Tap Starting...\n");
        // Ticks are counted in loop intervals, and the interval is held to at least 1 ms so the
        // divisions are defined. Example: at 10 ms, waitTicks is 50 and settleTicks is 100.
        const uint32_t period =
            static_cast<uint32_t>(fields.loopIntervalMs > 0 ? fields.loopIntervalMs : 1);
        waitTicks = static_cast<int>(kStartWaitMs / period);
        settleTicks = static_cast<int>(kSpindleSettleMs / period);
        if (settleTicks < 1) settleTicks = 1;
        stillTicks = 0;
        // The spindle is handed to the board only after it accepted the start. On a refusal the
        // host's spindle output is left as it was.
        target.ReleaseSpindle();
        return true;
    }
    target.ReportError(RefusalText(result));
    return false;
}

bool RigidTapCycle::Poll(const RigidTapPollFields& fields, RigidTapTarget& target) {
    // The countdown gives the board kStartWaitMs to start moving before supervision begins. Until
    // it reaches 0, motors that are still are not read as the end of the cycle.
    if (waitTicks > 0) --waitTicks;
    if (waitTicks != 0) return true;
    // Z counts as running while its bit in the board's homing word is set, even if movingMotors is
    // 0.
    const bool zRunning =
        zMotor >= 0 && ((fields.homingWord >> (ostrel::HomingRunningShift + zMotor)) & 1u) != 0;
    // Any movement restarts the settle count, so only an unbroken stretch of stillness counts
    // toward settleTicks.
    if (fields.movingMotors != 0 || zRunning) {
        stillTicks = 0;
        return true;
    }
    if (std::fabs(fields.spindleSpeed) < kStoppedRpm) {
        Finish(target);
        target.Trace("Rigid Tap Sequence completed successfully\n");
        return true;
    }
    // Here Z is still but the spindle reads at least kStoppedRpm. After settleTicks such ticks in
    // a row, the cycle ends anyway.
    if (++stillTicks >= settleTicks) {
        Tracef(target,
               "Rigid Tap: Z is still but the spindle reads %g RPM after %u ms; cycle ended\n",
               fields.spindleSpeed, static_cast<unsigned>(kSpindleSettleMs));
        Finish(target);
    }
    // Poll returns true on every path; the cycle's end shows in Done(), which Finish sets.
    return true;
}

void RigidTapCycle::Finish(RigidTapTarget& target) {
    target.Trace("Rigid Tap Mode Finished. Resending Korvo command RPM\n");
    // The abort goes out first, then the host's spindle command is resent, then the hold is
    // released. Finally the host is told to take the positions again, since Z moved under the
    // board's control.
    target.RequestControlBits(ostrel::ControlAbort);
    target.ResendSpindle();
    target.SetSequenceHold(false);
    target.RequestControlBits(ostrel::ControlPositionsChanged);
    // done is set last, after every effect of the finish has been requested.
    done = true;
}
