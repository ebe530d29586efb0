// The reactions to register writes (see RegisterReactions.h).
#include "config/RegisterReactions.h"

#include <cmath>

#include "config/Registers.h"
#include "cycles/TorchHeightInstance.h"
#include "link/ArmDrives.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/SessionControl.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/GuiHooks.h"
#include "runtime/OutputPacket.h"

namespace registers {

namespace {

// A written value is an override request when its bits 8 to 19 equal this key; bits above 19 are
// not checked. For example, 0x17503 masked with 0xFFF00 gives 0x17500, and its low byte 0x03
// becomes the override mask.
constexpr uint32_t kAxisDisableKey = 0x17500u;
constexpr uint32_t kAxisDisableKeyMask = 0xFFF00u;

}  // namespace

bool TruncatedInt(double v, int32_t* n) {
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) return false;
    *n = static_cast<int32_t>(v);
    return true;
}

// Truncation picks the window, so 1.9 asks for the config window and 2.5 for the rigid tap window.
// Any other value, including one TruncatedInt rejects, gives 0.
int WindowRequest(double v) {
    int32_t n = 0;
    if (!TruncatedInt(v, &n)) return 0;
    return n == 1 || n == 2 ? n : 0;
}

// A key match while not armed is refused as NotEnabled. While armed, axisCameBack is set when the
// old override has a bit the new mask clears: old 0x03 with new 0x01 leaves 0x02, so it is true.
// Zero while armed asks for a rearm. Every other value returns d as constructed.
AxisDisable DecideAxisDisable(double v, bool armed, uint16_t oldOverride) {
    AxisDisable d;
    int32_t n = 0;
    if (!TruncatedInt(v, &n)) return d;
    const uint32_t bits = static_cast<uint32_t>(n);
    if ((bits & kAxisDisableKeyMask) == kAxisDisableKey) {
        if (!armed) {
            d.kind = AxisDisable::NotEnabled;
            return d;
        }
        d.kind = AxisDisable::ArmWithOverride;
        d.mask = static_cast<uint16_t>(bits & 0xFFu);
        d.axisCameBack = (oldOverride & ~d.mask) != 0;
    } else if (n == 0 && armed) {
        d.kind = AxisDisable::Rearm;
    }
    return d;
}

// A first Z motor outside 0 to 7 (the caller passes -1 when the host read fails) forces the
// register to 0 and returns before change is set. Any value other than 0 or 1, NaN included, is
// written back as 1 and treated as a request to enable. change is true only when the request
// differs from the current mode, so repeating the same value does nothing.
ThcMode DecideThcMode(double v, int zFirstMotor, bool modeEnabled) {
    ThcMode m;
    if (zFirstMotor < 0 || zFirstMotor > 7) {
        m.writeRegister = true;
        m.registerValue = 0.0;
        return m;
    }
    if (!(v == 0.0 || v == 1.0)) {
        m.writeRegister = true;
        m.registerValue = 1.0;
        v = 1.0;
    }
    const bool requested = v != 0.0;
    m.change = requested != modeEnabled;
    m.enable = requested;
    return m;
}

}  // namespace registers

namespace {

// Torch height control drives host axis 2 (Z) through its first motor.
constexpr int kZAxis = 2;

void TraceNotANumber(NamedRegister which, double v) {
    DebugPrint("Register [%s] value %g is not a usable number. Ignored\n", NamedRegisterName(which),
               v);
}

// The register is reset to 0 whatever was requested, so it acts as a one-shot command that can be
// written again. A 0 seen here takes the default branch and, being finite, is not traced.
void OnConfigWindow(ControllerInstance& ci, KoHandle handle, double v) {
    switch (registers::WindowRequest(v)) {
        case 1:
            Gui::RequestConfigWindow(ci.hostInstance);
            break;
        case 2:
            Gui::RequestRigidTapWindow(ci.hostInstance);
            break;
        default:
            if (!std::isfinite(v)) TraceNotANumber(NamedRegister::OstrelConfig, v);
            break;
    }
    HostCore::koRegSetValue(handle, 0.0);
}

// armed and the old override are read separately, and this register is never reset. Only a
// successful armed override replaces ci.axisDisableOverride; a rearm passes mask 0 but leaves the
// stored override as it was.
void OnAxisDisableBits(ControllerInstance& ci, double v) {
    const registers::AxisDisable d =
        registers::DecideAxisDisable(v, ci.armed.load(), ci.axisDisableOverride.load());
    switch (d.kind) {
        case registers::AxisDisable::ArmWithOverride:
            // A refused arm changes nothing: the old override stays and the planner keeps its
            // moves (the refusal has disabled the host).
            if (!ArmDrives(true, ci, d.mask, false)) break;
            if (d.axisCameBack) {
                // An axis is powered again: the host plans from where the board now is.
                HostCore::koMotionClearPlanner(ci.hostInstance);
                HostCore::koMotionSync(ci.hostInstance);
            }
            ci.axisDisableOverride.store(d.mask);
            break;
        case registers::AxisDisable::NotEnabled:
            DebugPrint("Axis Disable Override %g ignored: the machine is not enabled\n", v);
            break;
        case registers::AxisDisable::Rearm:
            ArmDrives(true, ci, 0, true);
            break;
        case registers::AxisDisable::Ignore:
            int32_t n;
            if (!registers::TruncatedInt(v, &n)) TraceNotANumber(NamedRegister::AxisDisableBits, v);
            break;
    }
}

// Zero returns early, so the reset write below causes no further work. The reset comes before
// every check, so a non-finite value or a failed send still leaves the register at 0.
void OnRunDeviceMacro(ControllerInstance& ci, KoHandle handle, double v) {
    if (v == 0.0) return;
    HostCore::koRegSetValue(handle, 0.0);
    if (!std::isfinite(v)) {
        TraceNotANumber(NamedRegister::RunDeviceMacro, v);
        return;
    }
    uint32_t board = 0;
    // The restart is one datagram to the macro port; the board never answers it, so nothing
    // here waits, whether a macro program listens there or not.
    if (!ConnectedBoardIp(ci, &board) || ci.StreamLink == nullptr) {
        DebugPrint("Device Macro Restart Command from Korvo not sent: no %s connection\n",
                   "OSTREL");
        return;
    }
    if (!SendRestartDeviceMacro(*ci.StreamLink, board)) {
        DebugPrint("Device Macro Restart Command from Korvo could not be sent\n");
        return;
    }
    DebugPrint("Device Macro Restart Command from Korvo\n");
}

void OnThcModeEnabled(ControllerInstance& ci, KoHandle handle, double v) {
    // Read from the host now: the tick's copy of the axes belongs to the timer thread.
    KoAxisInfo z{};
    int zFirstMotor = -1;
    if (HostCore::koAxisGetInfoStruct(ci.hostInstance, kZAxis, &z) == KO_OK) {
        zFirstMotor = z.motorIds[0];
    }
    const registers::ThcMode m = registers::DecideThcMode(v, zFirstMotor, ci.thcModeEnabled.load());
    if (m.writeRegister) HostCore::koRegSetValue(handle, m.registerValue);
    if (!m.change) return;
    // Any mode change first sets the spindle direction to 0. If the spindle was on, torch height
    // control is disabled and spindleOn is cleared before the signal and the mode flag follow the
    // request.
    HostCore::koSpindleSetDirection(ci.hostInstance, 0);
    if (ci.spindleOn.load()) {
        DisableTorchHeightControl(ci);
        ci.spindleOn.store(false);
    }
    KoHandle signal = KO_HANDLE_NONE;
    if (HostCore::koSignalGetHandle(ci.hostInstance, SIG_THC_MODE, &signal) == KO_OK) {
        HostCore::koSignalSetState(signal, m.enable ? 1 : 0);
    }
    ci.thcModeEnabled.store(m.enable);
    // The field is the speed factor from now on.
    if (m.enable) RestoreThcSpeedFactor(ci);
}

// The corrected value is written back even while the mode is off, but the board is only told while
// it is on. A value of 0 becomes 0.0001 and goes out as a factor of 0.000001.
void OnThcSpeedPercent(ControllerInstance& ci, KoHandle handle, double v) {
    const registers::Correction c = registers::CorrectSpeedPercent(v);
    if (c.correct) HostCore::koRegSetValue(handle, c.value);
    if (!ci.thcModeEnabled.load()) return;
    // The board gets what the register holds: 500 % is kept as 300 and goes out as 3.0.
    const double percent = c.correct ? c.value : v;
    RequestSpindleAnalog(ci, static_cast<float>(percent / 100.0));
}

}  // namespace

// v is reset to 100 after a failed read so a partly written value is never used. The fallback of
// 100 goes out as a factor of 1.0. The clamp matches OnThcSpeedPercent, so a stored 500 goes out
// as 3.0.
void RestoreThcSpeedFactor(ControllerInstance& ci) {
    const KoHandle handle = ci.namedRegisters[static_cast<int>(NamedRegister::ThcSpeedPercent)];
    double v = 100.0;
    if (handle == KO_HANDLE_NONE || HostCore::koRegGetValue(handle, &v) != KO_OK) v = 100.0;
    const registers::Correction c = registers::CorrectSpeedPercent(v);
    const double percent = c.correct ? c.value : v;
    RequestSpindleAnalog(ci, static_cast<float>(percent / 100.0));
}

// Unknown handles and failed reads end here silently. The five command registers are handled by
// their own functions and return. Every other register is judged by CorrectionFor, and one without
// a row there gets the Correction as constructed.
void OnRegisterChanged(KoHandle handle, ControllerInstance& ci) {
    const NamedRegister which = FindNamedRegister(ci, handle);
    if (which == NamedRegister::Count) return;
    double v = 0.0;
    if (HostCore::koRegGetValue(handle, &v) != KO_OK) return;
    switch (which) {
        case NamedRegister::OstrelConfig:
            OnConfigWindow(ci, handle, v);
            return;
        case NamedRegister::AxisDisableBits:
            OnAxisDisableBits(ci, v);
            return;
        case NamedRegister::RunDeviceMacro:
            OnRunDeviceMacro(ci, handle, v);
            return;
        case NamedRegister::ThcModeEnabled:
            OnThcModeEnabled(ci, handle, v);
            return;
        case NamedRegister::ThcSpeedPercent:
            OnThcSpeedPercent(ci, handle, v);
            return;
        default:
            break;
    }
    // For example, a RTapRetractRatio of 0.5 is below its limit of 1 and is set to 0, while the
    // rigid tap window is still given 0.5.
    const registers::Correction c = registers::CorrectionFor(which, v);
    if (c.correct) HostCore::koRegSetValue(handle, c.value);
    // The window shows the value as written, also when the register was just corrected.
    if (c.showInRigidTapWindow) Gui::ShowRigidTapRegister(ci, static_cast<int>(which), v);
}
