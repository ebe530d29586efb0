// The constants of the UDP protocol between the plug-in and an OSTREL board: magics, reply
// flags, ports, every command code the plug-in sends and every code the board sends, the
// session start code, the supported hardware and the refusal status codes the plug-in
// interprets.
//
// This header is shared by the plug-in's link layer and by the board simulator, so both sides
// read the numbers from one place while each writes its own handling of them (the simulator
// decodes packets from the layouts in link/Packets.h, never by calling the plug-in). Codes are
// plain u32 constants rather than an enum: they are ORed with the reply flags and compared with
// words read straight off the wire.
#pragma once

#include <cstdint>

namespace ostrel {

// ---- First words -------------------------------------------------------------------------

// Offset 0 of every command packet, and of every packet the board sends (the plug-in ignores
// the first word of what it receives).
inline constexpr uint32_t PacketMagic = 0xAFFCDCB5u;
// Offset 0 of the discovery broadcast.
inline constexpr uint32_t DiscoveryMagic = 0xAA1234BBu;
// Offset 0 of the macro restart packet (the only packet sent to the macro port).
inline constexpr uint32_t MacroMagic = 0x12344321u;

// ---- Reply flags -------------------------------------------------------------------------

// An answer's command word is the request's code ORed with one of these; the u32 at offset 8
// of the answer is the status word (the reason code on a refusal).
inline constexpr uint32_t ACK_FLAG = 0x40000000u;
inline constexpr uint32_t REFUSE_FLAG = 0x60000000u;

// ---- Ports the board listens on ----------------------------------------------------------

inline constexpr uint16_t CommandPort = 62083;    // every command packet
inline constexpr uint16_t DiscoveryPort = 62095;  // the discovery broadcast
inline constexpr uint16_t MacroPort = 62097;      // RESTART_DEVICE_MACRO

// ---- Requests sent by the plug-in --------------------------------------------------------

inline constexpr uint32_t DISCOVER = 0x8001u;
inline constexpr uint32_t START_SESSION = 0xD0D7u;
inline constexpr uint32_t ARM_DRIVES = 0xD014u;
inline constexpr uint32_t ABORT_SEQUENCES = 0xD0B4u;
inline constexpr uint32_t DOWNLOAD_SYSTEM_CONFIG = 0xA098u;
inline constexpr uint32_t DOWNLOAD_SPINDLE_CONFIG = 0xD0DCu;
inline constexpr uint32_t DOWNLOAD_PID_CONFIG = 0xD02Au;
inline constexpr uint32_t DOWNLOAD_AXIS_CONFIG = 0xD027u;
inline constexpr uint32_t SYNC_SLAVE_POSITION = 0xA09Bu;
inline constexpr uint32_t OUTPUT_UPDATE = 0xA035u;
inline constexpr uint32_t MOTION_DATA = 0xD03Du;
inline constexpr uint32_t SET_SYNC_OUTPUTS = 0xD212u;
inline constexpr uint32_t START_HOMING = 0xD0AAu;
// Motor m (0..7) is zeroed by code RESET_MOTOR_POSITION + m.
inline constexpr uint32_t RESET_MOTOR_POSITION = 0xA078u;
inline constexpr uint32_t RESET_MOTOR_POSITION_LAST = 0xA07Fu;
inline constexpr uint32_t RESET_ENCODER = 0xA082u;
inline constexpr uint32_t START_PROBE = 0xD1F4u;
inline constexpr uint32_t END_PROBE = 0xD208u;
inline constexpr uint32_t START_RIGID_TAP = 0xD21Cu;
inline constexpr uint32_t MOVE_MOTOR_VELOCITY = 0xD032u;
inline constexpr uint32_t STOP_MOTOR_MOTION = 0xD096u;
inline constexpr uint32_t THREADING_SYNC = 0xD0E6u;
inline constexpr uint32_t THC_CONTROL = 0xD226u;
inline constexpr uint32_t MOTOR_GRAPH_STREAM = 0xD0BEu;
inline constexpr uint32_t RESTART_DEVICE_MACRO = 0x605Au;

// ---- Packets sent by the board (the u32 at offset 4) -------------------------------------

inline constexpr uint32_t DISCOVER_REPLY = DISCOVER | ACK_FLAG;  // 0x40008001
// The acceptance flag is part of these two codes, not an answer to a request.
inline constexpr uint32_t STATUS_REPORT = 0x4000D05Fu;
inline constexpr uint32_t MOTOR_GRAPH_SAMPLES = 0x4000D0BEu;
inline constexpr uint32_t BOARD_MESSAGE = 0xA042u;
inline constexpr uint32_t FORCE_SYNC = 0xD05Au;
// Recognised by the plug-in and deliberately ignored.
inline constexpr uint32_t IGNORED_BOARD_CODE = 0xD050u;
inline constexpr uint32_t PROBE_TRIGGERED = 0xD1FEu;

// ---- Session and hardware ----------------------------------------------------------------

// Offset 16 of START_SESSION: the same fixed word in every session, checked by the board.
inline constexpr uint32_t SessionStartCode = 0x5E55C0DEu;
// The only board the plug-in drives (high half of the discovery reply word at offset 12).
inline constexpr uint16_t SupportedBoardId = 0x7762;
// Firmware from this version on must not run with the FPGA version below.
inline constexpr uint16_t FirmwareNeedingNewFpga = 0x0800;
inline constexpr uint16_t IncompatibleFpgaVersion = 0x4710;

// ---- Refusal status codes the plug-in interprets -----------------------------------------

// ARM_DRIVES
inline constexpr uint32_t ArmStatusSessionMismatch = 351;  // foreign session id
inline constexpr uint32_t ArmStatusOutputInUse = 504;      // two motors drive the same output
// MOVE_MOTOR_VELOCITY from the test motion
inline constexpr uint32_t MoveStatusOppositeDirection = 303;
inline constexpr uint32_t MoveStatusInvalidMotorConfig = 304;
inline constexpr uint32_t MoveStatusMotorNotEnabled = 305;
// START_RIGID_TAP
inline constexpr uint32_t RigidTapStatusInvalidMotor = 1;
inline constexpr uint32_t RigidTapStatusSwitchControlFailed = 2;
inline constexpr uint32_t RigidTapStatusInvalidSpindleType = 3;
inline constexpr uint32_t RigidTapStatusIndexPulseActive = 97;
inline constexpr uint32_t RigidTapStatusAlreadyRunning = 98;
// THC_CONTROL (enable form)
inline constexpr uint32_t ThcStatusInvalidParameter = 1;
inline constexpr uint32_t ThcStatusSwitchControlFailed = 2;
inline constexpr uint32_t ThcStatusInputsActive = 3;

// ---- Bits of the status report -----------------------------------------------------------

// Status word (offset 324).
inline constexpr uint32_t StatusConnectionTimeout = 1u << 1;  // the board's own time-out
inline constexpr uint32_t StatusEmergencyStop = 1u << 6;
inline constexpr uint32_t StatusBufferOverflow = 1u << 7;
inline constexpr int StatusFollowingErrorShift = 8;  // bits 8..15: motor 0..7
inline constexpr int StatusMovingShift = 16;         // bits 16..23: motor 0..7 moving
// Fault word (offset 328).
inline constexpr int FaultLowLimitShift = 0;   // bits 0..7
inline constexpr int FaultHighLimitShift = 8;  // bits 8..15
inline constexpr uint32_t FaultOutOfSequence = 1u << 16;
inline constexpr uint32_t FaultDacWatchdog = 1u << 17;
inline constexpr uint32_t FaultRigidTap = 1u << 19;
inline constexpr int FaultBoardControlShift = 24;  // bits 24..31: motor under board control
// Homing word (offset 336).
inline constexpr int HomingRunningShift = 0;  // bits 0..7
inline constexpr int HomingFoundShift = 8;    // bits 8..15

// ---- Bits of the output packet's control word (OUTPUT_UPDATE offset 72) ------------------

// Positions were changed outside the motion stream (slave sync, rigid tap, torch height).
inline constexpr uint32_t ControlPositionsChanged = 0x08u;
// Abort the board-run sequences.
inline constexpr uint32_t ControlAbort = 0x10u;

// ---- Names -------------------------------------------------------------------------------

// The catalogue name of a code, for traces and decoders; null for a code that is not in it.
// Board-sent codes with the acceptance flag are named; other flagged words are not.
constexpr const char* CommandName(uint32_t code) {
    switch (code) {
        case DISCOVER:
            return "DISCOVER";
        case START_SESSION:
            return "START_SESSION";
        case ARM_DRIVES:
            return "ARM_DRIVES";
        case ABORT_SEQUENCES:
            return "ABORT_SEQUENCES";
        case DOWNLOAD_SYSTEM_CONFIG:
            return "DOWNLOAD_SYSTEM_CONFIG";
        case DOWNLOAD_SPINDLE_CONFIG:
            return "DOWNLOAD_SPINDLE_CONFIG";
        case DOWNLOAD_PID_CONFIG:
            return "DOWNLOAD_PID_CONFIG";
        case DOWNLOAD_AXIS_CONFIG:
            return "DOWNLOAD_AXIS_CONFIG";
        case SYNC_SLAVE_POSITION:
            return "SYNC_SLAVE_POSITION";
        case OUTPUT_UPDATE:
            return "OUTPUT_UPDATE";
        case MOTION_DATA:
            return "MOTION_DATA";
        case SET_SYNC_OUTPUTS:
            return "SET_SYNC_OUTPUTS";
        case START_HOMING:
            return "START_HOMING";
        case RESET_ENCODER:
            return "RESET_ENCODER";
        case START_PROBE:
            return "START_PROBE";
        case END_PROBE:
            return "END_PROBE";
        case START_RIGID_TAP:
            return "START_RIGID_TAP";
        case MOVE_MOTOR_VELOCITY:
            return "MOVE_MOTOR_VELOCITY";
        case STOP_MOTOR_MOTION:
            return "STOP_MOTOR_MOTION";
        case THREADING_SYNC:
            return "THREADING_SYNC";
        case THC_CONTROL:
            return "THC_CONTROL";
        case MOTOR_GRAPH_STREAM:
            return "MOTOR_GRAPH_STREAM";
        case RESTART_DEVICE_MACRO:
            return "RESTART_DEVICE_MACRO";
        case DISCOVER_REPLY:
            return "DISCOVER_REPLY";
        case STATUS_REPORT:
            return "STATUS_REPORT";
        case MOTOR_GRAPH_SAMPLES:
            return "MOTOR_GRAPH_SAMPLES";
        case BOARD_MESSAGE:
            return "BOARD_MESSAGE";
        case FORCE_SYNC:
            return "FORCE_SYNC";
        case IGNORED_BOARD_CODE:
            return "IGNORED_BOARD_CODE";
        case PROBE_TRIGGERED:
            return "PROBE_TRIGGERED";
        default:
            break;
    }
    if (code >= RESET_MOTOR_POSITION && code <= RESET_MOTOR_POSITION_LAST) {
        return "RESET_MOTOR_POSITION";
    }
    return nullptr;
}

// True for the requests whose answer the plug-in awaits with Transact (acceptance or refusal
// with a status word). ARM_DRIVES is awaited when arming; the board answers a disarm as well.
constexpr bool IsAwaitedRequest(uint32_t code) {
    switch (code) {
        case ARM_DRIVES:
        case DOWNLOAD_SYSTEM_CONFIG:
        case DOWNLOAD_SPINDLE_CONFIG:
        case DOWNLOAD_PID_CONFIG:
        case DOWNLOAD_AXIS_CONFIG:
        case START_HOMING:
        case START_PROBE:
        case START_RIGID_TAP:
        case MOVE_MOTOR_VELOCITY:
        case THC_CONTROL:
            return true;
        default:
            return false;
    }
}

}  // namespace ostrel
