// Plain settings and state records of the board simulator: a board's identity, the model of
// its machine, the faults to inject, the configuration it has received, the record entries of
// what it received, and the snapshot a test or the host program reads.
//
// They are kept together because they are data only (no behaviour): the classes that act on
// them (BoardMachine, SimBoard, Simulator) each have their own file. Everything here copies
// freely, so a snapshot taken under a board's lock can be read at leisure afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Packets.h"

namespace sim {

inline constexpr int MotorCount = 8;
inline constexpr int EncoderCount = 16;
inline constexpr int AnalogCount = 8;
inline constexpr int InputCount = 64;

// Refusal codes of the simulated firmware's own (the plug-in maps any code it does not know to
// a generic text): an arm while the emergency stop is pressed, a cycle on a motor the board
// cannot drive, a cycle started while its trigger input is already active.
inline constexpr uint32_t SimStatusEmergencyStop = 310;
inline constexpr uint32_t SimStatusInvalidMotor = 1;
inline constexpr uint32_t SimStatusNotArmed = 2;
inline constexpr uint32_t SimStatusInputActive = 3;

// What DISCOVER answers.
struct BoardIdentity {
    uint16_t boardId = ostrel::SupportedBoardId;
    uint32_t serial = 0x1000;
    uint16_t firmwareVersion = 0x0800;
    uint16_t fpgaVersion = 0x4711;
};

// The mechanics behind one motor channel. Positions are motor counts.
struct MotorModel {
    // The servo: a first-order lag toward the target with this time constant, its speed capped
    // (a drive saturates), so a motor lags by speed x time constant while it moves and a jump in
    // the command shows as a growing following error.
    double servoTimeConstantMs = 4.0;
    // The servo as a PID position loop (sim/ServoLoop.h) with the gains of the PID record
    // downloaded for the motor, once one with a proportional gain has arrived; the drive's
    // torque is then limited to torqueFactor times its acceleration limit. Off: the lag above.
    bool pidServo = false;
    double torqueFactor = 4.0;
    // The drive's limits. A motor record with counts per unit, maximum velocity and maximum
    // acceleration filled in (the download's prepared fields) replaces them while
    // useRecordLimits is set: velocity = +60 x +48 counts/s, acceleration = +56 x 1 000 000
    // counts/s^2. An acceleration of 0 means no limit.
    double maxSpeedCountsPerMs = 400.0;
    double maxAccelCountsPerMs2 = 0.0;
    bool useRecordLimits = true;
    // Used until a motor record with a positive MFE arrives.
    int32_t defaultMaxFollowingError = 1000;

    // Limit switches: active at or beyond these positions.
    bool limitsEnabled = false;
    int32_t lowLimit = -1000000;
    int32_t highLimit = 1000000;

    // Home switch: active within homeSwitchWidth counts of homeSwitchPosition; shown on input
    // homeInput (0..63) when that is set.
    bool homeSwitchEnabled = false;
    int32_t homeSwitchPosition = 0;
    int32_t homeSwitchWidth = 200;
    int homeInput = -1;
    // Index pulses every indexSpacing counts, at indexPhase + k x indexSpacing.
    int32_t indexSpacing = 4000;
    int32_t indexPhase = 0;
    // A homing move gives up after this much travel (home not found).
    double homingMaxTravel = 1.0e6;
    // A firmware fault on cue: the homing move stops at home but never reports itself finished
    // (Hang), or ends there reporting home not found (Fail).
    enum class HomingFault { None, Hang, Fail };
    HomingFault homingFault = HomingFault::None;
};

struct MachineSettings {
    MotorModel motors[MotorCount];
    // Motion buffer capacity in words, as reported at offset 320.
    uint32_t bufferCapacityWords = 2048;
    // Input (0..63) that shows the emergency-stop switch, -1 for none.
    int emergencyStopInput = -1;
    // A probe switch driven by one motor's position: input probeInput is active while the
    // motor is at or below probeSurface. An active-low switch pulls its input low on contact:
    // the input reads 0 while touching and 1 otherwise.
    bool probeSurfaceEnabled = false;
    int probeInput = -1;
    int probeMotor = 2;
    int32_t probeSurface = 0;
    bool probeActiveLow = false;
    // The board's own connection time-out: no datagram for this long while a session runs sets
    // status bit 1 and disarms. 0 = automatic: the larger of 1000 ms and 10 report periods.
    uint32_t connectionTimeoutMs = 0;
    // After this long without any datagram the board ends the session and stops reporting.
    uint32_t sessionExpiryMs = 30000;
    // Spindle speed per volt of the analog output; 0 = the system record's AnalogSpindleScale
    // (100 until one arrives).
    double spindleRpmPerVolt = 0.0;
    double spindleTimeConstantMs = 150.0;
    // Motor graph stream stops when not renewed for this long.
    uint32_t graphKeepAliveMs = 5000;
};

// Faults on the network side. Shares are 0..1.
struct FaultSettings {
    double dropIncoming = 0.0;   // datagrams the board never sees
    double dropOutgoing = 0.0;   // datagrams the board sends into the void
    double dropReports = 0.0;    // status reports lost on the way out (nothing else is)
    double delayIncoming = 0.0;  // share of received datagrams handled delayMs late
    double delayOutgoing = 0.0;  // share of sent datagrams sent delayMs late
    uint32_t delayMs = 20;
    // Motion datagrams (OUTPUT_UPDATE, MOTION_DATA with vectors) the network hands the board
    // twice, or holds back until the next one has arrived (the two swap places).
    double duplicateMotion = 0.0;
    double reorderMotion = 0.0;
    // Datagrams to the plug-in cut to half their length on the way, and datagrams to the
    // session that a stranger on the subnet sends as well (a copy from another address, a
    // status report with a session id that is not the board's).
    double truncateOutgoing = 0.0;
    double foreignOutgoing = 0.0;
    // A board that is slow to answer one kind of request: the answer (acceptance or refusal)
    // to every request with this code leaves answerDelayMs after the request was handled.
    // 0 ms: answered at once. The request itself is carried out without delay.
    uint32_t answerDelayCode = 0;
    uint32_t answerDelayMs = 0;
};

// A fault that meets motion blocks carrying vectors (OUTPUT_UPDATE or MOTION_DATA), injected
// for a number of blocks: Drop loses the datagram before the board sees it (the next block is
// then out of sequence), Refuse answers it with the code ORed with the refusal flag and a status
// and does not carry it out, Overflow takes it as a block that does not fit the buffer.
enum class MotionFault { Drop, Refuse, Overflow };

// Every record the board has received by download.
struct BoardConfig {
    bool systemReceived = false;
    ostrel::SystemConfigPacket system{};
    bool spindleReceived = false;
    ostrel::SpindleConfigPacket spindle{};
    bool pidReceived[MotorCount] = {};
    ostrel::PidRecord pid[MotorCount]{};
    bool motorReceived[MotorCount] = {};
    ostrel::MotorRecord motor[MotorCount]{};
};

// One datagram as the board received it (or would have: dropped ones are recorded too).
struct ReceivedDatagram {
    uint64_t sequence = 0;     // position in the board's record, from 0
    int64_t timeNs = 0;        // monotonic clock when handled
    uint32_t fromAddress = 0;  // network order
    uint16_t fromPort = 0;
    uint16_t localPort = 0;  // the board port it arrived on
    uint32_t code = 0;       // u32 at offset 4 (0 when shorter)
    std::vector<uint8_t> bytes;
    bool dropped = false;  // lost by fault injection or while the board was off/silent
    bool delayed = false;  // handled late by fault injection
    bool refused = false;  // refused by an injected refusal
    std::vector<std::string> violations;
    // For motion blocks: the vectors decoded from it, as indexes into the vector record.
    uint64_t firstVector = 0;
    uint32_t vectorCount = 0;
};

// One motion vector reconstructed from the motion blocks, in arrival order.
struct RecordedVector {
    uint64_t datagram = 0;  // sequence of the datagram that carried it
    ostrel::MotionVector vector{};
    uint32_t moveId = 0;
    uint16_t packetSequence = 0;  // motion packet sequence of its block
    bool queued = false;          // false when discarded (board not armed, overflow, fault)
};

// A board's state at one moment.
struct BoardSnapshot {
    uint32_t address = 0;
    BoardIdentity identity;
    bool online = true;   // false while rebooting
    bool silent = false;  // inside an injected silence
    bool sessionActive = false;
    uint32_t sessionId = 0;
    uint32_t periodMs = 0;
    uint32_t sessionAddress = 0;
    uint16_t sessionPort = 0;
    bool armed = false;
    uint16_t outputEnableMask = 0;
    int64_t boardTimeMs = 0;
    BoardConfig config;
    // Everything the next status report would carry.
    ostrel::StatusReport report{};
    // What the last OUTPUT_UPDATE set.
    uint32_t hostOutputs = 0;
    float spindleAnalog = 0.0f;
    uint32_t controlWord = 0;
    uint32_t ledWordFromHost = 0;
    float hostFloats[50] = {};
    uint16_t controlInputSource[MotorCount] = {};
    uint16_t controlInputIndex[MotorCount] = {};
    float controlInputGain[MotorCount] = {};
    // Cycles and other commands.
    bool probeArmed = false;
    bool threadingEnabled = false;
    float threadingRpm = 0.0f;
    bool thcActive = false;
    bool graphStreaming = false;
    uint32_t macroRestarts = 0;
    uint32_t abortCount = 0;
    uint32_t pendingSyncOutputs = 0;
    // Counters.
    uint64_t datagramsReceived = 0;
    uint64_t datagramsDropped = 0;
    uint64_t datagramsSent = 0;
    uint64_t reportsSent = 0;
    uint64_t vectorsExecuted = 0;
    uint64_t vectorsDiscarded = 0;
    uint64_t violations = 0;
    uint64_t faults = 0;  // self-disarms for a fault
    // Times the motion buffer ran empty while the executed command was still moving (faster
    // than the drive can stop in one millisecond); the number of the vector it stopped at.
    uint64_t underruns = 0;
    uint32_t lastUnderrunVector = 0;
    uint64_t trajectoryLines = 0;
};

// How late the plug-in's per-tick packets (OUTPUT_UPDATE) arrived over a recent window: each
// one's spacing from the one before beyond the session's period (0 when on time or early).
struct TickLateness {
    uint64_t ticks = 0;  // spacings measured
    double p50Micros = 0.0;
    double p99Micros = 0.0;
    double maxMicros = 0.0;
};

// Spacing of the status reports as they left the board.
struct ReportTiming {
    uint64_t intervals = 0;
    double meanMicros = 0.0;
    double p50Micros = 0.0;
    double p99Micros = 0.0;
    double p999Micros = 0.0;
    double maxMicros = 0.0;
    double minMicros = 0.0;
};

}  // namespace sim
