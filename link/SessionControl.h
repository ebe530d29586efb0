// Session control around arming: the clean-up after a disarm, the abort of every board-run
// sequence, the threading switch-off, and the tick's confirmation that an arm took.
//
// A disarm (host disable, stop, configuration download) leaves nothing running: sequences
// aborted, threading off, the output packet cleared of everything but the digital outputs, the
// spindle motor mapped back, and the host's positions re-synchronised shortly afterwards.
//
// Wire bytes (CommandLink to the board's port 62083 unless noted; none is awaited):
//   ABORT_SEQUENCES 0xD0B4, 32 bytes: +8 u32 0xFFFFFFFF (every sequence), the rest 0.
//   THREADING_SYNC  0xD0E6, 32 bytes: +8 u32 0 (enable off), +12..31 0.
//   OUTPUT_UPDATE   0xA035, 156 bytes on the StreamLink: +8 the last digital output word, every
//                   byte from +12 on 0 (no spindle voltage, no control bits, no motion words).
//
// The output packet itself belongs to the timer thread, so a disarm on another thread sends a
// packet of its own and asks the tick (disarmPacketReset) to clear the instance's packet at its
// next arm check, before that tick builds and sends the packet.
#pragma once

#include <cstdint>

class ControllerInstance;

// The connected board's address (network order), from the atomic `boardIp` (boardAddress may
// be rewritten or cleared by another thread). False, with 0 in *out, when the instance is not
// connected or has no command link. Any thread.
bool ConnectedBoardIp(const ControllerInstance& instance, uint32_t* out);

// The board must report itself armed within this time after an accepted arm; after a disarm
// the same countdown keeps the tick from judging a report that predates it.
constexpr uint32_t kArmConfirmMs = 100;

// The disarm: the "AXIS_DISABLE_BITS" register back to 0, ARM_DRIVES 0 (not awaited), the arm
// check countdown, then ResetAfterDisarm. Returns true. Arming and the configuration download
// both disarm through it. Any thread; blocks about 100 ms (the abort's pause).
bool Disarm(ControllerInstance& instance);
// "ERROR: No OSTREL connection present." to the operator (ReportError). Any thread.
void ReportNotConnected(ControllerInstance& instance);

// The clean-up after a disarm: AbortSequences, one cleared OUTPUT_UPDATE (when connected), the
// spindle motor mapped back onto its host axis (spindle type 3), a position re-sync in about
// 100 ms, the control inputs back to their configured values (through the tick). Blocks about
// 100 ms (the abort's pause). Any thread.
void ResetAfterDisarm(ControllerInstance& instance);

// Stops every controller-run sequence: when connected, a position re-sync in about 500 ms,
// ABORT_SEQUENCES and THREADING_SYNC off (neither awaited); a 100 ms pause; then the abort bit
// (0x10) is asked for in the next output packet. Blocks about 100 ms. Any thread.
void AbortSequences(ControllerInstance& instance);

// THREADING_SYNC with the enable word 0, sent without waiting when the instance has a
// connected command link; nothing is sent before the first connection. True when sent.
bool SendThreadingOff(ControllerInstance& instance);

// Starts the arm check countdown: `milliseconds` worth of ticks. confirmsArm: the countdown of
// an accepted arm, whose end reports "System Arm Error" while the host still wants the drives
// armed and the board does not report them armed. Every other countdown (a disarm, a download)
// ends silently, and cancels the judgement of an arm still counting. Any thread.
void StartArmCheck(ControllerInstance& instance, uint32_t milliseconds, bool confirmsArm);

// Step 3 of the tick. First the output packet clean-up a disarm asked for (every field from
// offset 12 on zeroed, then each motor's configured control input, the planner source for a
// motor the board controls). Then the arm confirmation: armCheckTicks counts down; when it
// reaches 0 after an accepted arm (StartArmCheck with confirmsArm) while `armed` is set and the
// last report shows the board not armed, "System Arm Error" is reported. Timer thread (the owner of
// the output packet).
void ArmCheckTick(ControllerInstance& instance);
