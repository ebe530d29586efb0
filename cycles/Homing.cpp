// Homing of the host's axes (see Homing.h).
#include "cycles/Homing.h"

#include <bit>
#include <cstdio>

namespace {

// A trace or error text with one or two numbers, in a fixed buffer.
class Text {
public:
    // Formats with snprintf into the fixed buffer; a text longer than 191 characters is cut rather
    // than overflowing, so callers need no length check.
    template <class... Args>
    explicit Text(const char* format, Args... args) {
        std::snprintf(buffer, sizeof buffer, format, args...);
    }
    const char* c_str() const { return buffer; }

private:
    char buffer[192] = {};
};

bool HasBit(uint16_t mask, int bit) { return ((mask >> bit) & 1u) != 0; }
uint16_t Bit(int bit) { return static_cast<uint16_t>(1u << bit); }

}  // namespace

// Packs a requested control input into one 64-bit value so it can be stored atomically. The source
// goes in bits 48 to 62 (cut to 15 bits), the index in bits 32 to 47 and the gain's float bits in
// bits 0 to 31, all ORed with kRequestPending. For example, source 3, index 2 and gain 1.0f give
// 0x0003'0002'3F80'0000 plus the pending flag.
uint64_t HomingCycle::Pack(const ControlInput& input) {
    return kRequestPending | (static_cast<uint64_t>(input.source & 0x7FFFu) << 48) |
           (static_cast<uint64_t>(input.index) << 32) | std::bit_cast<uint32_t>(input.gain);
}

// Reverses Pack for the three fields: the pending flag is dropped, and the gain comes back bit for
// bit.
ControlInput HomingCycle::Unpack(uint64_t slot) {
    ControlInput input;
    input.source = static_cast<uint16_t>((slot >> 48) & 0x7FFFu);
    input.index = static_cast<uint16_t>(slot >> 32);
    input.gain = std::bit_cast<float>(static_cast<uint32_t>(slot));
    return input;
}

// Builds the motor's own control input from its settings; it gives a motor back its normal input
// after homing or after a failed start.
ControlInput HomingCycle::Configured(const HomingMotorSettings& settings) {
    ControlInput input;
    input.source = static_cast<uint16_t>(settings.controlInputSource);
    input.index = static_cast<uint16_t>(settings.controlInputIndex);
    input.gain = settings.controlInputGain;
    return input;
}

// An out-of-range, unknown or disabled axis is ignored without releasing anything. Every later
// refusal ends with AxisHomeComplete and AxisDeref, so the host's request never stays open.
void HomingCycle::HomeAxisRequest(int axis, const HomingFields& fields, HomingTarget& target) {
    KoAxisInfo record{};
    if (axis < 0 || axis >= kAxes || !target.AxisRecord(axis, record) || record.enabled == 0) {
        return;
    }
    target.Trace(Text("MSG_HOME_AXIS axis=%d\n", axis).c_str());
    // The wait before supervision; a start in progress keeps its own.
    uint32_t wait = waitTicks.load();
    // Restarts the supervision wait but leaves the kStartWait marker alone while a start runs; on
    // failure, compare_exchange_weak reloads wait, so a value stored meanwhile by another thread
    // is checked again.
    while (wait != kStartWait &&
           !waitTicks.compare_exchange_weak(wait, Ticks(kWaitMs, fields.loopIntervalMs))) {
    }
    int master = -1;
    if (!target.AxisMotor(axis, 0, master)) {
        target.ReportError(
            Text("ERROR: Homing error. Axis %d has no master motor.\n", axis).c_str());
        // The host asked for the axis and waits for it: it is released, not left homing.
        target.AxisHomeComplete(axis);
        target.AxisDeref(axis);
        return;
    }
    // Whether homing is independent comes from the master motor's settings; a missing motor table
    // or an out-of-range master means not independent.
    const bool independent = fields.motors != nullptr && master >= 0 && master < kMotors &&
                             fields.motors[master].independentHome;
    if (!StartHoming(axis, independent, fields, target)) {
        target.AxisHomeComplete(axis);
        target.AxisDeref(axis);
    }
}

bool HomingCycle::StartHoming(int axis, bool independent, const HomingFields& fields,
                              HomingTarget& target) {
    if (axis < 0 || axis >= kAxes) return false;
    KoAxisInfo axisRecord{};
    const bool axisEnabled = target.AxisRecord(axis, axisRecord) && axisRecord.enabled != 0;
    const HomingMotorSettings* own =
        fields.motors != nullptr && axis < kMotors ? &fields.motors[axis] : nullptr;
    if (!axisEnabled || own == nullptr || own->controlInputSource == 0 ||
        own->controlOutputSource == 0) {
        target.Trace(Text("ERROR: Axis %d not enabled.  Check Config\n", axis).c_str());
        return false;
    }
    if (!fields.connected) {
        target.Trace(Text("ERROR: No TCP/IP Connection for axis %d\n", axis).c_str());
        return false;
    }
    // Supervision keeps away from every axis while a start is in progress; the axis is claimed
    // in one step, so two requests for it never both start it.
    startsInProgress.fetch_add(1);
    waitTicks.store(kStartWait);
    // fetch_or returns the mask as it was before, so exactly one of two racing requests sees the
    // bit clear and owns the axis.
    if (HasBit(axes.fetch_or(Bit(axis)), axis)) {
        // Refused; the homing already running keeps its masks.
        target.Trace(Text("ERROR: Axis %d is already homing\n", axis).c_str());
        // Only the last start to finish puts back a counting wait; when two starts overlap, the
        // first one out leaves kStartWait in place.
        if (startsInProgress.fetch_sub(1) == 1) {
            waitTicks.store(Ticks(kWaitMs, fields.loopIntervalMs));
        }
        return false;
    }
    failedAxes.fetch_and(static_cast<uint16_t>(~Bit(axis)));
    uint16_t slaves = 0;
    const bool started = StartClaimed(axis, independent, fields, target, axisRecord, slaves);
    if (!started) {
        // A failed start leaves no motor following the master.
        for (int m = 0; m < kMotors; ++m) {
            if (HasBit(slaves, m)) RequestControlInput(m, Configured(fields.motors[m]));
        }
    }
    // Supervision may act 500 ms after the last start, and not before every start is over.
    if (startsInProgress.fetch_sub(1) == 1) {
        waitTicks.store(Ticks(kWaitMs, fields.loopIntervalMs));
    }
    return started;
}

// Returns false when nothing is left running, with the axis bit cleared here or by a disarm.
// Returns true when the axis was started on the board or homed in place. slaves reports which
// motors were redirected, so the caller can restore them.
bool HomingCycle::StartClaimed(int axis, bool independent, const HomingFields& fields,
                               HomingTarget& target, const KoAxisInfo& axisRecord,
                               uint16_t& slaves) {
    int slotMotor[kSlots];
    for (int s = 0; s < kSlots; ++s) {
        int m = -1;
        // Slot 0 is the master; an unassigned or out-of-range motor is marked -1 and skipped in
        // every loop below.
        slotMotor[s] = target.AxisMotor(axis, s, m) && m >= 0 && m < kMotors ? m : -1;
    }
    if (slotMotor[0] < 0) {
        // No master: nothing is started.
        axes.fetch_and(static_cast<uint16_t>(~Bit(axis)));
        return false;
    }
    // Unless independent, every further motor follows the master through the board's planner.
    if (!independent) {
        const HomingMotorSettings& master = fields.motors[slotMotor[0]];
        for (int s = 1; s < kSlots; ++s) {
            const int m = slotMotor[s];
            if (m < 0) continue;
            ControlInput follow;
            follow.source = kPlannerSource;
            follow.index = static_cast<uint16_t>(master.controlInputIndex);
            follow.gain = fields.motors[m].controlInputGain;
            RequestControlInput(m, follow);
            slaves |= Bit(m);
        }
    }

    // The board's motion buffer empties first; a disarm meanwhile (the axis released) or a
    // buffer that never empties ends the wait.
    const uint32_t period =
        static_cast<uint32_t>(fields.loopIntervalMs > 0 ? fields.loopIntervalMs : 1);
    for (uint32_t waited = 0; target.VectorLevel() != 0; waited += period) {
        // A cleared bit means Reset ran (a disarm); the caller then restores the slaves.
        if (!HasBit(axes.load(), axis)) return false;
        if (waited >= kDrainLimitMs) {
            axes.fetch_and(static_cast<uint16_t>(~Bit(axis)));
            target.ReportError(
                Text("Homing Failed. Axis %d: the controller's motion buffer did not empty.", axis)
                    .c_str());
            return false;
        }
        target.Pause(period);
    }
    target.Pause(kDrainPauseMs);
    // A disarm meanwhile has released the axis: nothing is started.
    if (!HasBit(axes.load(), axis)) return false;

    const int direction = target.HomeDirection(axis);
    for (int s = 0; s < kSlots; ++s) {
        const int m = slotMotor[s];
        if (m < 0) continue;
        const HomingMotorSettings& settings = fields.motors[m];
        // A motor with a home input, or with homing type 40, is homed by the board; any other
        // motor is homed in place.
        if (settings.homeInput != kNoInput || settings.homingType == 40) {
            KoMotorInfo motor{};
            target.MotorRecord(m, motor);
            // A zero countsPerUnit counts as 1 to avoid dividing by zero. For example, maxVelocity
            // 6000, countsPerUnit 100 and homeSpeedPercent 50 give a velocity of 6000 / 100 * 0.5
            // = 30.
            const double perUnit = motor.countsPerUnit != 0.0 ? motor.countsPerUnit : 1.0;
            // The master homes to the axis's home offset; every other motor homes to its own
            // homingOffset.
            const float offset =
                static_cast<float>(s == 0 ? axisRecord.homeOffset : settings.homingOffset);
            const float velocity = static_cast<float>(motor.maxVelocity / perUnit *
                                                      (axisRecord.homeSpeedPercent / 100.0));
            const float acceleration = static_cast<float>(motor.maxAccel / perUnit);
            uint32_t flags = static_cast<uint32_t>(settings.homingType) & ostrel::HomingTypeMask;
            if (direction < 0) flags |= ostrel::HomingFlagNegative;
            if (settings.useIndexPulse) flags |= ostrel::HomingFlagUseIndex;
            if (s != 0 && independent) flags |= ostrel::HomingFlagIndependent;

            // The motor is switched to the planner before the start, and Supervise puts its
            // configured input back when the board finishes.
            ControlInput own = Configured(settings);
            own.source = kPlannerSource;
            RequestControlInput(m, own);
            const CommandResult result =
                target.StartHoming(static_cast<uint8_t>(m), offset, velocity, acceleration, flags);
            if (result.Accepted()) {
                target.Trace(Text("Homing Started on Motor: %d\n", m).c_str());
                target.Trace(
                    Text("Homing Requested on Motor: %d, dir: %d\n", m, direction).c_str());
                motors.fetch_or(Bit(m));
            } else {
                if (result.outcome == CommandOutcome::Refused) {
                    target.ReportError(
                        Text("ERROR: Failed to start Homing Sequence on Motor %d. Try homing again "
                             "or Jog Axis to move away from Index pulse and/or home sensor",
                             m)
                            .c_str());
                } else {
                    target.ReportError(
                        Text("ERROR Starting Homing for Motor %d. No Response", m).c_str());
                }
                RequestControlInput(m, Configured(settings));
                // Motors of the axis already started are no longer supervised either: the
                // axis is released in the host, and their control inputs go back.
                for (int t = 0; t < s; ++t) {
                    const int other = slotMotor[t];
                    if (other < 0 ||
                        !HasBit(motors.fetch_and(static_cast<uint16_t>(~Bit(other))), other)) {
                        continue;
                    }
                    RequestControlInput(other, Configured(fields.motors[other]));
                }
                axes.fetch_and(static_cast<uint16_t>(~Bit(axis)));
                motors.fetch_and(static_cast<uint16_t>(~Bit(m)));
                // No further motor of the axis is started once one has failed.
                return false;
            }
            // Not independent: only the master is started on the board, and its slaves follow it
            // through the planner.
            if (!independent) break;
        } else {
            // Homed in place.
            target.ResetMotorPosition(m);
            target.Trace(Text("Home Found for Motor %d\n", m).c_str());
            motors.fetch_and(static_cast<uint16_t>(~Bit(m)));
            target.SetHomePosition(m, 0.0);
            RequestControlInput(m, Configured(settings));
            if (!independent) {
                // The slaves follow the master: those homed in place are zeroed with it, and
                // the axis is complete once.
                for (int t = s + 1; t < kSlots; ++t) {
                    const int slave = slotMotor[t];
                    if (slave < 0) continue;
                    const HomingMotorSettings& other = fields.motors[slave];
                    // A slave that would home on its own is skipped here; it follows the master
                    // and is not zeroed.
                    if (other.homeInput != kNoInput || other.homingType == 40) {
                        target.Trace(
                            Text("Homing skipped for Motor %d: it follows Motor %d\n", slave, m)
                                .c_str());
                        continue;
                    }
                    target.ResetMotorPosition(slave);
                    target.Trace(Text("Home Found for Motor %d\n", slave).c_str());
                    target.SetHomePosition(slave, 0.0);
                }
                // The axis is finished here without supervision. For an independent axis, the loop
                // instead goes on to the next motor, and Supervise completes the axis once none of
                // its motors is pending.
                axes.fetch_and(static_cast<uint16_t>(~Bit(axis)));
                target.AxisHomeComplete(axis);
                target.Trace(Text("Home Found for Axis %d\n", axis).c_str());
                break;
            }
        }
    }
    return true;
}

void HomingCycle::Tick(const HomingFields& fields, HomingTarget& target) {
    uint32_t wait = waitTicks.load();
    // Counts the wait down by one per tick unless it is 0 or the kStartWait marker; the
    // compare-exchange loop keeps a stale decrement from overwriting a wait restarted meanwhile.
    while (wait > 0 && wait != kStartWait && !waitTicks.compare_exchange_weak(wait, wait - 1)) {
    }
    if (axes.load() == 0 || waitTicks.load() != 0 || startsInProgress.load() != 0) return;
    Supervise(fields, target);
}

void HomingCycle::Supervise(const HomingFields& fields, HomingTarget& target) {
    // One snapshot of the board's homing word serves the whole pass: for motor m, the running bit
    // is at HomingRunningShift + m and the found bit at HomingFoundShift + m.
    const uint16_t word = fields.report.homingWord;
    bool completedAny = false;
    for (int a = 0; a < kAxes; ++a) {
        if (!HasBit(axes.load(), a)) continue;
        bool pending = false;
        for (int s = 0; s < kSlots; ++s) {
            int m = -1;
            if (!target.AxisMotor(a, s, m) || m < 0 || m >= kMotors) continue;
            if (!HasBit(motors.load(), m)) continue;
            pending = true;
            bool overdue = false;
            if (HasBit(word, ostrel::HomingRunningShift + m)) {
                // Counts ticks while the board reports motor m running; once kHomingLimitMs worth
                // of ticks has passed, the motor is treated as finished without a home.
                if (runningTicks[m].fetch_add(1) + 1 < Ticks(kHomingLimitMs, fields.loopIntervalMs))
                    continue;
                // Still running after the limit: failed, as if it had ended without home.
                overdue = true;
                target.Trace(Text("Homing of Motor %d not finished by the controller within %u s\n",
                                  m, kHomingLimitMs / 1000)
                                 .c_str());
            }
            // The board has finished motor m (or is given up).
            runningTicks[m].store(0);
            motors.fetch_and(static_cast<uint16_t>(~Bit(m)));
            target.SetMotionHoldOff(
                static_cast<int32_t>(Ticks(kFinishHoldOffMs, fields.loopIntervalMs)));
            if (fields.motors != nullptr) {
                ControlInput restored = Configured(fields.motors[m]);
                // When fault bit 24 + m is set in the report, the motor stays on the planner
                // instead of returning to its configured source.
                if (((fields.report.faultWord >> (24 + m)) & 1u) != 0)
                    restored.source = kPlannerSource;
                RequestControlInput(m, restored);
            }
            if (!overdue && HasBit(word, ostrel::HomingFoundShift + m)) {
                const double position = fields.report.position[m];
                target.SetHomePosition(m, position);
                target.Trace(Text("Home Found for Motor %d\n", m).c_str());
            } else {
                failedAxes.fetch_or(Bit(a));
                target.ReportError(Text("Homing Failed for Motor %d", m).c_str());
            }
        }
        // An axis completes only when none of its motors is still supervised and no motor is
        // reported moving; otherwise it is checked again on the next tick.
        if (pending || fields.movingMotors != 0) continue;
        axes.fetch_and(static_cast<uint16_t>(~Bit(a)));
        completedAny = true;
        // A motor that failed in an earlier pass still fails the axis.
        const bool failed = HasBit(failedAxes.fetch_and(static_cast<uint16_t>(~Bit(a))), a);
        target.AxisHomeComplete(a);
        if (failed) {
            target.AxisDeref(a);
        } else {
            target.Trace(Text("Home Found for Axis %d\n", a).c_str());
        }
        target.SyncSlavePositions();
    }
    // When this pass completed the last homing axis, motion is held off for the longer
    // kAllDoneHoldOffMs.
    if (completedAny && axes.load() == 0) {
        target.Trace("Homing Complete for All Selected Axis. Sync on Home Complete\n");
        target.SetMotionHoldOff(
            static_cast<int32_t>(Ticks(kAllDoneHoldOffMs, fields.loopIntervalMs)));
    }
}

void HomingCycle::Reset(HomingTarget& target) {
    // exchange takes the homing mask and clears it in one step, so each axis is released exactly
    // once; StartClaimed sees its bit gone and stops waiting or starting.
    const uint16_t was = axes.exchange(0);
    for (int a = 0; a < kAxes; ++a) {
        if (!HasBit(was, a)) continue;
        target.AxisHomeComplete(a);
        target.AxisDeref(a);
        target.Trace(Text("Homing flag cleared for Axis %d\n", a).c_str());
    }
    motors.store(0);
    failedAxes.store(0);
    // Pending control-input requests and running-tick counters are dropped as well, so nothing
    // from the aborted homing is applied later.
    for (auto& slot : controlRequests) slot.store(0);
    for (auto& ticks : runningTicks) ticks.store(0);
}
