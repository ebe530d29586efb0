// Torch height control of a ControllerInstance: the instance's ThcTarget and the join points
// of the host's torch signal, the "THC_ModeEnabled" register and the tick.
#pragma once

class ControllerInstance;

// The torch signal changed in torch height mode: on installs and starts the set-up sequence,
// off stops torch height control. Host thread.
void SwitchTorchHeightControl(ControllerInstance& instance, bool on);
// The disable form to the board; Z back under the host's control when accepted. Host thread.
bool DisableTorchHeightControl(ControllerInstance& instance);
// The tick takes the Z control input torch height control asked for (handed to the board's
// planner, or its configured one again) into its output packet. Timer thread.
void ApplyTorchControlInput(ControllerInstance& instance);
// After a disarm: the spindle signal's flag is cleared; in torch height mode it is torch height
// control's, which the disarm's abort has ended on the board. The disarming thread.
void TorchAfterDisarm(ControllerInstance& instance);
