// The catalogue check of received requests; see PacketChecker.h.
//
// Order: the datagram must hold a header; the code must be a request; the first word must be
// its magic; it must arrive on its port; its length must be exact. Field checks run only on a
// datagram of the right length, so they can read any offset of the layout without a bound
// test of their own.
#include "sim/PacketChecker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/Packets.h"
#include "platform/PrintfFormat.h"

namespace sim {

namespace {

using namespace ostrel;

// Holds one datagram of a known-length request and appends failures, prefixed with the command's
// name, to the caller's list.
class Checker {
public:
    Checker(const uint8_t* data, uint32_t code, std::vector<std::string>& out)
        : data(data), code(code), out(out) {}

    // The attribute gives the format at argument 2 and the values from 3 (1 is this), so the
    // compiler checks each call's arguments. Text past 200 bytes is cut.
    void Fail(const char* format, ...) __attribute__((format(OSTREL_PRINTF_ARCHETYPE, 2, 3))) {
        char text[200];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        const char* name = CommandName(code);
        char line[260];
        // An unnamed code is shown as "?".
        std::snprintf(line, sizeof(line), "%s: %s", name != nullptr ? name : "?", text);
        out.push_back(line);
        ++count;
    }

    uint32_t U32(size_t offset) const { return ReadWord(data, offset); }
    // Read through memcpy, so an odd offset needs no alignment; bytes are taken in host order.
    uint16_t U16(size_t offset) const {
        uint16_t value;
        std::memcpy(&value, data + offset, 2);
        return value;
    }
    uint8_t U8(size_t offset) const { return data[offset]; }

    // Bytes [from, to) must all be zero.
    void Zero(size_t from, size_t to, const char* what) {
        // Only the first nonzero byte is reported, so one range gives at most one violation; for
        // example, Zero(24, 32, "tail") with byte 27 set names bytes 24..31 and byte 27.
        for (size_t i = from; i < to; ++i) {
            if (data[i] != 0) {
                Fail("%s (bytes %zu..%zu) must be zero, byte %zu is 0x%02X", what, from, to - 1, i,
                     data[i]);
                return;
            }
        }
    }
    void Equal(size_t offset, uint32_t expected, const char* what) {
        const uint32_t value = U32(offset);
        if (value != expected)
            Fail("%s at offset %zu is 0x%X, expected 0x%X", what, offset, value, expected);
    }
    void AtMost(uint32_t value, uint32_t limit, const char* what) {
        if (value > limit) Fail("%s %u out of range 0..%u", what, value, limit);
    }

    // The number of Fail calls on this checker.
    int count = 0;

private:
    const uint8_t* data;
    uint32_t code;
    std::vector<std::string>& out;
};

void CheckFields(Checker& c, uint32_t code) {
    switch (code) {
        case DISCOVER:
            c.Equal(8, 0, "unused word");
            break;
        case START_SESSION:
            c.Equal(offsetof(StartSessionPacket, startCode), SessionStartCode,
                    "session start code");
            if (c.U32(offsetof(StartSessionPacket, tickPeriodMs)) == 0) c.Fail("tick period 0 ms");
            break;
        case ARM_DRIVES: {
            // A flag above 1 is reported alone; 1 must carry the arming word 1, and 0 must carry
            // an output mask of 0.
            const uint16_t flag = c.U16(offsetof(ArmDrivesPacket, armFlag));
            if (flag > 1) {
                c.Fail("arm flag %u is neither 1 (arm) nor 0 (disarm)", flag);
            } else if (flag == 1) {
                if (c.U16(offsetof(ArmDrivesPacket, armMarker)) != 1) {
                    c.Fail("arming word at offset 10 is %u, expected 1",
                           c.U16(offsetof(ArmDrivesPacket, armMarker)));
                }
            } else if (c.U16(offsetof(ArmDrivesPacket, outputEnableMask)) != 0) {
                c.Fail("disarm carries output mask 0x%X, expected 0",
                       c.U16(offsetof(ArmDrivesPacket, outputEnableMask)));
            }
            break;
        }
        case ABORT_SEQUENCES:
            c.Equal(offsetof(AbortSequencesPacket, mask), AbortAllSequences, "sequence mask");
            break;
        case DOWNLOAD_SYSTEM_CONFIG:
            c.Zero(128, 172, "reserved block");
            c.Zero(174, 176, "reserved half-word");
            c.Zero(180, 186, "reserved words");
            break;
        case DOWNLOAD_SPINDLE_CONFIG:
            c.Zero(24, 32, "tail");
            break;
        case DOWNLOAD_PID_CONFIG:
            c.AtMost(c.U16(offsetof(PidConfigPacket, channel)), 7, "PID channel");
            // The reserved block runs from the reserved field up to the start of
            // maxFollowingError.
            c.Zero(offsetof(PidConfigPacket, record) + offsetof(PidRecord, reserved),
                   offsetof(PidConfigPacket, record) + offsetof(PidRecord, maxFollowingError),
                   "PID record reserved block");
            break;
        case DOWNLOAD_AXIS_CONFIG: {
            c.AtMost(c.U16(offsetof(AxisConfigPacket, motor)), 7, "motor");
            const size_t record = offsetof(AxisConfigPacket, record);
            // The word is reinterpreted as a float, so it is compared by value (a NaN also fails).
            float one;
            const uint32_t oneBits = c.U32(record + offsetof(MotorRecord, fixedOne));
            std::memcpy(&one, &oneBits, 4);
            if (one != 1.0f)
                c.Fail("motor record +20 is %g, expected 1.0", static_cast<double>(one));
            if (c.U16(record + offsetof(MotorRecord, fixedFFFF)) != 0xFFFF) {
                c.Fail("motor record +32 is 0x%X, expected 0xFFFF",
                       c.U16(record + offsetof(MotorRecord, fixedFFFF)));
            }
            if (c.U16(record + offsetof(MotorRecord, reserved)) != 0) {
                c.Fail("motor record +74 is %u, expected 0",
                       c.U16(record + offsetof(MotorRecord, reserved)));
            }
            break;
        }
        case SYNC_SLAVE_POSITION:
            c.AtMost(c.U32(offsetof(SyncSlavePositionPacket, slaveMotor)), 7, "slave motor");
            c.Zero(16, 32, "tail");
            break;
        case OUTPUT_UPDATE:
            // Each of the ten register bytes is checked separately, so several bad bytes give
            // several violations.
            for (int i = 0; i < 10; ++i) {
                c.AtMost(
                    c.U8(offsetof(OutputUpdatePacket, floatRegisters) + static_cast<size_t>(i)), 49,
                    "float slot register");
            }
            break;
        case MOTION_DATA:
            // A block sent as its own request must carry vectors, unlike the empty block a tick
            // without motion embeds.
            if (MotionVectorCount(c.U32(offsetof(MotionBlockHeader, sequenceAndCount))) == 0) {
                c.Fail("a motion block sent on its own carries no vectors");
            }
            break;
        case SET_SYNC_OUTPUTS: {
            const uint32_t changed = c.U32(offsetof(SetSyncOutputsPacket, changedMask));
            const uint32_t values = c.U32(offsetof(SetSyncOutputsPacket, values));
            if (changed == 0) c.Fail("changed mask is 0");
            // Values may only set outputs that are also marked changed; with changed 0x3 and
            // values 0x5, 0x5 & ~0x3 = 0x4 fails.
            if ((values & ~changed) != 0) {
                c.Fail("value word 0x%X sets outputs outside the changed mask 0x%X", values,
                       changed);
            }
            c.Zero(20, 32, "tail");
            break;
        }
        case START_HOMING: {
            // Only the type bits under HomingTypeMask are compared; other flag bits are not
            // checked.
            const uint32_t type = c.U32(offsetof(StartHomingPacket, flags)) & HomingTypeMask;
            if (type != HomingTypeSensor && type != HomingTypeIndex) {
                c.Fail("homing type %u is neither 20 nor 40", type);
            }
            c.AtMost(c.U8(offsetof(StartHomingPacket, motor)), 7, "motor");
            c.Zero(25, 32, "tail");
            break;
        }
        case RESET_ENCODER:
            c.AtMost(c.U32(offsetof(ResetEncoderPacket, encoder)), 15, "encoder");
            break;
        case START_PROBE:
            c.Equal(offsetof(StartProbePacket, one), 1, "word");
            c.Zero(16, 32, "tail");
            break;
        case END_PROBE:
            c.Equal(8, 0, "word");
            break;
        case START_RIGID_TAP:
            c.Zero(20, 24, "reserved word");
            c.Zero(64, 72, "reserved words");
            c.Zero(76, 80, "tail");
            c.AtMost(c.U8(offsetof(StartRigidTapPacket, zMotor)), 7, "Z motor");
            break;
        case MOVE_MOTOR_VELOCITY: {
            const uint16_t mode = c.U16(offsetof(MoveMotorVelocityPacket, mode));
            if (mode != MoveModeRelative && mode != MoveModeAbsolute &&
                mode != MoveModeContinuous) {
                c.Fail("move mode %u is not 2, 4 or 8", mode);
            }
            c.AtMost(c.U16(offsetof(MoveMotorVelocityPacket, motor)), 7, "motor");
            break;
        }
        case STOP_MOTOR_MOTION:
            c.AtMost(c.U32(offsetof(StopMotorMotionPacket, motor)), 7, "motor");
            c.Zero(12, 32, "tail");
            break;
        case THREADING_SYNC: {
            const uint32_t enable = c.U32(offsetof(ThreadingSyncPacket, enable));
            // An enable above 1 is reported, yet the tail is still checked; only a disable also
            // demands zero target-speed bytes.
            if (enable > 1) c.Fail("enable word %u is neither 1 nor 0", enable);
            if (enable == 0) c.Zero(12, 16, "target speed of a disable");
            c.Zero(16, 32, "tail");
            break;
        }
        case THC_CONTROL: {
            const uint8_t enable = c.U8(offsetof(ThcControlPacket, enable));
            // A disable must be zero from byte 8 to 80; an enable checks only its reserved parts
            // and the Z motor.
            if (enable > 1) {
                c.Fail("enable byte %u is neither 1 nor 0", enable);
            } else if (enable == 0) {
                c.Zero(8, 80, "disable form");
            } else {
                c.Zero(36, 40, "reserved word");
                c.Zero(64, 72, "reserved words");
                c.Zero(74, 80, "tail");
                c.AtMost(c.U8(offsetof(ThcControlPacket, zMotor)), 7, "Z motor");
            }
            break;
        }
        case MOTOR_GRAPH_STREAM: {
            const uint32_t enable = c.U32(offsetof(MotorGraphStreamPacket, enable));
            if (enable > 1) c.Fail("enable word %u is neither 1 nor 0", enable);
            c.AtMost(c.U32(offsetof(MotorGraphStreamPacket, motor)), 7, "motor");
            c.Zero(16, 32, "tail");
            break;
        }
        default:
            // The reset-position requests form a range of codes, each with a zero word at offset
            // 8.
            if (code >= RESET_MOTOR_POSITION && code <= RESET_MOTOR_POSITION_LAST) {
                c.Equal(8, 0, "word");
            }
            break;
    }
}

}  // namespace

int PacketChecker::Check(const uint8_t* datagram, size_t length, uint16_t localPort,
                         std::vector<std::string>& violations) {
    // The result counts only violations added by this call, since the list may already hold
    // earlier ones.
    const size_t before = violations.size();
    // A datagram shorter than the header is reported once and not read further; this and the
    // unknown-code text carry no command-name prefix.
    if (datagram == nullptr || length < sizeof(PacketHeader)) {
        char text[80];
        std::snprintf(text, sizeof(text), "datagram of %zu bytes holds no command word", length);
        violations.push_back(text);
        return 1;
    }
    const uint32_t magic = ReadWord(datagram, 0);
    const uint32_t code = ReadWord(datagram, 4);
    Checker c(datagram, code, violations);
    // A negative base length marks a code that is not a known request, so there is no layout to
    // check.
    if (RequestBaseLength(code) < 0) {
        char text[80];
        std::snprintf(text, sizeof(text), "unknown request code 0x%X (%zu bytes)", code, length);
        violations.push_back(text);
        return 1;
    }

    const uint32_t expectedMagic = code == DISCOVER               ? DiscoveryMagic
                                   : code == RESTART_DEVICE_MACRO ? MacroMagic
                                                                  : PacketMagic;
    // A wrong magic or port is recorded but checking goes on, so the length check still runs and a
    // datagram can report several problems.
    if (magic != expectedMagic) c.Fail("first word 0x%08X, expected 0x%08X", magic, expectedMagic);

    const uint16_t expectedPort = code == DISCOVER               ? DiscoveryPort
                                  : code == RESTART_DEVICE_MACRO ? MacroPort
                                                                 : CommandPort;
    if (localPort != expectedPort)
        c.Fail("arrived on port %u, belongs on port %u", localPort, expectedPort);

    // For a variable-length request, the expected length is derived from the word count the
    // datagram carries; this decides the wording of the message below.
    const long expected = ExpectedRequestLength(datagram, length);
    if (expected != static_cast<long>(length)) {
        if (IsVariableLengthRequest(code)) {
            c.Fail("datagram of %zu bytes, its word count makes %ld", length, expected);
        } else {
            c.Fail("datagram of %zu bytes, expected %ld", length, expected);
        }
    } else {
        // Field checks are reached only when the length matches.
        CheckFields(c, code);
    }
    // Counts the Fail calls here and in CheckFields, and is 0 for a datagram that passed.
    return static_cast<int>(violations.size() - before);
}

}  // namespace sim
