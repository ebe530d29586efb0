// Spindle control, threading and rigid tapping of a ControllerInstance.
#pragma once

class ControllerInstance;

// The planner's motion type became threading (board buffer empty): the board's threading mode
// is switched on. Timer thread.
void ThreadingEnable(ControllerInstance& instance);
// Threading ends (motion type left threading, host message 1020, abort): the disable form.
void ThreadingDisable(ControllerInstance& instance);
// The planner's motion type became rigid tapping (board buffer empty): a rigid tap sequence is
// installed and started. Timer thread.
void StartRigidTapSequence(ControllerInstance& instance);
