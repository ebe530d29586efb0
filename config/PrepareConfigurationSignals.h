// The host-signal lookups the configuration needs before every download: which plug-in input a
// host input signal is mapped to, and which of the plug-in's outputs the host has mapped to a
// signal of its own.
//
// The board is told, for each motor, the inputs behind its home and limit signals, and for the
// system the inputs behind emergency stop and the spindle direction signals. The host keeps that
// mapping (a signal follows one I/O of some device); the input number is recovered from the
// description text the plug-in gave each input when it registered it ("0" .. "63").
//
// Everything the host hands back is checked before it is used as a number: the I/O must be an
// input of this instance's own device and its number must lie in 0..63, or the signal counts as
// not mapped. Any thread; each call makes a few host calls and allocates nothing.
#pragma once

#include <cstdint>

class ControllerInstance;

// The input number (0..63) of this instance's device that host signal `signalId` is mapped to,
// with bit 15 (0x8000) set for an active-low signal; -1 when the signal is not enabled, not
// mapped, mapped to another device's I/O or to an output, or the host cannot say. On the wire
// the -1 becomes 0xFFFF, the board's "no input".
int InputForSignal(ControllerInstance& instance, int signalId);

// The same as the 16-bit word the download records carry.
inline uint16_t InputWordForSignal(ControllerInstance& instance, int signalId) {
    return static_cast<uint16_t>(InputForSignal(instance, signalId));
}

// Rebuilds the instance's mapped output mask: bit n set when the host has mapped output n to
// one of its signals. A manual output the host has mapped is switched off while the machine is
// enabled, so the host alone drives it. Called when the configuration is prepared.
void RefreshMappedOutputs(ControllerInstance& instance);
