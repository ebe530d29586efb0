// The board's commands, one function each: the wire half of every command the plug-in sends.
//
// Each function takes the link to send on, the board's address as a number (network order, as
// the instance keeps it in `boardIp`) and plain values; it builds the request from the layouts
// of link/Packets.h and sends it. An awaited command goes through DeviceLink::Exchange (request
// and wait under the link's exchange lock) and returns a CommandResult: accepted, refused with
// the board's status word, or no answer. A one-way command returns whether the system took the
// datagram. Nothing here decides, stores or reports anything to the operator: that is the
// calling operation's half (ArmDrives, the download, the machine cycles, the windows), which
// maps each outcome to its own text.
//
// Threads: any. An awaited command blocks its caller for up to tries + 1 polls, 1 ms apart; a
// one-way command never waits. No function allocates.
#pragma once

#include <cstdint>

#include "link/Packets.h"

class DeviceLink;

// What became of an awaited command.
enum class CommandOutcome { Accepted, Refused, NoAnswer };

struct CommandResult {
    CommandOutcome outcome = CommandOutcome::NoAnswer;
    // The board's status word (offset 8 of its answer); 0 when no answer came.
    uint32_t status = 0;

    bool Accepted() const { return outcome == CommandOutcome::Accepted; }
    // DeviceLink's result code of the same outcome (kAccepted, kRefused, kNoAnswer).
    int Code() const;
};

// Polls for the answers, 1 ms apart, as the command catalogue gives them.
inline constexpr int kArmTries = 1000;
inline constexpr int kRecordTries = 1000;
inline constexpr int kHomingTries = 250;
inline constexpr int kProbeTries = 250;
inline constexpr int kRigidTapTries = 1000;
inline constexpr int kSpindleMoveTries = 250;
inline constexpr int kTestMoveTries = 100;
inline constexpr int kThcTries = 1000;

// ---- Discovery and session ----

// One DISCOVER (0xAA1234BB, 0x8001, 0) to broadcastAddress:62095.
bool SendDiscover(DeviceLink& link, uint32_t broadcastAddress);
// One START_SESSION (session id, tick period in ms, the protocol's start code) to port 62083.
bool SendStartSession(DeviceLink& link, uint32_t boardAddress, uint32_t sessionId,
                      uint32_t tickPeriodMs);

// ---- Arming ----

// ARM_DRIVES with the arm flag, marker 1, the session id and the output enable mask; awaited.
CommandResult SendArmDrives(DeviceLink& link, uint32_t boardAddress, uint32_t sessionId,
                            uint16_t outputEnableMask, int tries = kArmTries);
// ARM_DRIVES with arm flag 0 and mask 0; not awaited.
bool SendDisarmDrives(DeviceLink& link, uint32_t boardAddress);
// ABORT_SEQUENCES for every sequence (mask 0xFFFFFFFF).
bool SendAbortSequences(DeviceLink& link, uint32_t boardAddress);
// THREADING_SYNC: enable 1 with the target RPM, or 0 (off; the RPM is then sent as 0).
bool SendThreadingSync(DeviceLink& link, uint32_t boardAddress, bool enable, float targetRpm);

// ---- Per-tick packets ----

// An OUTPUT_UPDATE (with or without motion words) exactly as given, to port 62083.
bool SendOutputUpdate(DeviceLink& link, uint32_t boardAddress, const void* packet, int length);
// SET_SYNC_OUTPUTS: applied when the board executes vector `vectorNumber`.
bool SendSetSyncOutputs(DeviceLink& link, uint32_t boardAddress, uint32_t vectorNumber,
                        uint32_t changedMask, uint32_t values);

// ---- Configuration download ----

// DOWNLOAD_SYSTEM_CONFIG: the record as built (its header is set here).
CommandResult SendSystemConfig(DeviceLink& link, uint32_t boardAddress,
                               const ostrel::SystemConfigPacket& record, int tries = kRecordTries);
CommandResult SendSpindleConfig(DeviceLink& link, uint32_t boardAddress, int32_t rpmSyncSource,
                                int32_t rpmSyncIndex, int32_t threadingCountPerRev,
                                int32_t threadingRpmSampling, int tries = kRecordTries);
CommandResult SendPidConfig(DeviceLink& link, uint32_t boardAddress, uint16_t channel,
                            const ostrel::PidRecord& record, int tries = kRecordTries);
CommandResult SendAxisConfig(DeviceLink& link, uint32_t boardAddress, uint16_t motor,
                             const ostrel::MotorRecord& record, int tries = kRecordTries);
// SYNC_SLAVE_POSITION; not awaited.
bool SendSyncSlavePosition(DeviceLink& link, uint32_t boardAddress, uint32_t slaveMotor,
                           float position);

// ---- Machine cycles ----

// START_HOMING of one motor: offset, velocity and acceleration in units, flags as
// ostrel::HomingType* | ostrel::HomingFlag*.
CommandResult SendStartHoming(DeviceLink& link, uint32_t boardAddress, uint8_t motor,
                              float homeOffset, float velocity, float acceleration, uint32_t flags,
                              int tries = kHomingTries);
// START_PROBE on an input word (input number in bits 0..7, 0x8000 for active-low).
CommandResult SendStartProbe(DeviceLink& link, uint32_t boardAddress, uint32_t probeInput,
                             int tries = kProbeTries);
bool SendEndProbe(DeviceLink& link, uint32_t boardAddress);
// START_RIGID_TAP with the set points of `setPoints` (its header and zero fields are set here).
CommandResult SendStartRigidTap(DeviceLink& link, uint32_t boardAddress,
                                const ostrel::StartRigidTapPacket& setPoints,
                                int tries = kRigidTapTries);
// MOVE_MOTOR_VELOCITY: mode ostrel::MoveMode*, target (direction for mode 8, else distance or
// position), acceleration and velocity in units per second, and the board's tag word.
CommandResult SendMoveMotorVelocity(DeviceLink& link, uint32_t boardAddress, uint16_t mode,
                                    uint16_t motor, float target, float acceleration,
                                    float velocity, uint32_t tag, int tries);
bool SendStopMotorMotion(DeviceLink& link, uint32_t boardAddress, uint32_t motor);
// THC_CONTROL, enable form: the parameters of `parameters` with enable 1 (header and zero
// fields set here).
CommandResult SendThcEnable(DeviceLink& link, uint32_t boardAddress,
                            const ostrel::ThcControlPacket& parameters, int tries = kThcTries);
// THC_CONTROL, disable form: every byte after the header 0.
CommandResult SendThcDisable(DeviceLink& link, uint32_t boardAddress, int tries = kThcTries);

// ---- Windows and registers ----

// MOTOR_GRAPH_STREAM from the graph link: start (true) or stop one motor's samples.
bool SendMotorGraphStream(DeviceLink& link, uint32_t boardAddress, bool enable, int32_t motor);
// RESET_ENCODER for encoder 0..15; false (nothing sent) for any other number.
bool SendResetEncoder(DeviceLink& link, uint32_t boardAddress, int encoder);
// RESET_MOTOR_POSITION (code 0xA078 + motor) for motor 0..7; false (nothing sent) otherwise.
bool SendResetMotorPosition(DeviceLink& link, uint32_t boardAddress, int motor);
// RESTART_DEVICE_MACRO (first word 0x12344321) to the macro port 62097.
bool SendRestartDeviceMacro(DeviceLink& link, uint32_t boardAddress);
