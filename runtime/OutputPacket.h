// The per-tick OUTPUT_UPDATE packet (command 0xA035, StreamLink to the board's port 62083, no
// answer): its fixed part is 140 bytes (outputs, float and LED registers, spindle analog
// value, control word, per-motor control inputs) followed at 140 by the motion block; without
// motion data the datagram is 156 bytes.
//
// The packet lives in the instance (outputPacket, 1200 bytes) and keeps its contents from tick
// to tick: each part of the tick rewrites only its own fields. These two operations frame it:
// the tick starts the packet (step 12) and, until motion streaming adds vectors to the block,
// sends it with an empty motion block in every tick that received a status report (step 15).
// A tick without a report sends nothing, not even the outputs.
//
// Timer thread (or whoever holds the instance while no timer runs). No allocation.
#pragma once

class ControllerInstance;

// Step 12: the packet's first words, magic 0xAFFCDCB5 and command 0xA035.
void StartOutputPacket(ControllerInstance& instance);

// Step 15 without motion: when the instance is connected and a report arrived in this tick,
// sends the packet as 156 bytes with an empty motion block (header words set, no vectors, no
// data words; the motion packet sequence in its upper half is kept). The control-word bits
// other threads have asked for (controlWordRequests) go into this packet; the abort bit 0x10 is
// cleared once the packet has gone out, so it reaches the board exactly once. True when a
// datagram was sent.
bool SendOutputPacket(ControllerInstance& instance);
