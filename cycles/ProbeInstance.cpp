#include "cycles/ProbeInstance.h"

#include "runtime/ControllerInstance.h"

// The probe sequence is created and started here once probing exists.
void StartProbeSequence(ControllerInstance&) {}

// The active probe finishes here once probing exists.
void FinishProbeSequence(ControllerInstance&) {}

// The active probe digitizes here once probing exists.
void ProbeTriggered(ControllerInstance&, const int32_t (&)[8]) {}
