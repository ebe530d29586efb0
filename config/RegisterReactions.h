// What the plug-in does when the host (a script, a screen, another plug-in) writes one of the
// instance's command or tuning registers (host message 1022).
//
// Command registers act and rest at 0: "OSTREL_Config" opens a window, "RunDeviceMacro"
// restarts the board's macro program, "AXIS_DISABLE_BITS" re-arms with some axes left
// unpowered, "THC_ModeEnabled" switches torch height control mode. Tuning registers are
// corrected in the register itself when out of range, and the rigid tap values are shown in
// the rigid tap window when it is open.
//
// The decisions are plain functions of the value (and the little state they need), so every
// row is tested without a host; OnRegisterChanged carries them out with the host's registers,
// the arm and the board's macro port.
//
// Values that are no number: a NaN counts as below every lower limit (the register is set to
// that limit); an infinity is compared like any value. A command register's value is only
// acted on when it truncates to a 32-bit integer: NaN, infinities and values beyond that range
// are traced and ignored ("RunDeviceMacro" and "OSTREL_Config" are still reset to 0).
#pragma once

#include <cstdint>

#include "config/NamedRegister.h"
#include "host/KorvoCore.h"

class ControllerInstance;

namespace registers {

// A tuning register's correction: the value to write back (when `correct`), and whether the
// value as read goes to the rigid tap window.
struct Correction {
    bool correct = false;
    double value = 0.0;
    bool showInRigidTapWindow = false;
};
// For every register whose row is a plain correction (the RTap and THC tuning registers);
// nothing for the others.
Correction CorrectionFor(NamedRegister which, double v);

// v truncated toward zero into *n; false for NaN, infinities and values outside int32.
bool TruncatedInt(double v, int32_t* n);

// "OSTREL_Config": 1 the configuration window, 2 the rigid tap window, 0 nothing. The register
// is reset to 0 in every case.
int WindowRequest(double v);

// "AXIS_DISABLE_BITS". An override written while the host has the machine disabled arms
// nothing (NotEnabled): the drives are never armed behind a disabled host.
struct AxisDisable {
    enum Kind { Ignore, ArmWithOverride, Rearm, NotEnabled } kind = Ignore;
    uint16_t mask = 0;          // ArmWithOverride: bit i = host axis i left unpowered
    bool axisCameBack = false;  // ArmWithOverride: an axis of the old override is powered again
};
AxisDisable DecideAxisDisable(double v, bool armed, uint16_t oldOverride);

// "THC_ModeEnabled", with the first motor of host axis 2 (Z) and the present mode.
struct ThcMode {
    bool writeRegister = false;  // set the register to registerValue
    double registerValue = 0.0;
    bool change = false;  // switch the mode to `enable`
    bool enable = false;
};
ThcMode DecideThcMode(double v, int zFirstMotor, bool modeEnabled);

// "THC_SpeedPercent": the corrected register value (0.0001..300, NaN as 0.0001) and whether it
// had to be corrected.
Correction CorrectSpeedPercent(double v);

}  // namespace registers

// Torch height mode: the output packet's spindle analog field carries the torch height speed
// factor, "THC_SpeedPercent" as the register holds it (corrected) divided by 100. Puts it
// there again, for a mode switched on and a torch enabled. Any thread.
void RestoreThcSpeedFactor(ControllerInstance& instance);

// Host message 1022: the reaction to a change of register `handle` (any register of the host;
// one that is not a command or tuning register of this instance is ignored). Host thread; may
// block for an arm (about a second).
void OnRegisterChanged(KoHandle handle, ControllerInstance& instance);
