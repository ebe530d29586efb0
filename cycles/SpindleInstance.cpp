#include "cycles/SpindleInstance.h"

#include "runtime/ControllerInstance.h"

// The board's threading mode is switched on here once threading exists.
void ThreadingEnable(ControllerInstance&) {}

// The board's threading mode is switched off here once threading exists.
void ThreadingDisable(ControllerInstance&) {}

// A rigid tap sequence is installed and started here once rigid tapping exists.
void StartRigidTapSequence(ControllerInstance&) {}
