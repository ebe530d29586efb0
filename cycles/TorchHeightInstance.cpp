#include "cycles/TorchHeightInstance.h"

#include "runtime/ControllerInstance.h"

// Torch height control is switched on or off here once it exists.
void SwitchTorchHeightControl(ControllerInstance&, bool) {}
