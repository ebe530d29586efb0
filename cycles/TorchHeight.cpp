// Torch height control (see TorchHeight.h).
#include "cycles/TorchHeight.h"

#include <cstdio>
#include <utility>

namespace {

// Valid motor numbers are 0..7. Every id taken from the host passes IsMotor before it becomes a
// mask bit, a shift count or a packet byte.
constexpr int kMotors = 8;
// Passed to SetMotionHoldOff only after the board accepts the disable form.
constexpr uint32_t kDisableHoldOffMs = 200;

bool IsMotor(int m) { return m >= 0 && m < kMotors; }

// The master motor of an enabled host axis, or -1.
int EnabledMaster(ThcTarget& target, int axis) {
    KoAxisInfo info{};
    // An unreadable or disabled axis yields -1. So does a master outside 0..7. Either way the axis
    // adds no bit to the XY mask.
    if (!target.AxisRecord(axis, info) || info.enabled == 0) return -1;
    return IsMotor(info.motorIds[0]) ? info.motorIds[0] : -1;
}

int ZMaster(ThcTarget& target) {
    KoAxisInfo info{};
    if (!target.AxisRecord(OLTTHCSetup::kZAxis, info)) return -1;
    // Returned without a range check. Every caller tests it with IsMotor before using it.
    return info.motorIds[0];
}

float Register(ThcTarget& target, NamedRegister which) {
    double value = 0.0;
    int handle = 0;
    // An unreadable register is traced and read as 0. The enable form still goes out, with 0 in
    // that field.
    if (!target.ReadRegister(which, value, handle)) {
        char text[64];
        std::snprintf(text, sizeof text, "Could not read register handle %d\n", handle);
        target.Trace(text);
        return 0.0f;
    }
    return static_cast<float>(value);
}

const char* EnableFailureText(const CommandResult& result) {
    // Only a refusal with status 1, 2 or 3 gets its own text. Any other status, and any failure
    // that is not a refusal, gets the generic text.
    if (result.outcome == CommandOutcome::Refused) {
        switch (result.status) {
            case 1:
                return "Torch Enable Failed. Invalid Configuration Parameter detected.";
            case 2:
                return "Torch Enable Failed. Switch motor control failed.";
            case 3:
                return "Torch Enable Failed. [ArcOK] and [DIGITIZE] signal must be deactivated "
                       "first.";
            default:
                break;
        }
    }
    return "Torch Enable Failed.";
}

}  // namespace

OLTTHCSetup::OLTTHCSetup(ControllerInstance& owner, bool thcModeEnabled,
                         std::unique_ptr<ThcTarget> thcTarget)
    : OLTMotionSequence(owner, kTorchSetup), target(std::move(thcTarget)) {
    // Z is read before the THC-mode check, so ZMotor reports the axis's master even for a set-up
    // that failed.
    zMotor = ZMaster(*target);
    target->Trace("Torch ENABLE Requested\n");
    // On error 1 or 2 no hold is taken and no pause is requested. Start then refuses without
    // sending anything.
    if (!thcModeEnabled) {
        target->ReportError("Cannot enable plasma torch while not in THC mode");
        errorCode = 1;
        return;
    }
    if (!IsMotor(zMotor)) {
        target->ReportError("Torch Enable failed. Z axis has an invalid master motor");
        errorCode = 2;
        return;
    }
    // The hold and the pause come before Start, so the host's motion stops and the board's buffer
    // can drain.
    target->SetSequenceHold(true);
    target->PauseMotion();
    done.store(false);
    waitTicks = target->TicksFor(kWaitMs);
    target->Trace("Torch Height Control Setup requested. Waiting for FIFO Empty\n");
}

OLTTHCSetup::~OLTTHCSetup() {
    Release();
    target->Trace("Torch Height Control Setup ended\n");
}

bool OLTTHCSetup::BuildEnableForm(ThcTarget& target, int zMotor, ostrel::ThcControlPacket& out) {
    out = ostrel::ThcControlPacket{};
    uint32_t mask = 0;
    // Axes 0 and 1 give the mask. For example, masters 0 and 1 give 0b11 = 3. If both axes share
    // motor 2, the mask is 0b100 = 4.
    for (int axis = 0; axis < 2; ++axis) {
        const int master = EnabledMaster(target, axis);
        if (master >= 0) mask |= 1u << master;
    }
    if (mask == 0) {
        target.ReportError(
            "Torch Enable failed. X and Y axes are disabled or have no mapped motors");
        return false;
    }
    out.enable = 1;
    out.zMotor = static_cast<uint8_t>(zMotor);
    out.xyMask = mask;
    out.inputSignal166 = target.InputForSignal(166);
    out.inputSignal167 = target.InputForSignal(167);
    out.inputSignal165 = target.InputForSignal(165);
    out.probeInput = target.InputForSignal(SIG_PROBE);
    // Delays in whole milliseconds: 250.9 ms is 250.
    out.pierceDelay = static_cast<int32_t>(Register(target, NamedRegister::ThcPierceDelay));
    out.controlDelay = static_cast<int32_t>(Register(target, NamedRegister::ThcControlDelay));
    out.probeLimit = Register(target, NamedRegister::ThcProbeLimit);
    out.maxHeightCorrection = Register(target, NamedRegister::ThcMaxHeightCorrection);
    out.minHeightCorrection = Register(target, NamedRegister::ThcMinHeightCorrection);
    out.ignitionHeight = Register(target, NamedRegister::ThcIgnitionHeight);
    out.pierceHeight = Register(target, NamedRegister::ThcPierceHeight);
    out.antiDive = Register(target, NamedRegister::ThcAntiDive);
    return true;
}

bool OLTTHCSetup::Start() {
    // Re-checks the constructor's outcome, so a failed set-up never reaches the board.
    if (errorCode != 0 || !IsMotor(zMotor)) return false;
    ostrel::ThcControlPacket packet{};
    if (!BuildEnableForm(*target, zMotor, packet)) return false;
    const CommandResult result = target->ThcEnable(packet);
    if (!result.Accepted()) {
        target->ReportError(EnableFailureText(result));
        return false;
    }
    // Runs only after acceptance. Z goes to the board, the wait restarts from the full kWaitMs,
    // and the spindle command is zeroed.
    target->HandZToBoard(zMotor);
    waitTicks = target->TicksFor(kWaitMs);
    target->ZeroSpindleCommand();
    target->Trace("Torch ENABLE Setup started.\n");
    return true;
}

bool OLTTHCSetup::Poll() {
    // One tick per poll. With waitTicks = 3, the first two polls return early and the third
    // reaches the motion check. At 0, every poll checks.
    if (waitTicks > 0) {
        --waitTicks;
        if (waitTicks != 0) return true;
    }
    // Z still counts as busy while its bit in the board's homing word is set.
    const bool zRunning = IsMotor(zMotor) && ((target->HomingWord() >> zMotor) & 1u) != 0;
    if (target->MovingMotors() == 0 && !zRunning) Finish();
    // Always true. The end of the set-up shows in done, which Release sets.
    return true;
}

bool OLTTHCSetup::Finish() {
    Release();
    return true;
}

// Runs from Finish and again from the destructor, so it must tolerate a second call.
void OLTTHCSetup::Release() {
    target->SetSequenceHold(false);
    target->MarkPositionsChanged();
    target->Trace("THC Setup Sequence ended\n");
    done.store(true);
}

bool DisableTorchHeightControl(ThcTarget& target) {
    target.Trace("Torch DISABLE Requested\n");
    const CommandResult result = target.ThcDisable();
    // On failure Z keeps the board's control input and no hold-off is set.
    if (!result.Accepted()) {
        // No answer carries no status: the code shown is then -1.
        const int code =
            result.outcome == CommandOutcome::Refused ? static_cast<int>(result.status) : -1;
        char text[64];
        std::snprintf(text, sizeof text, "Torch Disable Failed (CODE = %d).", code);
        target.ReportError(text);
        return false;
    }
    const int z = ZMaster(target);
    // Z's configured input is restored only for a master within 0..7. A hold-off of 200 ms
    // follows.
    if (IsMotor(z)) target.RestoreControlInput(z);
    target.SetMotionHoldOff(kDisableHoldOffMs);
    target.Trace("Torch DISABLED!!\n");
    return true;
}
