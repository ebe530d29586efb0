// The configuration download sequence (see DownloadConfiguration.h).
//
// Wire bytes of the four records (all little-endian, requests to the board's command port):
//   DOWNLOAD_SYSTEM_CONFIG  0xA098, 188 bytes: +8 16 encoder polarities (i32), +72 sensor
//       debounce (u16), +74 input behind signal 164 (u16), +76 8 step pulse widths x 100 (u16),
//       +92 16 encoder debounces (u16), +124 analog spindle scale (f32), +172 (spindle axis << 8)
//       | spindle type, +176/+178 inputs behind signals 1142/1143, +186 DAC watchdog limit.
//   DOWNLOAD_SPINDLE_CONFIG 0xD0DC, 32 bytes: +8 RPM sync source, +12 RPM sync index, +16
//       threading counts per revolution, +20 threading RPM sampling (i32 each).
//   DOWNLOAD_PID_CONFIG     0xD02A, 92 bytes: +8 channel (u16), +12 the 76-byte PID record.
//   DOWNLOAD_AXIS_CONFIG    0xD027, 92 bytes: +8 motor (u16), +12 the 80-byte motor record.
// Every request starts from an all-zero body, so each byte not listed goes out as 0.
#include "config/DownloadConfiguration.h"

#include "StrFormat/FormatString.h"
#include "config/ConfigurationRecord.h"
#include "config/PrepareConfiguration.h"
#include "config/PrepareConfigurationSignals.h"
#include "config/SharedField.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "link/SessionControl.h"
#include "platform/Clock.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/PluginIdentity.h"
#include "runtime/UpdateCycle.h"

namespace {

// Polls, 1 ms apart, for the answer to a motor record: about one second.
constexpr int kMotorRecordTries = 1000;
// Pause between the disarm and the first record.
constexpr uint32_t kSettleMs = 25;
// Every step generator pulse width sent, in the record's unit; on the wire x 100.
constexpr double kStepGenPulseWidth = 300.0;
constexpr double kPulseWidthWireScale = 100.0;

// Where the requests go: the command link and the connected board's address, taken once per
// download so that every record of one download goes to the same board.
struct BoardChannel {
    DeviceLink* link = nullptr;
    uint32_t address = 0;

    // The link must have a socket: without one nothing can be sent or answered.
    static bool Open(ControllerInstance& instance, BoardChannel* out) {
        DeviceLink* link = instance.CommandLink;
        if (link == nullptr || !link->HasSocket()) return false;
        // The atomic board address: boardAddress itself is cleared by a disconnect on any
        // thread.
        uint32_t address = 0;
        if (!ConnectedBoardIp(instance, &address)) return false;
        out->link = link;
        out->address = address;
        return true;
    }
};

ostrel::PacketHeader Header(uint32_t command) { return {ostrel::PacketMagic, command}; }

// A pulse width as the board's 16-bit field: x 100, truncated toward zero. Kept inside the
// field first, so that no value (a negative or huge one from a window) is undefined to convert.
uint16_t PulseWidthWord(double width) {
    const double scaled = width * kPulseWidthWireScale;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 65535.0) return 65535;
    return static_cast<uint16_t>(scaled);
}

// The host axis motor m is mapped onto (-1 for none) and that axis's first motor id. Read
// from the host now: the tick's copies belong to the timer thread.
void HostAxisOfMotor(int hostInstance, int motor, int* axis, int* firstMotor) {
    *axis = -1;
    *firstMotor = -1;
    KoMotorInfo motorInfo{};
    if (HostCore::koMotorGetInfoStruct(hostInstance, motor, &motorInfo) != KO_OK) return;
    if (motorInfo.axis < 0 || motorInfo.axis >= KO_MAX_AXES) return;
    KoAxisInfo axisInfo{};
    if (HostCore::koAxisGetInfoStruct(hostInstance, motorInfo.axis, &axisInfo) != KO_OK) return;
    *axis = motorInfo.axis;
    *firstMotor = axisInfo.motorIds[0];
}

// The operator's message for a refused or unanswered record, then the host's machine control
// off (ReportError's first step; the PID failure asks for it once more).
void ReportRecordFailure(ControllerInstance& instance, const char* format, uint32_t status) {
    const CString text = Formatted(format, status);
    ReportError(instance, text.c_str());
}

}  // namespace

// ---- Request bodies ------------------------------------------------------------------------

ostrel::SystemConfigPacket BuildSystemConfigPacket(const ConfigurationRecord& record,
                                                   uint16_t inputSignal164,
                                                   uint16_t inputSignal1142,
                                                   uint16_t inputSignal1143) {
    ostrel::SystemConfigPacket packet{};
    packet.header = Header(ostrel::DOWNLOAD_SYSTEM_CONFIG);
    for (int e = 0; e < ConfigurationRecord::kEncoders; ++e) {
        packet.encoderPolarity[e] = ostrel::LoadShared(record.encoderPolarity[e]);
        // The board's debounce field is 16 bits wide: a larger profile value is cut to it.
        packet.encoderDebounce[e] =
            static_cast<uint16_t>(ostrel::LoadShared(record.encoderDebounce[e]));
    }
    packet.sensorDebounce = static_cast<uint16_t>(ostrel::LoadShared(record.sensorDebounce));
    packet.inputSignal164 = inputSignal164;
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        packet.stepGenPulseWidth[m] =
            PulseWidthWord(ostrel::LoadShared(record.stepGenPulseWidth[m]));
    }
    packet.analogSpindleScale = static_cast<float>(ostrel::LoadShared(record.analogSpindleScale));
    packet.spindleWord = ostrel::MakeSpindleWord(ostrel::LoadShared(record.spindleAxis),
                                                 ostrel::LoadShared(record.spindleType));
    packet.inputSignal1142 = inputSignal1142;
    packet.inputSignal1143 = inputSignal1143;
    packet.dacWatchdogTimeLimit = ostrel::LoadShared(record.dacWatchdogTimeLimit);
    return packet;
}

ostrel::SpindleConfigPacket BuildSpindleConfigPacket(const ConfigurationRecord& record) {
    ostrel::SpindleConfigPacket packet{};
    packet.header = Header(ostrel::DOWNLOAD_SPINDLE_CONFIG);
    packet.rpmSyncSource = ostrel::LoadShared(record.rpmSyncSource);
    packet.rpmSyncIndex = ostrel::LoadShared(record.rpmSyncIndex);
    packet.threadingCountPerRev = ostrel::LoadShared(record.threadingCountPerRev);
    packet.threadingRPMSampling = ostrel::LoadShared(record.threadingRPMSampling);
    return packet;
}

ostrel::PidConfigPacket BuildPidConfigPacket(const ConfigurationRecord& record, int channel) {
    ostrel::PidConfigPacket packet{};
    packet.header = Header(ostrel::DOWNLOAD_PID_CONFIG);
    if (channel < 0 || channel >= ConfigurationRecord::kPidChannels) return packet;
    packet.channel = static_cast<uint16_t>(channel);
    packet.record = ostrel::LoadShared(record.pidChannels[channel]);
    return packet;
}

ostrel::AxisConfigPacket BuildAxisConfigPacket(const ConfigurationRecord& record, int motor) {
    ostrel::AxisConfigPacket packet{};
    packet.header = Header(ostrel::DOWNLOAD_AXIS_CONFIG);
    if (!ConfigurationRecord::IsMotor(motor)) return packet;
    packet.motor = static_cast<uint16_t>(motor);
    packet.record = ostrel::LoadShared(record.motors[motor]);
    return packet;
}

int PidChannelForMotor(const ConfigurationRecord& record, int motor, int hostAxisOfMotor,
                       int axisFirstMotor) {
    if (!ConfigurationRecord::IsMotor(motor)) return -1;
    // A ControlInputIndex outside 0..7 names no PID channel: the motor's PID step is skipped.
    int channel = record.PidChannelOf(motor);
    if (channel < 0 || !ostrel::LoadShared(record.pidEnabled[channel])) return -1;
    if (channel == motor && hostAxisOfMotor >= 0) channel = axisFirstMotor;
    if (!ConfigurationRecord::IsMotor(channel)) channel = motor;
    return channel;
}

// ---- The sequence --------------------------------------------------------------------------

bool DownloadSystemConfiguration(ConfigurationRecord& record) {
    ControllerInstance& instance = record.owner;
    BoardChannel board;
    if (!BoardChannel::Open(instance, &board)) return false;

    // The profile's pulse widths never reach the board: every generator gets the same width,
    // and the next save writes it back.
    for (double& width : record.stepGenPulseWidth) ostrel::StoreShared(width, kStepGenPulseWidth);
    const ostrel::SystemConfigPacket system =
        BuildSystemConfigPacket(record, InputWordForSignal(instance, SIG_ESTOP),
                                InputWordForSignal(instance, SIG_SPINDLE_FWD),
                                InputWordForSignal(instance, SIG_SPINDLE_REV));
    const CommandResult systemAnswer = SendSystemConfig(*board.link, board.address, system);
    if (!systemAnswer.Accepted()) {
        ReportRecordFailure(instance,
                            "ERROR: System Config Download Failed(CODE = {0}). Try Rebooting "
                            "Device.",
                            systemAnswer.status);
        return false;
    }

    const CommandResult spindleAnswer = SendSpindleConfig(
        *board.link, board.address, ostrel::LoadShared(record.rpmSyncSource),
        ostrel::LoadShared(record.rpmSyncIndex), ostrel::LoadShared(record.threadingCountPerRev),
        ostrel::LoadShared(record.threadingRPMSampling));
    if (!spindleAnswer.Accepted()) {
        ReportRecordFailure(instance,
                            "ERROR: Spindle Config Download Failed (CODE = {0}). Download Aborted",
                            spindleAnswer.status);
        return false;
    }
    return true;
}

bool DownloadConfiguration(ConfigurationRecord& record) {
    ControllerInstance& instance = record.owner;
    PrepareConfiguration(record);
    // Every digital output goes off with the next tick.
    instance.hostOutputWord.store(0);
    instance.manualOutputWord.store(0);

    BoardChannel board;
    if (!BoardChannel::Open(instance, &board)) return false;

    // Records sent under armed drives would change a running machine: disarm first. The host is
    // disabled with it, so the operator enables the machine again after the download.
    if (instance.lastReport.Load().armed != 0 || instance.armed.load()) {
        DebugPrint("Downloading config. Disarming %s\n", kDeviceName);
        HostCore::koCntlEnable(instance.hostInstance, 0);
        // Disarmed whether or not a board answers; an unconnected board has nothing armed.
        if (instance.connected.load()) Disarm(instance);
    }
    instance.Pause(kSettleMs);

    if (!DownloadSystemConfiguration(record)) {
        ReportError(instance, "ERROR: Download System Config error");
        return false;
    }

    // About one second of wall-clock time for each motor record: polls 1 ms apart. (A count
    // of update ticks would be 3 polls at the slow period a connection runs at.)
    const int motorTries = kMotorRecordTries;
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        int hostAxis = -1;
        int axisFirstMotor = -1;
        HostAxisOfMotor(instance.hostInstance, m, &hostAxis, &axisFirstMotor);
        const int channel = PidChannelForMotor(record, m, hostAxis, axisFirstMotor);
        if (channel >= 0) {
            const CommandResult pid =
                SendPidConfig(*board.link, board.address, static_cast<uint16_t>(channel),
                              ostrel::LoadShared(record.pidChannels[channel]), kRecordTries);
            if (!pid.Accepted()) {
                ReportRecordFailure(instance,
                                    "Error Download PID Config. Download Aborted. Code {0:X}",
                                    pid.status);
                HostCore::koCntlEnable(instance.hostInstance, 0);
                return false;
            }
        } else if (record.PidChannelOf(m) < 0) {
            DebugPrint("Motor %d: ControlInputIndex %d names no PID channel; none sent\n", m,
                       static_cast<int>(ostrel::LoadShared(record.motors[m].controlInputIndex)));
        }

        const CommandResult axis =
            SendAxisConfig(*board.link, board.address, static_cast<uint16_t>(m),
                           ostrel::LoadShared(record.motors[m]), motorTries);
        if (!axis.Accepted()) {
            ReportRecordFailure(instance,
                                "ERROR: Download Axis Config error. Download Aborted. Code {0:X}",
                                axis.status);
            return false;
        }
    }

    DebugPrint("Configuration Downloaded Success\r\n");
    instance.configPending.store(false);
    SyncSlavePositions(instance);
    instance.lastOutputWord.store(0);
    // About a second in which the board's reports settle; no arm is judged at its end.
    StartArmCheck(instance, 1000, false);
    return true;
}
