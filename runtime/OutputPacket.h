// The per-tick OUTPUT_UPDATE packet (command 0xA035, StreamLink to the board's port 62083, no
// answer): its fixed part is 140 bytes (outputs, float and LED registers, spindle analog
// value, control word, per-motor control inputs) followed at 140 by the motion block; without
// motion data the datagram is 156 bytes.
//
// The packet lives in the instance (outputPacket, 1200 bytes) and keeps its contents from tick
// to tick: each part of the tick rewrites only its own fields. The tick starts the packet here
// (step 12); motion streaming fills the block at 140 and sends the packet (step 15,
// MotionStreaming.h), in ticks with a status report only.
//
// Timer thread (or whoever holds the instance while no timer runs). No allocation.
#pragma once

class ControllerInstance;

// Step 12: the packet's first words, magic 0xAFFCDCB5 and command 0xA035.
void StartOutputPacket(ControllerInstance& instance);

// Asks the tick to put `value` into the packet's spindle analog field (offset 68) with its next
// packet; the last request before that tick wins. Any thread; never waits.
void RequestSpindleAnalog(ControllerInstance& instance, float value);
// Step 14: a pending spindle analog request into the packet. Timer thread.
void TakeSpindleAnalogRequest(ControllerInstance& instance);
