// ControlInputFields: each motor's control input (source, index, gain) in the output packet.
//
// Every OUTPUT_UPDATE tells the board where each motor takes its commanded position from: a
// 16-bit source, a 16-bit index and a real gain per motor, at offsets 76, 92 and 108. Normally
// they are the motor record's configured values. While the board itself moves a motor (the
// motor is under the board's own control, or its homing runs) the source must stay 1, the
// board's motion planner, or the board would be told to follow the host's stream in the middle
// of its own move; the last status report decides.
//
// The configured values are kept as loaded (a source or index outside 16 bits is sent modulo
// 2^16, as the board's field is that wide). Writes go to the instance's packet buffer, so call
// from the thread that owns the packet: the constructor, the tick, or a caller that holds the
// instance while no timer runs.
#pragma once

#include <cstdint>

#include "link/Packets.h"

class ControllerInstance;

// The source that hands a motor to the board's own motion planner.
inline constexpr uint16_t kPlannerControlSource = 1;

// Writes one motor's control input (source, index, gain) into an output packet buffer of at
// least the OUTPUT_UPDATE size. Does nothing for m outside 0..7.
void PutControlInput(uint8_t* packet, int motor, uint16_t source, uint16_t index, float gain);

// True when the report shows motor m under the board's control (fault word bit 24 + m) or its
// homing running (homing word bit m). False for m outside 0..7.
bool BoardOwnsMotor(const ostrel::StatusReport& report, int motor);

// Writes motor m's configured control input into the output packet, with the source replaced
// by kPlannerControlSource when the report shows the board owning the motor. Does nothing for
// m outside 0..7 or an instance without a configuration.
void SetConfiguredControlInput(ControllerInstance& instance, int motor,
                               const ostrel::StatusReport& report);

// All eight motors from the instance's last status report.
void SetConfiguredControlInputs(ControllerInstance& instance);
