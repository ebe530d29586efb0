// Homing of a ControllerInstance: the HomingCycle stepper wired to the host, the board's links
// and the instance's output packet.
#pragma once

class ControllerInstance;

// Host message 1010 (host thread; blocks while the board's motion buffer drains).
void HomeAxisRequest(ControllerInstance& instance, int axis);
// The start of one axis, as the motor page's Home button asks for it (axis = the page's motor,
// independent false). Any thread but the timer's.
bool StartHoming(ControllerInstance& instance, int axis, bool independent);
// Steps 7 and 9 of the tick: wait countdown and supervision. Timer thread.
void HomingTick(ControllerInstance& instance);
// The control inputs homing asked for, into the output packet. Timer thread.
void ApplyHomingControlInputs(ControllerInstance& instance);
// The disarm's clean-up: axes still homing are completed and released in the host. Any thread.
void ResetHoming(ControllerInstance& instance);
