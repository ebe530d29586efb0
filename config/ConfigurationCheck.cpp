// The configuration check's rules (see ConfigurationCheck.h).
//
// Each rule is one function with its rule stated above it. A motor takes part when its record
// drives an output (ControlOutputSource not 0): motors 4..7 of a three-axis machine keep their
// defaults and are never judged. Velocities and accelerations are not compared with what the
// step generators and DACs can produce: neither the record nor the board's reports give those
// limits, so there is nothing to compare with.
#include "config/ConfigurationCheck.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "config/RegisterReactions.h"

namespace configcheck {

namespace {

class Findings {
public:
    std::vector<Finding> list;

    void Error(const std::string& text) { Add(Severity::Error, text); }
    void Warning(const std::string& text) { Add(Severity::Warning, text); }

private:
    void Add(Severity severity, const std::string& text) {
        for (const Finding& f : list) {
            if (f.text == text) return;
        }
        list.push_back(Finding{severity, text});
    }
};

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Int(long long v) { return std::to_string(v); }

bool DrivesOutput(const MotorSettings& m) { return m.controlOutputSource != 0; }

bool IsMotor(int32_t id) { return id >= 0 && id < kMotors; }

bool HasEncoderFeedback(const MotorSettings& m) {
    return m.pidFeedbackSource == kFeedbackEncoder && m.pidFeedbackIndex >= 0 &&
           m.pidFeedbackIndex < kEncoders;
}

// A motor the host drives: enabled in the host's motor table.
bool HostDrives(const CheckInput& in, int motor) {
    return IsMotor(motor) && in.hostMotors[motor].enabled;
}

// Rule: no two motors may drive the same output (the same ControlOutputSource and
// ControlOutputIndex): both would command one DAC or step generator. Error.
void CheckOutputChannels(const CheckInput& in, Findings* out) {
    for (int a = 0; a < kMotors; ++a) {
        const MotorSettings& first = in.motors[a];
        if (!DrivesOutput(first)) continue;
        for (int b = a + 1; b < kMotors; ++b) {
            const MotorSettings& second = in.motors[b];
            if (second.controlOutputSource != first.controlOutputSource ||
                second.controlOutputIndex != first.controlOutputIndex) {
                continue;
            }
            out->Error("Motors " + Int(a) + " and " + Int(b) + " both drive output channel " +
                       Int(first.controlOutputIndex) + " (ControlOutputSource " +
                       Int(first.controlOutputSource) +
                       "): give each motor its own ControlOutputIndex.");
        }
    }
}

// Rule: a motor that homes on the index pulse (HomingType not 0, or HomingUseIndexPulse) needs
// an encoder as its feedback (PidFeedbackSource 1, PidFeedbackIndex 0..15): without one the
// board searches for a pulse that never comes and runs the axis to its end. Error for an
// index-only home (HomingType not 0); a Warning when only HomingUseIndexPulse asks for it.
// Rule: a home-switch search (HomingType 0) with no input mapped to the motor's home signal is
// not a search: the plug-in zeroes the motor where it stands (and ignores HomingUseIndexPulse).
// Warning, only when the host's signal table is known.
void CheckHoming(const CheckInput& in, Findings* out) {
    for (int m = 0; m < kMotors; ++m) {
        const MotorSettings& motor = in.motors[m];
        if (!DrivesOutput(motor)) continue;
        const bool indexOnly = motor.homingType == kHomingIndexOnly;
        const std::string fix =
            "set PidFeedbackSource=1 with the encoder's PidFeedbackIndex, "
            "or home on the switch (HomingType=0, HomingUseIndexPulse=0).";
        if (indexOnly && !HasEncoderFeedback(motor)) {
            out->Error("Motor " + Int(m) +
                       " homes on the index pulse only (HomingType not 0) but has no encoder "
                       "feedback: " +
                       fix);
        } else if (motor.homingUseIndexPulse && !HasEncoderFeedback(motor)) {
            out->Warning("Motor " + Int(m) +
                         " has HomingUseIndexPulse=1 but no encoder feedback to give the index "
                         "pulse: " +
                         fix);
        }
        if (in.hostKnown && !indexOnly && HostDrives(in, m) && !in.hostMotors[m].homeInputMapped) {
            out->Warning("Motor " + Int(m) +
                         " homes on a home switch (HomingType=0) but no input " +
                         "is mapped to its home signal (host signal " + Int(65 + m) +
                         "): it is zeroed where it stands" +
                         (motor.homingUseIndexPulse ? " and the index pulse is ignored" : "") +
                         "; map the switch's input to the signal, or set HomingType=1 for an "
                         "index-only home.");
        }
    }
}

// Rule: the host's counts per unit of every motor it drives must be above 0: every velocity,
// acceleration and homing speed sent to the board is divided by it. Error.
void CheckCountsPerUnit(const CheckInput& in, Findings* out) {
    if (!in.hostKnown) return;
    for (int m = 0; m < kMotors; ++m) {
        if (!HostDrives(in, m)) continue;
        const double counts = in.hostMotors[m].countsPerUnit;
        if (counts > 0.0 && std::isfinite(counts)) continue;
        out->Error("Motor " + Int(m) + " has " + Num(counts) +
                   " counts per unit in the host: set the host's motor scale to the counts of "
                   "one unit of travel (above 0).");
    }
}

// Rules on the host's axes:
// - an enabled axis holds at least one motor; else it moves nothing. Warning.
// - a slave (slot 1..5) that the host enables and whose record drives an output follows its
//   axis's master (slot 0): the master must exist, be enabled in the host and drive an output,
//   or the slave moves alone on a gantry. Error.
// - a master must not itself be a slave of another enabled axis: the slaves follow one level
//   only. Error.
// - soft limits that are on (minimum below maximum) contain the axis's home position, or the
//   first move after homing is refused. Warning. (This host switches limits off with a minimum
//   at or above the maximum, so inverted limits read as "off" and are not a finding.)
void CheckAxes(const CheckInput& in, Findings* out) {
    if (!in.hostKnown) return;
    bool isSlave[kMotors] = {};
    for (const HostAxis& axis : in.axes) {
        if (!axis.enabled) continue;
        for (int s = 1; s < kAxisSlots; ++s) {
            if (IsMotor(axis.motorIds[s])) isSlave[axis.motorIds[s]] = true;
        }
    }
    for (int a = 0; a < kAxes; ++a) {
        const HostAxis& axis = in.axes[a];
        if (!axis.enabled) continue;
        bool anyMotor = false;
        for (int32_t id : axis.motorIds) anyMotor = anyMotor || IsMotor(id);
        if (!anyMotor) {
            out->Warning("Axis " + Int(a) +
                         " is enabled in the host but holds no motor: map a motor to it or "
                         "disable the axis.");
            continue;
        }
        const int32_t master = axis.motorIds[0];
        for (int s = 1; s < kAxisSlots; ++s) {
            const int32_t slave = axis.motorIds[s];
            // A slave that moves nothing (not enabled, or driving no output) is no hazard.
            if (!HostDrives(in, slave) || !DrivesOutput(in.motors[slave])) continue;
            if (!IsMotor(master)) {
                out->Error("Slave motor " + Int(slave) + " of axis " + Int(a) +
                           " has no master (slot 0 of the axis is empty): put the master motor "
                           "in slot 0.");
            } else if (!HostDrives(in, master) || !DrivesOutput(in.motors[master])) {
                out->Error("Slave motor " + Int(slave) + " of axis " + Int(a) +
                           " follows master motor " + Int(master) +
                           ", which is not enabled: enable motor " + Int(master) +
                           " in the host and give it a ControlOutputSource, or unmap the slave.");
            } else if (isSlave[master]) {
                out->Error("Slave motor " + Int(slave) + " of axis " + Int(a) + " follows motor " +
                           Int(master) +
                           ", which is itself a slave of another axis: slave every motor of "
                           "the gantry to the one master.");
            }
        }
        if (axis.softLimitsKnown && axis.softMinimum < axis.softMaximum &&
            (axis.homePosition < axis.softMinimum || axis.homePosition > axis.softMaximum)) {
            out->Warning("Axis " + Int(a) + ": home position " + Num(axis.homePosition) +
                         " lies outside the soft limits " + Num(axis.softMinimum) + " .. " +
                         Num(axis.softMaximum) + ": widen the limits to contain home.");
        }
    }
}

// Rule: the board must hold enough motion to ride out one late status report. A report counts
// as late when it comes more than two update periods after the one before; the plug-in refills
// the buffer only when a report arrives, and the board uses one vector per millisecond. So
// MaxBufferLevel (vectors) must be at least two periods in milliseconds plus a margin of
// kBufferMarginMs: at 100 Hz 2 x 10 + 10 = 30. Warning (a starved buffer stops the motion, it
// does not run it away).
// Rule: MaxBufferLevel above what the board's buffer can hold is never reached: every vector
// takes at least one word, and the streamer stops while less than a tenth of the buffer is
// free. Warning; only once the board has reported its buffer size.
void CheckBufferLevel(const CheckInput& in, Findings* out) {
    if (const int needed = MinimumBufferLevel(in.pollFrequency); needed > 0) {
        const int periodMs = (needed - kBufferMarginMs) / 2;
        if (in.maxBufferLevel < needed) {
            out->Warning("MaxBufferLevel=" + Int(in.maxBufferLevel) +
                         " is too small for PollFrequency=" + Num(in.pollFrequency) +
                         ": one late status report (two periods of " + Int(periodMs) +
                         " ms) would empty the board's buffer; raise MaxBufferLevel to at least " +
                         Int(needed) + " or raise PollFrequency.");
        }
    }
    if (in.boardBufferWords > 0) {
        const double usable = kBufferUsableShare * in.boardBufferWords;
        if (in.maxBufferLevel > usable) {
            out->Warning("MaxBufferLevel=" + Int(in.maxBufferLevel) +
                         " is more than the board's buffer holds (" + Int(in.boardBufferWords) +
                         " words, at least one per vector, " + Num(std::floor(usable)) +
                         " usable): lower MaxBufferLevel to " + Num(std::floor(usable)) +
                         " or less.");
        }
    }
}

// Rule (the configuration window's Apply switches such an MPG off): an MPG must not read the
// encoder a motor uses as its feedback: turning the axis would count as turning the hand
// wheel. Error.
void CheckMpgs(const CheckInput& in, Findings* out) {
    for (int i = 0; i < kMpgSources; ++i) {
        for (int m = 0; m < kMotors; ++m) {
            const MotorSettings& motor = in.motors[m];
            if (!MpgOnMotorEncoder(motor.pidFeedbackSource, motor.pidFeedbackIndex,
                                   in.mpgSourceType[i], in.mpgSourceIndex[i])) {
                continue;
            }
            out->Error("MPG " + Int(i + 1) + " reads encoder " + Int(in.mpgSourceIndex[i]) +
                       ", the feedback encoder of motor " + Int(m) + ": set MPGSource" +
                       Int(i + 1) + "Index to the hand wheel's own encoder, or MPGSource" +
                       Int(i + 1) + "Type=0.");
        }
    }
}

// Rules on the spindle:
// - an analog spindle (SpindleType 1 or 2) with spindle feedback needs its encoder:
//   RPMSyncSource=1 with RPMSyncIndex 0..15. A feedback source of 0 leaves threading and rigid
//   tapping without the spindle's position. Warning.
// - a spindle run as a motor (SpindleType 3) needs SpindleAxis to name a motor 0..7 whose record
//   drives an output. Warning (the spindle does not turn).
// - SpindleType outside 0..3 is no spindle the plug-in knows. Warning.
void CheckSpindle(const CheckInput& in, Findings* out) {
    const int32_t type = in.spindleType;
    if (type == kSpindleAnalogUnipolar || type == kSpindleAnalogBipolar) {
        if (in.rpmSyncSource == kRpmSyncEncoder) {
            if (in.rpmSyncIndex < 0 || in.rpmSyncIndex >= kEncoders) {
                out->Warning("The analog spindle's speed feedback is encoder " +
                             Int(in.rpmSyncIndex) +
                             ", which does not exist: set RPMSyncIndex to the spindle encoder "
                             "(0..15).");
            }
        } else {
            out->Warning("The analog spindle (SpindleType=" + Int(type) +
                         ") has no encoder feedback (RPMSyncSource=" + Int(in.rpmSyncSource) +
                         "): G33 threading and G84 rigid tapping cannot run; set "
                         "RPMSyncSource=1 and RPMSyncIndex to the spindle encoder.");
        }
    } else if (type == kSpindleMotor) {
        if (!IsMotor(in.spindleAxis)) {
            out->Warning("The spindle runs as a motor (SpindleType=3) but SpindleAxis=" +
                         Int(in.spindleAxis) + " names no motor: set SpindleAxis to 0..7.");
        } else if (!DrivesOutput(in.motors[in.spindleAxis])) {
            out->Warning("The spindle runs as motor " + Int(in.spindleAxis) +
                         " (SpindleType=3), whose record drives no output: set that motor's "
                         "ControlOutputSource and ControlOutputIndex.");
        }
    } else if (type != kSpindleUndefined) {
        out->Warning("SpindleType=" + Int(type) +
                     " is not a spindle type (0 none, 1 analog 0-10 V, 2 analog +-10 V, 3 "
                     "motor): choose one of them.");
    }
}

// Rule: torch height control (THCMode=1) moves Z on the board by the torch's up and down
// inputs (host signals 166, 167): without them it holds Z blind over the plate. Error. Without
// the arc OK input (host signal 165) it cannot tell a lost arc. Warning. Only when the host's
// signal table is known.
void CheckTorchHeight(const CheckInput& in, Findings* out) {
    if (!in.thcMode || !in.hostKnown) return;
    if (!in.thcUpMapped || !in.thcDownMapped) {
        out->Error(std::string("Torch height control is on (THCMode=1) but its ") +
                   (!in.thcUpMapped && !in.thcDownMapped ? "up and down inputs are"
                    : !in.thcUpMapped                    ? "up input is"
                                                         : "down input is") +
                   " not mapped (host signals 166, 167): map the torch controller's inputs, or set "
                   "THCMode=0.");
    }
    if (!in.thcArcOkMapped) {
        out->Warning(
            "Torch height control is on (THCMode=1) but no input is mapped to arc OK (host "
            "signal 165): map the torch controller's arc OK output.");
    }
}

// Rule: a rigid tap or torch height register out of the range its row allows is corrected by
// the plug-in as soon as it is written (RegisterReactions), so the value stored is not the one
// used. Warning.
void CheckRegisters(const CheckInput& in, Findings* out) {
    for (const RegisterValue& reg : in.registers) {
        const registers::Correction c = reg.which == NamedRegister::ThcSpeedPercent
                                            ? registers::CorrectSpeedPercent(reg.value)
                                            : registers::CorrectionFor(reg.which, reg.value);
        if (!c.correct) continue;
        out->Warning(std::string(reg.name) + "=" + Num(reg.value) +
                     " (section Registers) is out of range and is used as " + Num(c.value) +
                     ": store a value in its range.");
    }
}

}  // namespace

int MinimumBufferLevel(double pollFrequency, double delayMs) {
    if (!std::isfinite(pollFrequency) || pollFrequency < 1.0) return 0;
    // The period as the update cycle takes it: whole hertz, whole milliseconds.
    const int periodMs = pollFrequency > 1000.0 ? 1 : 1000 / static_cast<int>(pollFrequency);
    const double extra = std::isfinite(delayMs) && delayMs > 0.0 ? std::ceil(delayMs) : 0.0;
    return 2 * periodMs + kBufferMarginMs + static_cast<int>(extra);
}

std::vector<Finding> CheckConfiguration(const CheckInput& input) {
    Findings out;
    CheckOutputChannels(input, &out);
    CheckHoming(input, &out);
    CheckCountsPerUnit(input, &out);
    CheckAxes(input, &out);
    CheckBufferLevel(input, &out);
    CheckMpgs(input, &out);
    CheckSpindle(input, &out);
    CheckTorchHeight(input, &out);
    CheckRegisters(input, &out);
    return out.list;
}

std::string FindingLine(const Finding& finding) {
    return (finding.severity == Severity::Error ? "ERROR: " : "WARNING: ") + finding.text;
}

const Finding* FirstError(const std::vector<Finding>& findings) {
    for (const Finding& f : findings) {
        if (f.severity == Severity::Error) return &f;
    }
    return nullptr;
}

}  // namespace configcheck
