// Spindle control, threading and rigid tapping of a ControllerInstance: the instance's
// SpindleTarget and RigidTapTarget, and OLTRigidTap, the rigid tap as the active sequence.
#pragma once

class ControllerInstance;

// SpindleUpdate: the spindle output recomputed from the host's command and signals; true when
// a new value was applied. Host threads (messages 1023, 1018, a disarm) and the timer thread
// (end of a rigid tap); serialised by the spindle's own lock. May wait for the board (type 3).
bool SpindleUpdate(ControllerInstance& instance);
// Host message 1023: commandRPM = rpm, then SpindleUpdate.
void SetSpindleSpeed(ControllerInstance& instance, int rpm);
// After a disarm: a type-3 spindle motor is mapped back onto the host axis it was found on,
// commandRPM = 0, then SpindleUpdate (the output goes to 0 V, a spindle motor stops).
void SpindleAfterDisarm(ControllerInstance& instance);
// After an accepted arm: the spindle takes what the host commands now (its spindle signals and
// speed; a disarm cleared both on this side), once the board reports itself armed, so that a
// command given while the arm was on its way, or a spindle the host kept on across a disable,
// is not left at 0 while the host shows it turning. Nothing in torch height mode, where the
// spindle signal is the torch's. Host thread; waits up to kSpindleArmWaitMs for the board's
// report, then as SpindleUpdate.
constexpr unsigned kSpindleArmWaitMs = 500;
void RestoreSpindleAfterArm(ControllerInstance& instance);
// Tick (timer thread): the control input of the spindle motor that SpindleUpdate switched.
void ApplySpindleControlInput(ControllerInstance& instance);

// The planner's motion type became threading (board buffer empty): the board's threading mode
// is switched on. Timer thread.
void ThreadingEnable(ControllerInstance& instance);
// Threading ends (motion type left threading, host message 1020, abort): the disable form.
void ThreadingDisable(ControllerInstance& instance);
// The planner's motion type became rigid tapping (board buffer empty): a rigid tap sequence is
// installed and started. Timer thread.
void StartRigidTapSequence(ControllerInstance& instance);
