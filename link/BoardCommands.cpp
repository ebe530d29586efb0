// The board's commands, one function each (see BoardCommands.h).
//
// Every request is zero-filled first, so each byte the wire table does not list goes out as 0;
// then the header and the payload values. The layouts and their offsets are pinned in
// link/Packets.h.
#include "link/BoardCommands.h"

#include <cstring>

#include "link/DeviceLink.h"
#include "link/Protocol.h"

namespace {

using namespace ostrel;

// Every request starts with the packet magic and its command code; building that pair here leaves
// each sender to fill only its payload.
constexpr PacketHeader Header(uint32_t command) { return {PacketMagic, command}; }

// Sends the whole packet object as one datagram and returns only whether the link took it; nothing
// waits for an answer. The port defaults to the command port; discovery and the macro restart pass
// their own.
template <class Packet>
bool OneWay(DeviceLink& link, uint32_t boardAddress, const Packet& packet,
            uint16_t port = CommandPort) {
    return link.Send(boardAddress, port, &packet, static_cast<int>(sizeof packet));
}

// Runs one request-and-wait through DeviceLink::Exchange, which matches the answer against
// `command` and polls up to `tries` times. It then turns Exchange's integer code into a
// CommandOutcome so callers can test the result without DeviceLink's constants.
template <class Packet>
CommandResult Awaited(DeviceLink& link, uint32_t boardAddress, const Packet& packet,
                      uint32_t command, int tries) {
    // Starts at 0 so a result whose status Exchange never fills still carries a defined word.
    uint32_t status = 0;
    const int code = link.Exchange(boardAddress, CommandPort, &packet,
                                   static_cast<int>(sizeof packet), command, tries, &status);
    CommandResult result;
    result.status = status;
    if (code == DeviceLink::kAccepted) {
        result.outcome = CommandOutcome::Accepted;
    } else if (code == DeviceLink::kRefused) {
        result.outcome = CommandOutcome::Refused;
    } else {
        result.outcome = CommandOutcome::NoAnswer;
        // The status is forced to 0 here so a no-answer result never carries a stale or partial
        // status word. ArmFailureText only reads the status after a refusal.
        result.status = 0;
    }
    return result;
}

}  // namespace

// The inverse of Awaited's mapping. Accepted and Refused give back kAccepted and kRefused exactly,
// and every other exchange code comes back as kNoAnswer. ArmDrives compares this value with
// DeviceLink::kAccepted and kRefused.
int CommandResult::Code() const {
    switch (outcome) {
        case CommandOutcome::Accepted:
            return DeviceLink::kAccepted;
        case CommandOutcome::Refused:
            return DeviceLink::kRefused;
        default:
            return DeviceLink::kNoAnswer;
    }
}

bool SendDiscover(DeviceLink& link, uint32_t broadcastAddress) {
    // A discovery request has its own magic and command fields instead of a PacketHeader, and it
    // goes to the discovery port rather than the command port.
    DiscoverRequest request{};
    request.magic = DiscoveryMagic;
    request.command = DISCOVER;
    return OneWay(link, broadcastAddress, request, DiscoveryPort);
}

bool SendStartSession(DeviceLink& link, uint32_t boardAddress, uint32_t sessionId,
                      uint32_t tickPeriodMs) {
    // Value-initialised, so every byte that is not set below is sent as 0.
    StartSessionPacket packet{};
    packet.header = Header(START_SESSION);
    packet.sessionId = sessionId;
    packet.tickPeriodMs = tickPeriodMs;
    packet.startCode = SessionStartCode;
    return OneWay(link, boardAddress, packet);
}

// The only command that carries the session id. Both the arm flag and the marker are 1, and it is
// awaited for kArmTries polls unless the caller passes another count.
CommandResult SendArmDrives(DeviceLink& link, uint32_t boardAddress, uint32_t sessionId,
                            uint16_t outputEnableMask, int tries) {
    ArmDrivesPacket packet{};
    packet.header = Header(ARM_DRIVES);
    packet.armFlag = 1;
    packet.armMarker = 1;
    packet.sessionId = sessionId;
    packet.outputEnableMask = outputEnableMask;
    return Awaited(link, boardAddress, packet, ARM_DRIVES, tries);
}

bool SendDisarmDrives(DeviceLink& link, uint32_t boardAddress) {
    // Only the header is set, so the arm flag, marker, session id and output mask all stay 0. That
    // is what makes this packet a disarm, and it is sent without waiting.
    ArmDrivesPacket packet{};  // flag 0, mask 0
    packet.header = Header(ARM_DRIVES);
    return OneWay(link, boardAddress, packet);
}

bool SendAbortSequences(DeviceLink& link, uint32_t boardAddress) {
    AbortSequencesPacket packet{};
    packet.header = Header(ABORT_SEQUENCES);
    // One mask value that covers every sequence at once.
    packet.mask = AbortAllSequences;
    return OneWay(link, boardAddress, packet);
}

bool SendThreadingSync(DeviceLink& link, uint32_t boardAddress, bool enable, float targetRpm) {
    ThreadingSyncPacket packet{};
    packet.header = Header(THREADING_SYNC);
    packet.enable = enable ? 1u : 0u;
    // When the sync is disabled the RPM is sent as 0, whatever the caller passed.
    packet.targetRpm = enable ? targetRpm : 0.0f;
    return OneWay(link, boardAddress, packet);
}

// Sends the caller's prebuilt buffer unchanged, with the length given. No header is set here, so
// the caller's buffer must already hold it.
bool SendOutputUpdate(DeviceLink& link, uint32_t boardAddress, const void* packet, int length) {
    return link.Send(boardAddress, CommandPort, packet, length);
}

bool SendSetSyncOutputs(DeviceLink& link, uint32_t boardAddress, uint32_t vectorNumber,
                        uint32_t changedMask, uint32_t values) {
    SetSyncOutputsPacket packet{};
    packet.header = Header(SET_SYNC_OUTPUTS);
    packet.vectorNumber = vectorNumber;
    packet.changedMask = changedMask;
    packet.values = values;
    return OneWay(link, boardAddress, packet);
}

CommandResult SendSystemConfig(DeviceLink& link, uint32_t boardAddress,
                               const SystemConfigPacket& record, int tries) {
    // Works on a copy so the caller's const record stays untouched. The header is overwritten, so
    // whatever the record held there is never sent.
    SystemConfigPacket packet = record;
    packet.header = Header(DOWNLOAD_SYSTEM_CONFIG);
    return Awaited(link, boardAddress, packet, DOWNLOAD_SYSTEM_CONFIG, tries);
}

CommandResult SendSpindleConfig(DeviceLink& link, uint32_t boardAddress, int32_t rpmSyncSource,
                                int32_t rpmSyncIndex, int32_t threadingCountPerRev,
                                int32_t threadingRpmSampling, int tries) {
    // Value-initialised, so every byte that is not set below goes out as 0. The four values map
    // one to one onto the packet's fields.
    SpindleConfigPacket packet{};
    packet.header = Header(DOWNLOAD_SPINDLE_CONFIG);
    packet.rpmSyncSource = rpmSyncSource;
    packet.rpmSyncIndex = rpmSyncIndex;
    packet.threadingCountPerRev = threadingCountPerRev;
    packet.threadingRPMSampling = threadingRpmSampling;
    return Awaited(link, boardAddress, packet, DOWNLOAD_SPINDLE_CONFIG, tries);
}

CommandResult SendPidConfig(DeviceLink& link, uint32_t boardAddress, uint16_t channel,
                            const PidRecord& record, int tries) {
    // Value-initialised, so every byte that is not set below goes out as 0. The channel number and
    // the record are copied in after the header.
    PidConfigPacket packet{};
    packet.header = Header(DOWNLOAD_PID_CONFIG);
    packet.channel = channel;
    packet.record = record;
    return Awaited(link, boardAddress, packet, DOWNLOAD_PID_CONFIG, tries);
}

CommandResult SendAxisConfig(DeviceLink& link, uint32_t boardAddress, uint16_t motor,
                             const MotorRecord& record, int tries) {
    // Value-initialised, so every byte that is not set below goes out as 0. The motor number and
    // its record follow the header.
    AxisConfigPacket packet{};
    packet.header = Header(DOWNLOAD_AXIS_CONFIG);
    packet.motor = motor;
    packet.record = record;
    return Awaited(link, boardAddress, packet, DOWNLOAD_AXIS_CONFIG, tries);
}

bool SendSyncSlavePosition(DeviceLink& link, uint32_t boardAddress, uint32_t slaveMotor,
                           float position) {
    // Value-initialised, so every byte that is not set below goes out as 0. It is sent one-way; no
    // answer is awaited.
    SyncSlavePositionPacket packet{};
    packet.header = Header(SYNC_SLAVE_POSITION);
    packet.slaveMotor = slaveMotor;
    packet.position = position;
    return OneWay(link, boardAddress, packet);
}

CommandResult SendStartHoming(DeviceLink& link, uint32_t boardAddress, uint8_t motor,
                              float homeOffset, float velocity, float acceleration, uint32_t flags,
                              int tries) {
    // Value-initialised, so every byte that is not set below goes out as 0. It is awaited for
    // kHomingTries polls by default.
    StartHomingPacket packet{};
    packet.header = Header(START_HOMING);
    packet.homeOffset = homeOffset;
    packet.velocity = velocity;
    packet.acceleration = acceleration;
    packet.flags = flags;
    packet.motor = motor;
    return Awaited(link, boardAddress, packet, START_HOMING, tries);
}

CommandResult SendStartProbe(DeviceLink& link, uint32_t boardAddress, uint32_t probeInput,
                             int tries) {
    StartProbePacket packet{};
    packet.header = Header(START_PROBE);
    packet.probeInput = probeInput;
    // This field is always sent as 1, whatever the input word is.
    packet.one = 1;
    return Awaited(link, boardAddress, packet, START_PROBE, tries);
}

bool SendEndProbe(DeviceLink& link, uint32_t boardAddress) {
    EndProbePacket packet{};
    packet.header = Header(END_PROBE);
    return OneWay(link, boardAddress, packet);
}

CommandResult SendStartRigidTap(DeviceLink& link, uint32_t boardAddress,
                                const StartRigidTapPacket& setPoints, int tries) {
    // The caller's set points are copied, then the header and the three zero fields are
    // overwritten. Anything the caller left in those fields is therefore never sent.
    StartRigidTapPacket packet = setPoints;
    packet.header = Header(START_RIGID_TAP);
    std::memset(packet.zero20, 0, sizeof packet.zero20);
    std::memset(packet.zero64, 0, sizeof packet.zero64);
    std::memset(packet.zero76, 0, sizeof packet.zero76);
    return Awaited(link, boardAddress, packet, START_RIGID_TAP, tries);
}

CommandResult SendMoveMotorVelocity(DeviceLink& link, uint32_t boardAddress, uint16_t mode,
                                    uint16_t motor, float target, float acceleration,
                                    float velocity, uint32_t tag, int tries) {
    MoveMotorVelocityPacket packet{};
    packet.header = Header(MOVE_MOTOR_VELOCITY);
    packet.mode = mode;
    packet.motor = motor;
    packet.target = target;
    packet.acceleration = acceleration;
    packet.velocity = velocity;
    packet.tag = tag;
    return Awaited(link, boardAddress, packet, MOVE_MOTOR_VELOCITY, tries);
}

bool SendStopMotorMotion(DeviceLink& link, uint32_t boardAddress, uint32_t motor) {
    StopMotorMotionPacket packet{};
    packet.header = Header(STOP_MOTOR_MOTION);
    packet.motor = motor;
    return OneWay(link, boardAddress, packet);
}

CommandResult SendThcEnable(DeviceLink& link, uint32_t boardAddress,
                            const ThcControlPacket& parameters, int tries) {
    // Starts from the caller's parameters. The header, the enable flag (always 1 here) and the
    // three zero fields are then forced, so only the remaining parameters reach the board as
    // given.
    ThcControlPacket packet = parameters;
    packet.header = Header(THC_CONTROL);
    packet.enable = 1;
    std::memset(packet.zero36, 0, sizeof packet.zero36);
    std::memset(packet.zero64, 0, sizeof packet.zero64);
    std::memset(packet.zero74, 0, sizeof packet.zero74);
    return Awaited(link, boardAddress, packet, THC_CONTROL, tries);
}

CommandResult SendThcDisable(DeviceLink& link, uint32_t boardAddress, int tries) {
    // The disable form: every byte after the header is 0, and it is still awaited like the enable
    // form.
    ThcControlPacket packet{};
    packet.header = Header(THC_CONTROL);
    return Awaited(link, boardAddress, packet, THC_CONTROL, tries);
}

bool SendMotorGraphStream(DeviceLink& link, uint32_t boardAddress, bool enable, int32_t motor) {
    MotorGraphStreamPacket packet{};
    packet.header = Header(MOTOR_GRAPH_STREAM);
    // The bool becomes exactly 1 or 0 on the wire.
    packet.enable = enable ? 1 : 0;
    packet.motor = motor;
    return OneWay(link, boardAddress, packet);
}

bool SendResetEncoder(DeviceLink& link, uint32_t boardAddress, int encoder) {
    // The encoder range is checked before any packet is built. An out-of-range encoder such as 16
    // or -1 returns false and sends nothing.
    if (encoder < 0 || encoder > 15) return false;
    ResetEncoderPacket packet{};
    packet.header = Header(RESET_ENCODER);
    packet.encoder = encoder;
    return OneWay(link, boardAddress, packet);
}

bool SendResetMotorPosition(DeviceLink& link, uint32_t boardAddress, int motor) {
    // Checked first so the command code below can only move through eight values.
    if (motor < 0 || motor > 7) return false;
    ResetMotorPositionPacket packet{};
    // The motor number is carried in the command code, not in the payload. For example, motor 3 is
    // sent as RESET_MOTOR_POSITION + 3.
    packet.header = Header(RESET_MOTOR_POSITION + static_cast<uint32_t>(motor));
    return OneWay(link, boardAddress, packet);
}

bool SendRestartDeviceMacro(DeviceLink& link, uint32_t boardAddress) {
    // Like discovery, this packet has its own magic and command fields instead of a PacketHeader,
    // and it goes to the macro port.
    RestartDeviceMacroPacket packet{};
    packet.magic = MacroMagic;
    packet.command = RESTART_DEVICE_MACRO;
    return OneWay(link, boardAddress, packet, MacroPort);
}
