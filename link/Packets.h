// The byte layouts of the packets exchanged with an OSTREL board, as plain structs.
//
// Every field has a fixed width and sits at its natural alignment, so the structs need no
// packing pragmas; a static_assert pins every offset and every size to the wire table, and the
// whole header refuses to compile on a big-endian machine (the wire is little-endian and the
// structs are copied to and from datagrams with memcpy). Texts that are "not used" on the wire
// are named unused/zero so a decoder can still check them.
//
// The plug-in fills these to send and reads them from what it receives; the board simulator
// does the reverse. The configuration records (MotorRecord, PidRecord) are defined here in
// their wire form and used as they are by the configuration model.
//
// ExpectedRequestLength gives, for any request datagram, the exact length the catalogue fixes;
// the two variable-length packets (OUTPUT_UPDATE, MOTION_DATA) are measured by the word count
// in their motion block header.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/Protocol.h"

static_assert(std::endian::native == std::endian::little,
              "the packet structs are the wire bytes only on a little-endian machine");

namespace ostrel {

// Every datagram is received into 1200 bytes (graph samples: 1500).
inline constexpr size_t MaxDatagram = 1200;
inline constexpr size_t MaxGraphDatagram = 1500;

// ---- Framing -----------------------------------------------------------------------------

struct PacketHeader {
    uint32_t magic;    // PacketMagic in requests; ignored by the plug-in in what it receives
    uint32_t command;  // the code; in an answer ORed with ACK_FLAG or REFUSE_FLAG
};
static_assert(sizeof(PacketHeader) == 8);
static_assert(offsetof(PacketHeader, magic) == 0);
static_assert(offsetof(PacketHeader, command) == 4);

// The board's answer to an awaited request.
struct ReplyPacket {
    PacketHeader header;  // command = code | ACK_FLAG or code | REFUSE_FLAG
    uint32_t status;      // 0 when accepted; the reason code when refused
};
static_assert(sizeof(ReplyPacket) == 12);
static_assert(offsetof(ReplyPacket, status) == 8);

// ---- Discovery and session ---------------------------------------------------------------

// DISCOVER, 12 bytes, broadcast to the subnet's .255 address on DiscoveryPort.
struct DiscoverRequest {
    uint32_t magic;    // DiscoveryMagic
    uint32_t command;  // DISCOVER
    uint32_t unused;   // 0
};
static_assert(sizeof(DiscoverRequest) == 12);
static_assert(offsetof(DiscoverRequest, magic) == 0);
static_assert(offsetof(DiscoverRequest, command) == 4);
static_assert(offsetof(DiscoverRequest, unused) == 8);

// The board's identity, 32 bytes, sent from the board's address to the requester.
struct DiscoverReply {
    PacketHeader header;   // command = DISCOVER_REPLY
    uint32_t address;      // board IPv4 address, network byte order
    uint32_t versionWord;  // bits 0..15 firmware version, bits 16..31 board id
    uint32_t serial;
    uint32_t fpgaWord;  // bits 16..31 FPGA version, bits 0..15 ignored
    uint8_t reserved[8];
};
static_assert(sizeof(DiscoverReply) == 32);
static_assert(offsetof(DiscoverReply, address) == 8);
static_assert(offsetof(DiscoverReply, versionWord) == 12);
static_assert(offsetof(DiscoverReply, serial) == 16);
static_assert(offsetof(DiscoverReply, fpgaWord) == 20);
static_assert(offsetof(DiscoverReply, reserved) == 24);

constexpr uint32_t MakeVersionWord(uint16_t firmwareVersion, uint16_t boardId) {
    return static_cast<uint32_t>(firmwareVersion) | (static_cast<uint32_t>(boardId) << 16);
}
constexpr uint32_t MakeFpgaWord(uint16_t fpgaVersion) {
    return static_cast<uint32_t>(fpgaVersion) << 16;
}

// START_SESSION, 32 bytes, from the plug-in's stream link: the board then reports to the
// address and port this came from.
struct StartSessionPacket {
    PacketHeader header;
    uint32_t sessionId;
    uint32_t tickPeriodMs;  // 1000 / PollFrequency, integer division
    uint32_t startCode;     // SessionStartCode
    uint8_t unused[12];
};
static_assert(sizeof(StartSessionPacket) == 32);
static_assert(offsetof(StartSessionPacket, sessionId) == 8);
static_assert(offsetof(StartSessionPacket, tickPeriodMs) == 12);
static_assert(offsetof(StartSessionPacket, startCode) == 16);
static_assert(offsetof(StartSessionPacket, unused) == 20);

// ---- Arming ------------------------------------------------------------------------------

// ARM_DRIVES, 20 bytes. The only command that carries the session id.
struct ArmDrivesPacket {
    PacketHeader header;
    uint16_t armFlag;           // 1 arm, 0 disarm
    uint16_t armMarker;         // 1 when arming
    uint32_t sessionId;         // when arming
    uint16_t outputEnableMask;  // bit m = drive motor m's output; 0 when disarming
    uint16_t unused;
};
static_assert(sizeof(ArmDrivesPacket) == 20);
static_assert(offsetof(ArmDrivesPacket, armFlag) == 8);
static_assert(offsetof(ArmDrivesPacket, armMarker) == 10);
static_assert(offsetof(ArmDrivesPacket, sessionId) == 12);
static_assert(offsetof(ArmDrivesPacket, outputEnableMask) == 16);
static_assert(offsetof(ArmDrivesPacket, unused) == 18);

// ABORT_SEQUENCES, 32 bytes.
struct AbortSequencesPacket {
    PacketHeader header;
    uint32_t mask;  // 0xFFFFFFFF: every sequence
    uint8_t unused[20];
};
static_assert(sizeof(AbortSequencesPacket) == 32);
static_assert(offsetof(AbortSequencesPacket, mask) == 8);
static_assert(offsetof(AbortSequencesPacket, unused) == 12);

inline constexpr uint32_t AbortAllSequences = 0xFFFFFFFFu;

// ---- Configuration records ---------------------------------------------------------------

// One motor channel's settings, 80 bytes, sent unchanged inside DOWNLOAD_AXIS_CONFIG.
// "Prepared" fields are filled from the host's motor and signal information before each
// download; the inputs are plug-in input numbers with bit 15 for active-low, 0xFFFF for none.
struct MotorRecord {
    int32_t controlInputSource;    // +0
    int32_t controlInputIndex;     // +4, also selects the PID channel sent with the motor
    float controlInputGain;        // +8
    int32_t pidFeedbackSource;     // +12
    int32_t pidFeedbackIndex;      // +16
    float fixedOne;                // +20, always 1.0
    int32_t controlOutputSource;   // +24
    int32_t controlOutputIndex;    // +28
    uint16_t fixedFFFF;            // +32, always 0xFFFF
    uint16_t inputSignal129;       // +34, input behind host signal 129 + m
    uint16_t inputSignal97;        // +36, input behind host signal 97 + m
    uint16_t inputSignal65;        // +38, input behind host signal 65 + m (the home input)
    int32_t backLashCount;         // +40
    int32_t backLashSpeed;         // +44
    float countsPerUnit;           // +48, -1.0 until prepared
    float accelerationPerCount;    // +52, maximum acceleration / counts per unit
    float accelerationMillionths;  // +56, maximum acceleration / 1 000 000
    float velocityPerCount;        // +60, maximum velocity / counts per unit
    int32_t hostMotorValueA;       // +64
    int32_t hostMotorValueB;       // +68
    uint16_t hostMotorFlag;        // +72, 0 or 1
    uint16_t reserved;             // +74, 0
    int32_t maxFollowingError;     // +76, the MFE key
};
static_assert(sizeof(MotorRecord) == 80);
static_assert(offsetof(MotorRecord, controlInputSource) == 0);
static_assert(offsetof(MotorRecord, controlInputIndex) == 4);
static_assert(offsetof(MotorRecord, controlInputGain) == 8);
static_assert(offsetof(MotorRecord, pidFeedbackSource) == 12);
static_assert(offsetof(MotorRecord, pidFeedbackIndex) == 16);
static_assert(offsetof(MotorRecord, fixedOne) == 20);
static_assert(offsetof(MotorRecord, controlOutputSource) == 24);
static_assert(offsetof(MotorRecord, controlOutputIndex) == 28);
static_assert(offsetof(MotorRecord, fixedFFFF) == 32);
static_assert(offsetof(MotorRecord, inputSignal129) == 34);
static_assert(offsetof(MotorRecord, inputSignal97) == 36);
static_assert(offsetof(MotorRecord, inputSignal65) == 38);
static_assert(offsetof(MotorRecord, backLashCount) == 40);
static_assert(offsetof(MotorRecord, backLashSpeed) == 44);
static_assert(offsetof(MotorRecord, countsPerUnit) == 48);
static_assert(offsetof(MotorRecord, accelerationPerCount) == 52);
static_assert(offsetof(MotorRecord, accelerationMillionths) == 56);
static_assert(offsetof(MotorRecord, velocityPerCount) == 60);
static_assert(offsetof(MotorRecord, hostMotorValueA) == 64);
static_assert(offsetof(MotorRecord, hostMotorValueB) == 68);
static_assert(offsetof(MotorRecord, hostMotorFlag) == 72);
static_assert(offsetof(MotorRecord, reserved) == 74);
static_assert(offsetof(MotorRecord, maxFollowingError) == 76);

// One PID channel, 76 bytes, sent unchanged inside DOWNLOAD_PID_CONFIG.
struct PidRecord {
    int32_t pGain;              // +0  PID_P_gain
    int32_t iGain;              // +4  PID_I_gain
    int32_t dGain;              // +8  PID_D_gain
    int32_t deadband;           // +12 PID_Deadband
    int32_t maxErrorI;          // +16 PID_MaxErrorI
    int32_t offset;             // +20 PID_Offset
    int32_t velFFGain;          // +24 PID_VelFFGain
    int32_t lowPassFilter;      // +28 PID_LowPassFilter
    uint8_t reserved[40];       // +32, 0
    int32_t maxFollowingError;  // +72, a copy of the motor's MFE
};
static_assert(sizeof(PidRecord) == 76);
static_assert(offsetof(PidRecord, pGain) == 0);
static_assert(offsetof(PidRecord, iGain) == 4);
static_assert(offsetof(PidRecord, dGain) == 8);
static_assert(offsetof(PidRecord, deadband) == 12);
static_assert(offsetof(PidRecord, maxErrorI) == 16);
static_assert(offsetof(PidRecord, offset) == 20);
static_assert(offsetof(PidRecord, velFFGain) == 24);
static_assert(offsetof(PidRecord, lowPassFilter) == 28);
static_assert(offsetof(PidRecord, reserved) == 32);
static_assert(offsetof(PidRecord, maxFollowingError) == 72);

// DOWNLOAD_SYSTEM_CONFIG, 188 bytes. Inputs as in MotorRecord.
struct SystemConfigPacket {
    PacketHeader header;
    int32_t encoderPolarity[16];    // +8
    uint16_t sensorDebounce;        // +72
    uint16_t inputSignal164;        // +74, input behind host signal 164
    uint16_t stepGenPulseWidth[8];  // +76, width x 100 (30000 from the plug-in)
    uint16_t encoderDebounce[16];   // +92
    float analogSpindleScale;       // +124
    uint8_t zero128[44];            // +128
    uint16_t spindleWord;           // +172, (spindle axis << 8) | spindle type
    uint16_t zero174;               // +174
    uint16_t inputSignal1142;       // +176
    uint16_t inputSignal1143;       // +178
    uint32_t zero180;               // +180
    uint16_t zero184;               // +184
    uint16_t dacWatchdogTimeLimit;  // +186
};
static_assert(sizeof(SystemConfigPacket) == 188);
static_assert(offsetof(SystemConfigPacket, encoderPolarity) == 8);
static_assert(offsetof(SystemConfigPacket, sensorDebounce) == 72);
static_assert(offsetof(SystemConfigPacket, inputSignal164) == 74);
static_assert(offsetof(SystemConfigPacket, stepGenPulseWidth) == 76);
static_assert(offsetof(SystemConfigPacket, encoderDebounce) == 92);
static_assert(offsetof(SystemConfigPacket, analogSpindleScale) == 124);
static_assert(offsetof(SystemConfigPacket, zero128) == 128);
static_assert(offsetof(SystemConfigPacket, spindleWord) == 172);
static_assert(offsetof(SystemConfigPacket, zero174) == 174);
static_assert(offsetof(SystemConfigPacket, inputSignal1142) == 176);
static_assert(offsetof(SystemConfigPacket, inputSignal1143) == 178);
static_assert(offsetof(SystemConfigPacket, zero180) == 180);
static_assert(offsetof(SystemConfigPacket, zero184) == 184);
static_assert(offsetof(SystemConfigPacket, dacWatchdogTimeLimit) == 186);

constexpr uint16_t MakeSpindleWord(int spindleAxis, int spindleType) {
    return static_cast<uint16_t>(((spindleAxis & 0xFF) << 8) | (spindleType & 0xFF));
}

// DOWNLOAD_SPINDLE_CONFIG, 32 bytes.
struct SpindleConfigPacket {
    PacketHeader header;
    int32_t rpmSyncSource;         // +8
    int32_t rpmSyncIndex;          // +12
    int32_t threadingCountPerRev;  // +16
    int32_t threadingRPMSampling;  // +20
    uint8_t zero[8];               // +24
};
static_assert(sizeof(SpindleConfigPacket) == 32);
static_assert(offsetof(SpindleConfigPacket, rpmSyncSource) == 8);
static_assert(offsetof(SpindleConfigPacket, rpmSyncIndex) == 12);
static_assert(offsetof(SpindleConfigPacket, threadingCountPerRev) == 16);
static_assert(offsetof(SpindleConfigPacket, threadingRPMSampling) == 20);
static_assert(offsetof(SpindleConfigPacket, zero) == 24);

// DOWNLOAD_PID_CONFIG, 92 bytes.
struct PidConfigPacket {
    PacketHeader header;
    uint16_t channel;   // +8, 0..7
    uint16_t unused;    // +10
    PidRecord record;   // +12
    uint32_t unused88;  // +88
};
static_assert(sizeof(PidConfigPacket) == 92);
static_assert(offsetof(PidConfigPacket, channel) == 8);
static_assert(offsetof(PidConfigPacket, unused) == 10);
static_assert(offsetof(PidConfigPacket, record) == 12);
static_assert(offsetof(PidConfigPacket, unused88) == 88);

// DOWNLOAD_AXIS_CONFIG, 92 bytes.
struct AxisConfigPacket {
    PacketHeader header;
    uint16_t motor;      // +8, 0..7
    uint16_t unused;     // +10
    MotorRecord record;  // +12
};
static_assert(sizeof(AxisConfigPacket) == 92);
static_assert(offsetof(AxisConfigPacket, motor) == 8);
static_assert(offsetof(AxisConfigPacket, unused) == 10);
static_assert(offsetof(AxisConfigPacket, record) == 12);

// SYNC_SLAVE_POSITION, 32 bytes.
struct SyncSlavePositionPacket {
    PacketHeader header;
    uint32_t slaveMotor;  // +8
    float position;       // +12
    uint8_t zero[16];     // +16
};
static_assert(sizeof(SyncSlavePositionPacket) == 32);
static_assert(offsetof(SyncSlavePositionPacket, slaveMotor) == 8);
static_assert(offsetof(SyncSlavePositionPacket, position) == 12);
static_assert(offsetof(SyncSlavePositionPacket, zero) == 16);

// ---- Status report -----------------------------------------------------------------------

// STATUS_REPORT, 404 bytes, every tick period to the sender of START_SESSION.
struct StatusReport {
    PacketHeader header;         // command = STATUS_REPORT
    uint16_t armed;              // +8, non-zero while the drives are armed
    uint8_t unused10[2];         // +10
    uint32_t executedVector[8];  // +12, per motor: last vector executed for it
    int32_t commandPosition[8];  // +44, per control channel (counts)
    int32_t position[8];         // +76, per motor (counts)
    uint32_t analogInput[8];     // +108, signed 16-bit value in the low half
    uint8_t unused140[12];       // +140
    int32_t encoder[16];         // +152
    int32_t followingError[8];   // +216
    int32_t stepGenerator[8];    // +248
    uint8_t unused280[12];       // +280
    uint32_t inputsLow;          // +292, inputs 0..31
    uint32_t inputsHigh;         // +296, inputs 32..63
    uint32_t outputs;            // +300, as the board applies them
    float spindleSpeed;          // +304, RPM
    uint32_t sessionId;          // +308
    uint32_t vectorLevel;        // +312, vectors waiting in the buffer
    uint32_t bufferFill;         // +316, words
    uint32_t bufferCapacity;     // +320, words
    uint32_t statusWord;         // +324, Status* bits
    uint32_t faultWord;          // +328, Fault* bits
    uint32_t moveId;             // +332
    uint16_t homingWord;         // +336
    uint8_t unused338[2];        // +338
    uint32_t timeStampA;         // +340, units of 0.0097656 us
    uint32_t timeStampB;         // +344
    float floatValues[10];       // +348, board-to-host float registers
    uint8_t floatRegisters[10];  // +388, register number 0..49 of each value
    uint8_t unused398[2];        // +398
    uint32_t ledWord;            // +400
};
static_assert(sizeof(StatusReport) == 404);
static_assert(offsetof(StatusReport, armed) == 8);
static_assert(offsetof(StatusReport, unused10) == 10);
static_assert(offsetof(StatusReport, executedVector) == 12);
static_assert(offsetof(StatusReport, commandPosition) == 44);
static_assert(offsetof(StatusReport, position) == 76);
static_assert(offsetof(StatusReport, analogInput) == 108);
static_assert(offsetof(StatusReport, unused140) == 140);
static_assert(offsetof(StatusReport, encoder) == 152);
static_assert(offsetof(StatusReport, followingError) == 216);
static_assert(offsetof(StatusReport, stepGenerator) == 248);
static_assert(offsetof(StatusReport, unused280) == 280);
static_assert(offsetof(StatusReport, inputsLow) == 292);
static_assert(offsetof(StatusReport, inputsHigh) == 296);
static_assert(offsetof(StatusReport, outputs) == 300);
static_assert(offsetof(StatusReport, spindleSpeed) == 304);
static_assert(offsetof(StatusReport, sessionId) == 308);
static_assert(offsetof(StatusReport, vectorLevel) == 312);
static_assert(offsetof(StatusReport, bufferFill) == 316);
static_assert(offsetof(StatusReport, bufferCapacity) == 320);
static_assert(offsetof(StatusReport, statusWord) == 324);
static_assert(offsetof(StatusReport, faultWord) == 328);
static_assert(offsetof(StatusReport, moveId) == 332);
static_assert(offsetof(StatusReport, homingWord) == 336);
static_assert(offsetof(StatusReport, unused338) == 338);
static_assert(offsetof(StatusReport, timeStampA) == 340);
static_assert(offsetof(StatusReport, timeStampB) == 344);
static_assert(offsetof(StatusReport, floatValues) == 348);
static_assert(offsetof(StatusReport, floatRegisters) == 388);
static_assert(offsetof(StatusReport, unused398) == 398);
static_assert(offsetof(StatusReport, ledWord) == 400);

// One tick of the time stamps is 0.0097656 microseconds (102.4 counts per microsecond).
inline constexpr double TimeStampMicroseconds = 0.0097656;

// ---- Motion ------------------------------------------------------------------------------

// A motion vector: eight positions in 1/8 count and, ninth, the vector's number.
struct MotionVector {
    int32_t position[8];
    uint32_t number;
};
static_assert(sizeof(MotionVector) == 36);
static_assert(offsetof(MotionVector, position) == 0);
static_assert(offsetof(MotionVector, number) == 32);

inline constexpr int MotionValuesPerVector = 9;
inline constexpr int MotionVectorsPerGroup = 3;
// A block is cut (at a group boundary) once it holds more than this many data words.
inline constexpr int MotionBlockSplitWords = 150;

// The MOTION_DATA block, 16 bytes followed by its data words: one f32 (host variable 2134),
// then groups of up to three vectors, each group a change mask and a move id followed by the
// values that changed (bit 9 * g + i of the mask cleared for value i of vector g that is sent).
struct MotionBlockHeader {
    PacketHeader header;        // command = MOTION_DATA
    uint32_t sequenceAndCount;  // +8, (motion packet sequence << 16) | vectors in the block
    uint32_t wordCount;         // +12, data words that follow
};
static_assert(sizeof(MotionBlockHeader) == 16);
static_assert(offsetof(MotionBlockHeader, sequenceAndCount) == 8);
static_assert(offsetof(MotionBlockHeader, wordCount) == 12);

constexpr uint16_t MotionSequence(uint32_t sequenceAndCount) {
    return static_cast<uint16_t>(sequenceAndCount >> 16);
}
constexpr uint16_t MotionVectorCount(uint32_t sequenceAndCount) {
    return static_cast<uint16_t>(sequenceAndCount & 0xFFFFu);
}
constexpr uint32_t MakeSequenceAndCount(uint16_t sequence, uint16_t vectorCount) {
    return (static_cast<uint32_t>(sequence) << 16) | vectorCount;
}

// ---- Output packet -----------------------------------------------------------------------

// OUTPUT_UPDATE: a 140-byte fixed part with the motion block at 140; 156 bytes without data,
// 156 + 4 per data word with it.
struct OutputUpdatePacket {
    PacketHeader header;             // command = OUTPUT_UPDATE
    uint32_t outputs;                // +8, digital outputs 0..31
    float floatValues[10];           // +12, host-to-board float registers
    uint8_t floatRegisters[10];      // +52, register number 0..49 of each value
    uint8_t unused62[2];             // +62
    uint32_t ledWord;                // +64
    float spindleAnalog;             // +68, volts (torch height speed factor in THC mode)
    uint32_t controlWord;            // +72, Control* bits
    uint16_t controlInputSource[8];  // +76
    uint16_t controlInputIndex[8];   // +92
    float controlInputGain[8];       // +108
    MotionBlockHeader motion;        // +140
};
static_assert(sizeof(OutputUpdatePacket) == 156);
static_assert(offsetof(OutputUpdatePacket, outputs) == 8);
static_assert(offsetof(OutputUpdatePacket, floatValues) == 12);
static_assert(offsetof(OutputUpdatePacket, floatRegisters) == 52);
static_assert(offsetof(OutputUpdatePacket, unused62) == 62);
static_assert(offsetof(OutputUpdatePacket, ledWord) == 64);
static_assert(offsetof(OutputUpdatePacket, spindleAnalog) == 68);
static_assert(offsetof(OutputUpdatePacket, controlWord) == 72);
static_assert(offsetof(OutputUpdatePacket, controlInputSource) == 76);
static_assert(offsetof(OutputUpdatePacket, controlInputIndex) == 92);
static_assert(offsetof(OutputUpdatePacket, controlInputGain) == 108);
static_assert(offsetof(OutputUpdatePacket, motion) == 140);

inline constexpr size_t OutputUpdateFixedBytes = 140;
inline constexpr size_t OutputUpdateMinBytes = sizeof(OutputUpdatePacket);  // 156
inline constexpr size_t MotionBlockMinBytes = sizeof(MotionBlockHeader);    // 16
// Most data words that fit an OUTPUT_UPDATE in one 1200-byte datagram.
inline constexpr size_t OutputUpdateMaxWords = (MaxDatagram - OutputUpdateMinBytes) / 4;

// ---- Outputs and board messages ----------------------------------------------------------

// SET_SYNC_OUTPUTS, 32 bytes: applied when the board executes the given vector number.
struct SetSyncOutputsPacket {
    PacketHeader header;
    uint32_t vectorNumber;  // +8
    uint32_t changedMask;   // +12
    uint32_t values;        // +16
    uint8_t zero[12];       // +20
};
static_assert(sizeof(SetSyncOutputsPacket) == 32);
static_assert(offsetof(SetSyncOutputsPacket, vectorNumber) == 8);
static_assert(offsetof(SetSyncOutputsPacket, changedMask) == 12);
static_assert(offsetof(SetSyncOutputsPacket, values) == 16);
static_assert(offsetof(SetSyncOutputsPacket, zero) == 20);

// BOARD_MESSAGE: a text of `length` narrow characters at offset 10, not terminated.
struct BoardMessagePacket {
    PacketHeader header;
    uint16_t length;              // +8
    char text[MaxDatagram - 10];  // +10
};
static_assert(sizeof(BoardMessagePacket) == MaxDatagram);
static_assert(offsetof(BoardMessagePacket, length) == 8);
static_assert(offsetof(BoardMessagePacket, text) == 10);
inline constexpr size_t BoardMessageTextOffset = 10;

// FORCE_SYNC and the ignored code 0xD050 carry no payload the plug-in reads.
struct BoardSignalPacket {
    PacketHeader header;
    uint32_t unused;
};
static_assert(sizeof(BoardSignalPacket) == 12);
static_assert(offsetof(BoardSignalPacket, unused) == 8);

// PROBE_TRIGGERED: the motor positions when the probe input fired.
struct ProbeTriggeredPacket {
    PacketHeader header;
    int32_t position[8];  // +8
};
static_assert(sizeof(ProbeTriggeredPacket) == 40);
static_assert(offsetof(ProbeTriggeredPacket, position) == 8);

// ---- Resets and the macro restart --------------------------------------------------------

// RESET_MOTOR_POSITION + m, 12 bytes.
struct ResetMotorPositionPacket {
    PacketHeader header;
    int32_t zero;  // +8
};
static_assert(sizeof(ResetMotorPositionPacket) == 12);
static_assert(offsetof(ResetMotorPositionPacket, zero) == 8);

// RESET_ENCODER, 12 bytes.
struct ResetEncoderPacket {
    PacketHeader header;
    int32_t encoder;  // +8, 0..15
};
static_assert(sizeof(ResetEncoderPacket) == 12);
static_assert(offsetof(ResetEncoderPacket, encoder) == 8);

// RESTART_DEVICE_MACRO, 12 bytes, to MacroPort.
struct RestartDeviceMacroPacket {
    uint32_t magic;    // MacroMagic
    uint32_t command;  // RESTART_DEVICE_MACRO
    uint32_t unused;
};
static_assert(sizeof(RestartDeviceMacroPacket) == 12);
static_assert(offsetof(RestartDeviceMacroPacket, magic) == 0);
static_assert(offsetof(RestartDeviceMacroPacket, command) == 4);
static_assert(offsetof(RestartDeviceMacroPacket, unused) == 8);

// ---- Machine cycles ----------------------------------------------------------------------

// START_HOMING, 32 bytes.
struct StartHomingPacket {
    PacketHeader header;
    float homeOffset;    // +8
    float velocity;      // +12, motor velocity / counts per unit x home speed fraction
    float acceleration;  // +16, motor acceleration / counts per unit
    uint32_t flags;      // +20, HomingFlag* below
    uint8_t motor;       // +24
    uint8_t zero[7];     // +25
};
static_assert(sizeof(StartHomingPacket) == 32);
static_assert(offsetof(StartHomingPacket, homeOffset) == 8);
static_assert(offsetof(StartHomingPacket, velocity) == 12);
static_assert(offsetof(StartHomingPacket, acceleration) == 16);
static_assert(offsetof(StartHomingPacket, flags) == 20);
static_assert(offsetof(StartHomingPacket, motor) == 24);
static_assert(offsetof(StartHomingPacket, zero) == 25);

inline constexpr uint32_t HomingTypeMask = 0xFFu;  // 20 home sensor, 40 index only
inline constexpr uint32_t HomingTypeSensor = 20;
inline constexpr uint32_t HomingTypeIndex = 40;
inline constexpr uint32_t HomingFlagNegative = 0x200u;
inline constexpr uint32_t HomingFlagUseIndex = 0x400u;
inline constexpr uint32_t HomingFlagIndependent = 0x800u;

// START_PROBE, 32 bytes.
struct StartProbePacket {
    PacketHeader header;
    uint32_t probeInput;  // +8, input in bits 0..7, 0x8000 for active-low
    uint32_t one;         // +12, 1
    uint8_t zero[16];     // +16
};
static_assert(sizeof(StartProbePacket) == 32);
static_assert(offsetof(StartProbePacket, probeInput) == 8);
static_assert(offsetof(StartProbePacket, one) == 12);
static_assert(offsetof(StartProbePacket, zero) == 16);

inline constexpr uint32_t InputActiveLow = 0x8000u;

// END_PROBE, 12 bytes.
struct EndProbePacket {
    PacketHeader header;
    uint32_t zero;  // +8
};
static_assert(sizeof(EndProbePacket) == 12);
static_assert(offsetof(EndProbePacket, zero) == 8);

// START_RIGID_TAP, 80 bytes.
struct StartRigidTapPacket {
    PacketHeader header;
    uint32_t slaveMask;          // +8
    int32_t retractDelay;        // +12, ms
    int32_t feedForwardSamples;  // +16
    uint8_t zero20[4];           // +20
    float depth;                 // +24, units, signed
    float startPosition;         // +28, units
    float pitch;                 // +32, threads per unit
    float decelFraction;         // +36
    float driftFraction;         // +40
    float cutRpm;                // +44
    float retractRpm;            // +48
    float minTapRpm;             // +52
    float maxRpm;                // +56
    float feedForward;           // +60
    uint8_t zero64[8];           // +64
    uint8_t zMotor;              // +72
    uint8_t spindleMotor;        // +73
    uint8_t spindleDirection;    // +74
    uint8_t waitIndexPulse;      // +75
    uint8_t zero76[4];           // +76
};
static_assert(sizeof(StartRigidTapPacket) == 80);
static_assert(offsetof(StartRigidTapPacket, slaveMask) == 8);
static_assert(offsetof(StartRigidTapPacket, retractDelay) == 12);
static_assert(offsetof(StartRigidTapPacket, feedForwardSamples) == 16);
static_assert(offsetof(StartRigidTapPacket, zero20) == 20);
static_assert(offsetof(StartRigidTapPacket, depth) == 24);
static_assert(offsetof(StartRigidTapPacket, startPosition) == 28);
static_assert(offsetof(StartRigidTapPacket, pitch) == 32);
static_assert(offsetof(StartRigidTapPacket, decelFraction) == 36);
static_assert(offsetof(StartRigidTapPacket, driftFraction) == 40);
static_assert(offsetof(StartRigidTapPacket, cutRpm) == 44);
static_assert(offsetof(StartRigidTapPacket, retractRpm) == 48);
static_assert(offsetof(StartRigidTapPacket, minTapRpm) == 52);
static_assert(offsetof(StartRigidTapPacket, maxRpm) == 56);
static_assert(offsetof(StartRigidTapPacket, feedForward) == 60);
static_assert(offsetof(StartRigidTapPacket, zero64) == 64);
static_assert(offsetof(StartRigidTapPacket, zMotor) == 72);
static_assert(offsetof(StartRigidTapPacket, spindleMotor) == 73);
static_assert(offsetof(StartRigidTapPacket, spindleDirection) == 74);
static_assert(offsetof(StartRigidTapPacket, waitIndexPulse) == 75);
static_assert(offsetof(StartRigidTapPacket, zero76) == 76);

// MOVE_MOTOR_VELOCITY, 28 bytes. Mode 8 is a continuous velocity move (the spindle), whose
// `target` is the direction +1.0 or -1.0; modes 2 (relative) and 4 (absolute) are the test
// motion, whose `target` is the distance or position in units.
struct MoveMotorVelocityPacket {
    PacketHeader header;
    uint16_t mode;       // +8
    uint16_t motor;      // +10
    float target;        // +12
    float acceleration;  // +16, units per second squared
    float velocity;      // +20, units per second
    uint32_t tag;        // +24
};
static_assert(sizeof(MoveMotorVelocityPacket) == 28);
static_assert(offsetof(MoveMotorVelocityPacket, mode) == 8);
static_assert(offsetof(MoveMotorVelocityPacket, motor) == 10);
static_assert(offsetof(MoveMotorVelocityPacket, target) == 12);
static_assert(offsetof(MoveMotorVelocityPacket, acceleration) == 16);
static_assert(offsetof(MoveMotorVelocityPacket, velocity) == 20);
static_assert(offsetof(MoveMotorVelocityPacket, tag) == 24);

inline constexpr uint16_t MoveModeRelative = 2;
inline constexpr uint16_t MoveModeAbsolute = 4;
inline constexpr uint16_t MoveModeContinuous = 8;

// STOP_MOTOR_MOTION, 32 bytes.
struct StopMotorMotionPacket {
    PacketHeader header;
    uint32_t motor;    // +8
    uint8_t zero[20];  // +12
};
static_assert(sizeof(StopMotorMotionPacket) == 32);
static_assert(offsetof(StopMotorMotionPacket, motor) == 8);
static_assert(offsetof(StopMotorMotionPacket, zero) == 12);

// THREADING_SYNC, 32 bytes.
struct ThreadingSyncPacket {
    PacketHeader header;
    uint32_t enable;   // +8, 1 enable, 0 disable
    float targetRpm;   // +12, 0 when disabling
    float zeroValue;   // +16, 0
    uint8_t zero[12];  // +20
};
static_assert(sizeof(ThreadingSyncPacket) == 32);
static_assert(offsetof(ThreadingSyncPacket, enable) == 8);
static_assert(offsetof(ThreadingSyncPacket, targetRpm) == 12);
static_assert(offsetof(ThreadingSyncPacket, zeroValue) == 16);
static_assert(offsetof(ThreadingSyncPacket, zero) == 20);

// THC_CONTROL, 80 bytes. The disable form is all zero after the header.
struct ThcControlPacket {
    PacketHeader header;
    uint32_t xyMask;            // +8
    int32_t inputSignal166;     // +12, -1 when none
    int32_t inputSignal167;     // +16
    int32_t inputSignal165;     // +20
    int32_t probeInput;         // +24, input behind signal 161
    int32_t pierceDelay;        // +28, ms
    int32_t controlDelay;       // +32, ms
    uint8_t zero36[4];          // +36
    float probeLimit;           // +40
    float maxHeightCorrection;  // +44
    float minHeightCorrection;  // +48
    float ignitionHeight;       // +52
    float pierceHeight;         // +56
    float antiDive;             // +60
    uint8_t zero64[8];          // +64
    uint8_t enable;             // +72
    uint8_t zMotor;             // +73
    uint8_t zero74[6];          // +74
};
static_assert(sizeof(ThcControlPacket) == 80);
static_assert(offsetof(ThcControlPacket, xyMask) == 8);
static_assert(offsetof(ThcControlPacket, inputSignal166) == 12);
static_assert(offsetof(ThcControlPacket, inputSignal167) == 16);
static_assert(offsetof(ThcControlPacket, inputSignal165) == 20);
static_assert(offsetof(ThcControlPacket, probeInput) == 24);
static_assert(offsetof(ThcControlPacket, pierceDelay) == 28);
static_assert(offsetof(ThcControlPacket, controlDelay) == 32);
static_assert(offsetof(ThcControlPacket, zero36) == 36);
static_assert(offsetof(ThcControlPacket, probeLimit) == 40);
static_assert(offsetof(ThcControlPacket, maxHeightCorrection) == 44);
static_assert(offsetof(ThcControlPacket, minHeightCorrection) == 48);
static_assert(offsetof(ThcControlPacket, ignitionHeight) == 52);
static_assert(offsetof(ThcControlPacket, pierceHeight) == 56);
static_assert(offsetof(ThcControlPacket, antiDive) == 60);
static_assert(offsetof(ThcControlPacket, zero64) == 64);
static_assert(offsetof(ThcControlPacket, enable) == 72);
static_assert(offsetof(ThcControlPacket, zMotor) == 73);
static_assert(offsetof(ThcControlPacket, zero74) == 74);

// MOTOR_GRAPH_STREAM, 32 bytes, from the graph link (local port 62083).
struct MotorGraphStreamPacket {
    PacketHeader header;
    int32_t enable;    // +8, 1 start, 0 stop
    int32_t motor;     // +12
    uint8_t zero[16];  // +16
};
static_assert(sizeof(MotorGraphStreamPacket) == 32);
static_assert(offsetof(MotorGraphStreamPacket, enable) == 8);
static_assert(offsetof(MotorGraphStreamPacket, motor) == 12);
static_assert(offsetof(MotorGraphStreamPacket, zero) == 16);

// Motor graph samples (MOTOR_GRAPH_SAMPLES), 45 one-millisecond samples per datagram.
inline constexpr int GraphSamplesPerPacket = 45;
struct MotorGraphSamplesPacket {
    PacketHeader header;
    uint32_t reserved;                               // +8
    float commandedPosition[GraphSamplesPerPacket];  // +12
    int32_t actualPosition[GraphSamplesPerPacket];   // +192
    int16_t stepGenerator[GraphSamplesPerPacket];    // +372
    uint8_t pad[2];                                  // +462
};
static_assert(sizeof(MotorGraphSamplesPacket) == 464);
static_assert(offsetof(MotorGraphSamplesPacket, reserved) == 8);
static_assert(offsetof(MotorGraphSamplesPacket, commandedPosition) == 12);
static_assert(offsetof(MotorGraphSamplesPacket, actualPosition) == 192);
static_assert(offsetof(MotorGraphSamplesPacket, stepGenerator) == 372);
static_assert(offsetof(MotorGraphSamplesPacket, pad) == 462);

// ---- Reading words and lengths -----------------------------------------------------------

// A little-endian word at a byte offset of a datagram (no alignment assumed). The caller has
// checked that offset + 4 lies inside the datagram.
inline uint32_t ReadWord(const void* datagram, size_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(datagram) + offset, sizeof(value));
    return value;
}

// The fixed datagram length of a request code from the catalogue's "bytes" column; for the
// two variable-length requests the length without motion words (OUTPUT_UPDATE 156,
// MOTION_DATA 16). -1 for a code the plug-in never sends.
constexpr int RequestBaseLength(uint32_t code) {
    switch (code) {
        case DISCOVER:
            return 12;
        case START_SESSION:
            return 32;
        case ARM_DRIVES:
            return 20;
        case ABORT_SEQUENCES:
            return 32;
        case DOWNLOAD_SYSTEM_CONFIG:
            return 188;
        case DOWNLOAD_SPINDLE_CONFIG:
            return 32;
        case DOWNLOAD_PID_CONFIG:
            return 92;
        case DOWNLOAD_AXIS_CONFIG:
            return 92;
        case SYNC_SLAVE_POSITION:
            return 32;
        case OUTPUT_UPDATE:
            return 156;
        case MOTION_DATA:
            return 16;
        case SET_SYNC_OUTPUTS:
            return 32;
        case START_HOMING:
            return 32;
        case RESET_ENCODER:
            return 12;
        case START_PROBE:
            return 32;
        case END_PROBE:
            return 12;
        case START_RIGID_TAP:
            return 80;
        case MOVE_MOTOR_VELOCITY:
            return 28;
        case STOP_MOTOR_MOTION:
            return 32;
        case THREADING_SYNC:
            return 32;
        case THC_CONTROL:
            return 80;
        case MOTOR_GRAPH_STREAM:
            return 32;
        case RESTART_DEVICE_MACRO:
            return 12;
        default:
            break;
    }
    if (code >= RESET_MOTOR_POSITION && code <= RESET_MOTOR_POSITION_LAST) return 12;
    return -1;
}

constexpr bool IsVariableLengthRequest(uint32_t code) {
    return code == OUTPUT_UPDATE || code == MOTION_DATA;
}

// The exact length a received request datagram must have: its code's catalogue length, plus
// four bytes per motion data word for OUTPUT_UPDATE and MOTION_DATA, whose word count is read
// from the motion block header (at offset 152 or 12). A variable-length datagram too short to
// hold that count gives its base length. -1 when the datagram holds no command word or its code
// is not a request.
inline long ExpectedRequestLength(const void* datagram, size_t length) {
    if (datagram == nullptr || length < sizeof(PacketHeader)) return -1;
    const uint32_t code = ReadWord(datagram, 4);
    const int base = RequestBaseLength(code);
    if (base < 0) return -1;
    if (!IsVariableLengthRequest(code)) return base;
    const size_t wordCountOffset =
        code == OUTPUT_UPDATE
            ? offsetof(OutputUpdatePacket, motion) + offsetof(MotionBlockHeader, wordCount)
            : offsetof(MotionBlockHeader, wordCount);
    if (length < wordCountOffset + 4) return base;
    const uint32_t words = ReadWord(datagram, wordCountOffset);
    // Capped so an absurd count cannot overflow; no valid datagram comes anywhere near it.
    if (words > 0x10000000u) return 0x7FFFFFFFL;
    return base + 4L * static_cast<long>(words);
}

}  // namespace ostrel
