// The text of one board datagram; see WireText.h.
//
// Each layout is copied out of the datagram whole (after a length check) and printed field by
// field in wire order. Numbers that are codes, masks or bit words print in hexadecimal, counts
// and positions in decimal, reals with %g (enough digits to tell a shifted field from noise
// without printing float dust).
#include "sim/WireText.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Ipv4Text.h"
#include "platform/PrintfFormat.h"
#include "sim/MotionDecoder.h"
#include "sim/PacketChecker.h"

namespace sim {

namespace {

using namespace ostrel;

// The format attribute lets the compiler check each Add call's format string against its
// arguments.
void Add(std::string& out, const char* format, ...)
    __attribute__((format(OSTREL_PRINTF_ARCHETYPE, 2, 3)));
// Each piece is formatted into 256 characters and vsnprintf cuts anything longer, so one call must
// stay within that length; pieces are appended one after another.
void Add(std::string& out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    out += text;
}

// These four helpers each append " name=value" with its leading space, so fields follow the
// command name and one another with single spaces.
void U(std::string& out, const char* name, uint32_t value) { Add(out, " %s=%u", name, value); }
void I(std::string& out, const char* name, int32_t value) { Add(out, " %s=%d", name, value); }
void H(std::string& out, const char* name, uint32_t value) { Add(out, " %s=0x%X", name, value); }
void F(std::string& out, const char* name, float value) {
    // The float is widened for %g, which prints six significant digits: 0.1f gives 0.1 and
    // 1234567.0f gives 1.23457e+06.
    Add(out, " %s=%g", name, static_cast<double>(value));
}

template <typename T>
void List(std::string& out, const char* name, const T* values, int count) {
    Add(out, " %s=[", name);
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        // if constexpr picks one format per element type at compile time; narrow signed types such
        // as int16_t go through int and unsigned ones through unsigned, so each prints its own
        // value.
        if constexpr (std::is_floating_point_v<T>) {
            Add(out, "%g", static_cast<double>(values[i]));
        } else if constexpr (std::is_signed_v<T>) {
            Add(out, "%d", static_cast<int>(values[i]));
        } else {
            Add(out, "%u", static_cast<unsigned>(values[i]));
        }
    }
    out += ']';
}

// Ten float registers: "register:value" pairs.
void Registers(std::string& out, const char* name, const float* values, const uint8_t* numbers) {
    Add(out, " %s=[", name);
    // Each slot prints as "register:value": register 12 holding 2.5 shows as 12:2.5, and slots are
    // separated by single spaces.
    for (int i = 0; i < 10; ++i) {
        Add(out, "%s%u:%g", i > 0 ? " " : "", numbers[i], static_cast<double>(values[i]));
    }
    out += ']';
}

template <typename Packet>
bool Take(const uint8_t* data, size_t length, Packet& packet) {
    // Only a datagram shorter than the layout fails; extra trailing bytes are ignored, and memcpy
    // copies into an aligned local rather than reading the byte buffer in place.
    if (length < sizeof(Packet)) return false;
    std::memcpy(&packet, data, sizeof(Packet));
    return true;
}

void Motor(std::string& out, const MotorRecord& r) {
    I(out, "controlInputSource", r.controlInputSource);
    I(out, "controlInputIndex", r.controlInputIndex);
    F(out, "controlInputGain", r.controlInputGain);
    I(out, "pidFeedbackSource", r.pidFeedbackSource);
    I(out, "pidFeedbackIndex", r.pidFeedbackIndex);
    F(out, "fixedOne", r.fixedOne);
    I(out, "controlOutputSource", r.controlOutputSource);
    I(out, "controlOutputIndex", r.controlOutputIndex);
    H(out, "fixedFFFF", r.fixedFFFF);
    H(out, "inputSignal129", r.inputSignal129);
    H(out, "inputSignal97", r.inputSignal97);
    H(out, "inputSignal65", r.inputSignal65);
    I(out, "backLashCount", r.backLashCount);
    I(out, "backLashSpeed", r.backLashSpeed);
    F(out, "countsPerUnit", r.countsPerUnit);
    F(out, "accelerationPerCount", r.accelerationPerCount);
    F(out, "accelerationMillionths", r.accelerationMillionths);
    F(out, "velocityPerCount", r.velocityPerCount);
    I(out, "hostMotorValueA", r.hostMotorValueA);
    I(out, "hostMotorValueB", r.hostMotorValueB);
    U(out, "hostMotorFlag", r.hostMotorFlag);
    U(out, "reserved", r.reserved);
    I(out, "maxFollowingError", r.maxFollowingError);
}

void Pid(std::string& out, const PidRecord& r) {
    I(out, "pGain", r.pGain);
    I(out, "iGain", r.iGain);
    I(out, "dGain", r.dGain);
    I(out, "deadband", r.deadband);
    I(out, "maxErrorI", r.maxErrorI);
    I(out, "offset", r.offset);
    I(out, "velFFGain", r.velFFGain);
    I(out, "lowPassFilter", r.lowPassFilter);
    I(out, "maxFollowingError", r.maxFollowingError);
}

void Report(std::string& out, const StatusReport& r) {
    U(out, "armed", r.armed);
    List(out, "executedVector", r.executedVector, 8);
    List(out, "commandPosition", r.commandPosition, 8);
    List(out, "position", r.position, 8);
    int16_t analog[8];
    // Only the low 16 bits of each analog word are kept and read as signed, so 0x0000FFFF prints
    // as -1.
    for (int i = 0; i < 8; ++i) analog[i] = static_cast<int16_t>(r.analogInput[i] & 0xFFFFu);
    List(out, "analogInput", analog, 8);
    List(out, "encoder", r.encoder, 16);
    List(out, "followingError", r.followingError, 8);
    List(out, "stepGenerator", r.stepGenerator, 8);
    H(out, "inputsLow", r.inputsLow);
    H(out, "inputsHigh", r.inputsHigh);
    H(out, "outputs", r.outputs);
    F(out, "spindleSpeed", r.spindleSpeed);
    H(out, "sessionId", r.sessionId);
    U(out, "vectorLevel", r.vectorLevel);
    U(out, "bufferFill", r.bufferFill);
    U(out, "bufferCapacity", r.bufferCapacity);
    H(out, "statusWord", r.statusWord);
    H(out, "faultWord", r.faultWord);
    U(out, "moveId", r.moveId);
    H(out, "homingWord", r.homingWord);
    U(out, "timeStampA", r.timeStampA);
    U(out, "timeStampB", r.timeStampB);
    Registers(out, "floatValues", r.floatValues, r.floatRegisters);
    H(out, "ledWord", r.ledWord);
}

// The fixed part of a request layout that needs `needed` bytes: false (with the "short" text)
// when the datagram has fewer.
bool Fits(std::string& out, size_t length, size_t needed) {
    // A shortfall is written into the line itself: a 12-byte datagram checked against 20 bytes
    // appends " short length=12 needs=20".
    if (length >= needed) return true;
    Add(out, " short length=%zu needs=%zu", length, needed);
    return false;
}

}  // namespace

void WireText::Motion(std::string& out, const uint8_t* block, size_t length, bool opensTick,
                      uint32_t boardAddress) {
    // The header words themselves first, as sent, so a wrong count shows even when the block
    // does not decode.
    if (length < MotionBlockMinBytes) {
        // Without the minimum bytes not even the header words can be read, so nothing else is
        // printed.
        Add(out, " motion=short");
        return;
    }
    MotionBlockHeader header;
    std::memcpy(&header, block, sizeof header);
    U(out, "sequence", MotionSequence(header.sequenceAndCount));
    U(out, "vectors", MotionVectorCount(header.sequenceAndCount));
    U(out, "words", header.wordCount);
    // A block that carries no vectors stops after its header words and leaves this board's last
    // vector as it was.
    if (MotionVectorCount(header.sequenceAndCount) == 0) return;

    // Decoding continues from the last vector decoded for this board address (none before its
    // first block), so datagrams must be described in the order they travelled for the vectors to
    // come out right.
    const auto found = lastVector.find(boardAddress);
    const MotionVector* previous = found == lastVector.end() ? nullptr : &found->second;
    DecodedBlock decoded;
    std::vector<std::string> problems;
    const auto result =
        MotionDecoder::Decode(block, length, previous, opensTick, decoded, problems);
    // Any result but Malformed prints the host variable and every vector as " v#N move=M [p0 ..
    // p7] sent=0x..."; the problems the decoder found are appended either way.
    if (result != MotionDecoder::Result::Malformed) {
        F(out, "hostVariable", decoded.hostVariable);
        for (const DecodedVector& v : decoded.vectors) {
            Add(out, " v#%u move=%u [", v.vector.number, v.moveId);
            for (int i = 0; i < 8; ++i) Add(out, "%s%d", i > 0 ? " " : "", v.vector.position[i]);
            Add(out, "] sent=0x%03X", v.carried);
        }
        // Only a block that decoded vectors advances this board's last vector, so a malformed
        // block does not disturb the next one.
        if (!decoded.vectors.empty()) lastVector[boardAddress] = decoded.vectors.back().vector;
    } else {
        out += " motion=malformed";
    }
    for (const std::string& p : problems) out += " !" + p;
}

std::string WireText::Describe(const uint8_t* data, size_t length, bool toBoard,
                               uint32_t boardAddress, uint16_t boardPort) {
    std::string out;
    // A null pointer or a datagram shorter than the header gives only "short length=N", with no
    // name.
    if (data == nullptr || length < sizeof(PacketHeader)) {
        Add(out, "short length=%zu", length);
        return out;
    }
    // The command code is the word at byte offset 4.
    const uint32_t code = ReadWord(data, 4);

    if (!toBoard) {
        // In a datagram from the board the two bits 0x60000000 mark an acknowledgement or refusal,
        // and the rest of the code names the request it answers.
        const uint32_t flags = code & 0x60000000u;
        const uint32_t request = code & ~0x60000000u;
        // A code that is itself a named command, other than the discovery reply, is the board's
        // own packet and is never read as an answer, whatever its flag bits.
        const bool boardOwn = CommandName(code) != nullptr && code != DISCOVER_REPLY;
        if (!boardOwn && (flags == ACK_FLAG || flags == REFUSE_FLAG) && code != DISCOVER_REPLY &&
            CommandName(request) != nullptr && RequestBaseLength(request) >= 0) {
            out = CommandName(request);
            out += flags == ACK_FLAG ? " accepted" : " refused";
            // An answer too short for the reply layout shows "accepted" or "refused" and its
            // length, but no status.
            if (!Fits(out, length, sizeof(ReplyPacket))) return out;
            U(out, "status", ReadWord(data, 8));
            return out;
        }
        const char* name = CommandName(code);
        if (name == nullptr) {
            // An unknown code prints in hexadecimal with the datagram length.
            Add(out, "code=0x%X length=%zu", code, length);
            return out;
        }
        out = name;
        switch (code) {
            case DISCOVER_REPLY: {
                DiscoverReply r;
                if (!Fits(out, length, sizeof r) || !Take(data, length, r)) return out;
                // The version word splits into firmware in its low 16 bits and board id in its
                // high 16; only the high 16 bits of the FPGA word are shown.
                Add(out, " address=%s", platform::Ipv4Text(r.address).c_str());
                H(out, "firmware", r.versionWord & 0xFFFFu);
                H(out, "boardId", r.versionWord >> 16);
                H(out, "serial", r.serial);
                H(out, "fpga", r.fpgaWord >> 16);
                return out;
            }
            case STATUS_REPORT: {
                StatusReport r;
                if (!Fits(out, length, sizeof r) || !Take(data, length, r)) return out;
                Report(out, r);
                return out;
            }
            case BOARD_MESSAGE: {
                // The message length is the two bytes at offset 8, and its text starts at
                // BoardMessageTextOffset.
                if (!Fits(out, length, BoardMessageTextOffset)) return out;
                uint16_t n;
                std::memcpy(&n, data + 8, 2);
                U(out, "length", n);
                const size_t available = length - BoardMessageTextOffset;
                // At most the bytes actually present are shown: a length of 40 with 25 bytes after
                // the offset prints 25 and then " short length=...".
                const size_t shown = n < available ? n : available;
                out += " text=\"";
                for (size_t i = 0; i < shown; ++i) {
                    const char c = static_cast<char>(data[BoardMessageTextOffset + i]);
                    // Quote and backslash get a backslash, printable ASCII goes through as is, and
                    // any other byte prints as \xNN (a newline as \x0A, 0xC3 as \xC3), so the text
                    // stays on one line.
                    if (c == '"' || c == '\\') {
                        out += '\\';
                        out += c;
                    } else if (c >= 32 && c < 127) {
                        out += c;
                    } else {
                        Add(out, "\\x%02X", static_cast<unsigned char>(c));
                    }
                }
                out += '"';
                if (n > available) Add(out, " short length=%zu", length);
                return out;
            }
            // These codes print their name only.
            case FORCE_SYNC:
            case IGNORED_BOARD_CODE:
                return out;
            case PROBE_TRIGGERED: {
                ProbeTriggeredPacket p;
                if (!Fits(out, length, sizeof p) || !Take(data, length, p)) return out;
                List(out, "position", p.position, 8);
                return out;
            }
            case MOTOR_GRAPH_SAMPLES: {
                MotorGraphSamplesPacket p;
                // Only the part before pad must be present; the copy is capped at the layout size
                // and a missing tail reads as zeros.
                if (!Fits(out, length, offsetof(MotorGraphSamplesPacket, pad))) return out;
                std::memset(&p, 0, sizeof p);
                std::memcpy(&p, data, length < sizeof p ? length : sizeof p);
                List(out, "commandedPosition", p.commandedPosition, GraphSamplesPerPacket);
                List(out, "actualPosition", p.actualPosition, GraphSamplesPerPacket);
                List(out, "stepGenerator", p.stepGenerator, GraphSamplesPerPacket);
                return out;
            }
            default:
                // A named code that is not answered here is a request code sent back by the board,
                // and only its length is printed.
                Add(out, " length=%zu", length);  // a request code coming back: not expected
                return out;
        }
    }

    // A request to the board.
    const char* name = CommandName(code);
    // A code with no name, or one that has no request length, prints in hexadecimal with its
    // length.
    if (name == nullptr || RequestBaseLength(code) < 0) {
        Add(out, "code=0x%X length=%zu", code, length);
        return out;
    }
    out = name;
    const uint32_t magic = ReadWord(data, 0);
    // DISCOVER and RESTART_DEVICE_MACRO carry their own magic and every other request PacketMagic;
    // the magic is printed only when it differs from the expected one.
    const uint32_t expectedMagic = code == DISCOVER               ? DiscoveryMagic
                                   : code == RESTART_DEVICE_MACRO ? MacroMagic
                                                                  : PacketMagic;
    if (magic != expectedMagic) H(out, "magic", magic);
    const size_t base = static_cast<size_t>(RequestBaseLength(code));
    // When the fixed part is missing the line ends with "short" text, and neither the fields nor
    // the board's check are added.
    if (!Fits(out, length, base)) return out;

    switch (code) {
        case DISCOVER:
            U(out, "unused", ReadWord(data, 8));
            break;
        case START_SESSION: {
            StartSessionPacket p;
            Take(data, length, p);
            H(out, "sessionId", p.sessionId);
            U(out, "tickPeriodMs", p.tickPeriodMs);
            H(out, "startCode", p.startCode);
            break;
        }
        case ARM_DRIVES: {
            ArmDrivesPacket p;
            Take(data, length, p);
            U(out, "armFlag", p.armFlag);
            U(out, "armMarker", p.armMarker);
            H(out, "sessionId", p.sessionId);
            H(out, "outputEnableMask", p.outputEnableMask);
            break;
        }
        case ABORT_SEQUENCES: {
            AbortSequencesPacket p;
            Take(data, length, p);
            H(out, "mask", p.mask);
            break;
        }
        case DOWNLOAD_SYSTEM_CONFIG: {
            SystemConfigPacket p;
            Take(data, length, p);
            List(out, "encoderPolarity", p.encoderPolarity, 16);
            U(out, "sensorDebounce", p.sensorDebounce);
            H(out, "inputSignal164", p.inputSignal164);
            List(out, "stepGenPulseWidth", p.stepGenPulseWidth, 8);
            List(out, "encoderDebounce", p.encoderDebounce, 16);
            F(out, "analogSpindleScale", p.analogSpindleScale);
            H(out, "spindleWord", p.spindleWord);
            H(out, "inputSignal1142", p.inputSignal1142);
            H(out, "inputSignal1143", p.inputSignal1143);
            U(out, "dacWatchdogTimeLimit", p.dacWatchdogTimeLimit);
            break;
        }
        case DOWNLOAD_SPINDLE_CONFIG: {
            SpindleConfigPacket p;
            Take(data, length, p);
            I(out, "rpmSyncSource", p.rpmSyncSource);
            I(out, "rpmSyncIndex", p.rpmSyncIndex);
            I(out, "threadingCountPerRev", p.threadingCountPerRev);
            I(out, "threadingRPMSampling", p.threadingRPMSampling);
            break;
        }
        case DOWNLOAD_PID_CONFIG: {
            PidConfigPacket p;
            Take(data, length, p);
            U(out, "channel", p.channel);
            Pid(out, p.record);
            break;
        }
        case DOWNLOAD_AXIS_CONFIG: {
            AxisConfigPacket p;
            Take(data, length, p);
            U(out, "motor", p.motor);
            Motor(out, p.record);
            break;
        }
        case SYNC_SLAVE_POSITION: {
            SyncSlavePositionPacket p;
            Take(data, length, p);
            U(out, "slaveMotor", p.slaveMotor);
            F(out, "position", p.position);
            break;
        }
        case OUTPUT_UPDATE: {
            OutputUpdatePacket p;
            Take(data, length, p);
            H(out, "outputs", p.outputs);
            Registers(out, "floatValues", p.floatValues, p.floatRegisters);
            H(out, "ledWord", p.ledWord);
            F(out, "spindleAnalog", p.spindleAnalog);
            H(out, "controlWord", p.controlWord);
            List(out, "controlInputSource", p.controlInputSource, 8);
            List(out, "controlInputIndex", p.controlInputIndex, 8);
            List(out, "controlInputGain", p.controlInputGain, 8);
            // The motion block trailing the fixed part is decoded as the one that opens a tick,
            // while a MOTION_DATA block is decoded with opensTick false.
            Motion(out, data + OutputUpdateFixedBytes, length - OutputUpdateFixedBytes, true,
                   boardAddress);
            break;
        }
        case MOTION_DATA:
            Motion(out, data, length, false, boardAddress);
            break;
        case SET_SYNC_OUTPUTS: {
            SetSyncOutputsPacket p;
            Take(data, length, p);
            U(out, "vectorNumber", p.vectorNumber);
            H(out, "changedMask", p.changedMask);
            H(out, "values", p.values);
            break;
        }
        case START_HOMING: {
            StartHomingPacket p;
            Take(data, length, p);
            F(out, "homeOffset", p.homeOffset);
            F(out, "velocity", p.velocity);
            F(out, "acceleration", p.acceleration);
            H(out, "flags", p.flags);
            U(out, "motor", p.motor);
            break;
        }
        case RESET_ENCODER:
            // The word at offset 8 is shown as a signed number.
            I(out, "encoder", static_cast<int32_t>(ReadWord(data, 8)));
            break;
        case START_PROBE: {
            StartProbePacket p;
            Take(data, length, p);
            H(out, "probeInput", p.probeInput);
            U(out, "one", p.one);
            break;
        }
        case END_PROBE:
            break;
        case START_RIGID_TAP: {
            StartRigidTapPacket p;
            Take(data, length, p);
            H(out, "slaveMask", p.slaveMask);
            I(out, "retractDelay", p.retractDelay);
            I(out, "feedForwardSamples", p.feedForwardSamples);
            F(out, "depth", p.depth);
            F(out, "startPosition", p.startPosition);
            F(out, "pitch", p.pitch);
            F(out, "decelFraction", p.decelFraction);
            F(out, "driftFraction", p.driftFraction);
            F(out, "cutRpm", p.cutRpm);
            F(out, "retractRpm", p.retractRpm);
            F(out, "minTapRpm", p.minTapRpm);
            F(out, "maxRpm", p.maxRpm);
            F(out, "feedForward", p.feedForward);
            U(out, "zMotor", p.zMotor);
            U(out, "spindleMotor", p.spindleMotor);
            U(out, "spindleDirection", p.spindleDirection);
            U(out, "waitIndexPulse", p.waitIndexPulse);
            break;
        }
        case MOVE_MOTOR_VELOCITY: {
            MoveMotorVelocityPacket p;
            Take(data, length, p);
            U(out, "mode", p.mode);
            U(out, "motor", p.motor);
            F(out, "target", p.target);
            F(out, "acceleration", p.acceleration);
            F(out, "velocity", p.velocity);
            U(out, "tag", p.tag);
            break;
        }
        case STOP_MOTOR_MOTION: {
            StopMotorMotionPacket p;
            Take(data, length, p);
            U(out, "motor", p.motor);
            break;
        }
        case THREADING_SYNC: {
            ThreadingSyncPacket p;
            Take(data, length, p);
            U(out, "enable", p.enable);
            F(out, "targetRpm", p.targetRpm);
            F(out, "zeroValue", p.zeroValue);
            break;
        }
        case THC_CONTROL: {
            ThcControlPacket p;
            Take(data, length, p);
            H(out, "xyMask", p.xyMask);
            I(out, "inputSignal166", p.inputSignal166);
            I(out, "inputSignal167", p.inputSignal167);
            I(out, "inputSignal165", p.inputSignal165);
            I(out, "probeInput", p.probeInput);
            I(out, "pierceDelay", p.pierceDelay);
            I(out, "controlDelay", p.controlDelay);
            F(out, "probeLimit", p.probeLimit);
            F(out, "maxHeightCorrection", p.maxHeightCorrection);
            F(out, "minHeightCorrection", p.minHeightCorrection);
            F(out, "ignitionHeight", p.ignitionHeight);
            F(out, "pierceHeight", p.pierceHeight);
            F(out, "antiDive", p.antiDive);
            U(out, "enable", p.enable);
            U(out, "zMotor", p.zMotor);
            break;
        }
        case MOTOR_GRAPH_STREAM: {
            MotorGraphStreamPacket p;
            Take(data, length, p);
            I(out, "enable", p.enable);
            I(out, "motor", p.motor);
            break;
        }
        case RESTART_DEVICE_MACRO:
            break;
        default:
            // One code per motor: RESET_MOTOR_POSITION + 3 prints motor=3, and any other code here
            // prints its name only.
            if (code >= RESET_MOTOR_POSITION && code <= RESET_MOTOR_POSITION_LAST)
                U(out, "motor", code - RESET_MOTOR_POSITION);
            break;
    }

    // The board's own check of the request: length, port, fixed words.
    std::vector<std::string> violations;
    // Each violation the board's own checker finds is appended as " !text", the findings
    // StableWireText keeps for motion packets.
    PacketChecker::Check(data, length, boardPort, violations);
    for (const std::string& v : violations) out += " !" + v;
    return out;
}

std::string WireText::Line(int64_t timeMs, const uint8_t* data, size_t length, bool toBoard,
                           uint32_t boardAddress, uint16_t boardPort) {
    char head[64];
    // The head is the time right-aligned in eight columns, "->" for a datagram to the board or
    // "<-" from it, and the board's address and port, followed by one space.
    std::snprintf(head, sizeof head, "%8" PRId64 " %s %s:%u ", timeMs, toBoard ? "->" : "<-",
                  platform::Ipv4Text(boardAddress).c_str(), boardPort);
    return head + Describe(data, length, toBoard, boardAddress, boardPort);
}

}  // namespace sim
