// Probing of a ControllerInstance: the probe sequence wired to the host, the board's links and
// the instance's motion streaming.
#pragma once

#include <cstdint>

class ControllerInstance;

// The planner's motion type became probing: a probe sequence is installed and started.
// Timer thread.
void StartProbeSequence(ControllerInstance& instance);
// The planner's motion type left probing: the active probe finishes. Timer thread.
void FinishProbeSequence(ControllerInstance& instance);
// PROBE_TRIGGERED from the board: handed to the active sequence when it is a probe, else
// ignored. Timer thread.
void ProbeTriggered(ControllerInstance& instance, const int32_t (&positions)[8]);
// After a disarm: a probe waiting for its trigger is over, and the host is told it completed,
// so that its probing move does not wait for ever. The disarming thread.
void ProbeAfterDisarm(ControllerInstance& instance);
