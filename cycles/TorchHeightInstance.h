// Torch height control of a ControllerInstance.
#pragma once

class ControllerInstance;

// The torch signal changed in torch height mode: on installs and starts the set-up sequence,
// off stops torch height control. Host thread.
void SwitchTorchHeightControl(ControllerInstance& instance, bool on);
