// Session control around arming (see SessionControl.h).
//
// Everything here may run on a host thread while the tick runs on the timer thread, so it
// touches only atomics, thread-safe link sends and the host: the position re-sync countdown
// (motionHoldOff), the control-word requests, the packet-reset request. The clean-up steps of
// the machine cycles (homing marks, probe state, spindle and torch height control, motion
// streaming state) join ResetAfterDisarm where the comments mark them, once those cycles exist.
#include "link/SessionControl.h"

#include <cstddef>
#include <cstring>

#include "StrFormat/FormatString.h"
#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "config/SharedField.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/Clock.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/ErrorReporting.h"
#include "runtime/PluginIdentity.h"
#include "runtime/TickModules.h"
#include "runtime/UpdateCycle.h"

namespace {

// Re-sync delays: after an abort the board may still be braking; after a disarm the drives
// need a moment to let go.
constexpr uint32_t kAbortResyncMs = 500;
constexpr uint32_t kDisarmResyncMs = 100;
// The board's sequences get this long to wind down before the plug-in lets go of its own.
constexpr uint32_t kAbortPauseMs = 100;
// The control input source of a motor that takes no part in the host's motion.
constexpr uint16_t kDetachedControlSource = 3;

constexpr size_t kClearedFrom = offsetof(ostrel::OutputUpdatePacket, floatValues);  // 12
static_assert(kClearedFrom == 12);
static_assert(ostrel::OutputUpdateMinBytes == 156);

// The OUTPUT_UPDATE a disarm sends: only the digital outputs survive.
void SendClearedOutputPacket(ControllerInstance& instance, uint32_t board) {
    if (instance.StreamLink == nullptr) return;
    ostrel::OutputUpdatePacket packet{};
    packet.header = {ostrel::PacketMagic, ostrel::OUTPUT_UPDATE};
    packet.outputs = instance.lastOutputWord.load();
    SendOutputUpdate(*instance.StreamLink, board, &packet, static_cast<int>(sizeof packet));
}

// True when motor m takes its position from anything but the detached source (3), judged from
// the values the packet is given: the planner source while the board owns the motor, else the
// configured source.
bool FollowsHost(const ControllerInstance& instance, const ostrel::StatusReport& report, int m) {
    if (BoardOwnsMotor(report, m) || instance.config == nullptr) return true;
    return static_cast<uint16_t>(ostrel::LoadShared(
               instance.config->motors[m].controlInputSource)) != kDetachedControlSource;
}

}  // namespace

bool Disarm(ControllerInstance& instance) {
    const KoHandle overrideRegister =
        instance.namedRegisters[static_cast<int>(NamedRegister::AxisDisableBits)];
    HostCore::koRegSetValueLong(overrideRegister, 0);

    uint32_t board = 0;
    instance.disarmSent.store(true);
    if (ConnectedBoardIp(instance, &board)) SendDisarmDrives(*instance.CommandLink, board);

    // The countdown keeps the tick from judging a report that predates the disarm.
    StartArmCheck(instance, kArmConfirmMs, false);
    ResetAfterDisarm(instance);
    return true;
}

void ReportNotConnected(ControllerInstance& instance) {
    const CString text = Formatted("ERROR: No {0} connection present.", kDeviceName);
    ReportError(instance, text.c_str());
}

bool ConnectedBoardIp(const ControllerInstance& instance, uint32_t* out) {
    *out = 0;
    if (!instance.connected.load() || instance.CommandLink == nullptr) return false;
    *out = instance.boardIp.load();
    return *out != 0;
}

void AbortSequences(ControllerInstance& instance) {
    uint32_t board = 0;
    if (ConnectedBoardIp(instance, &board)) {
        instance.motionHoldOff.store(static_cast<int32_t>(instance.TicksFor(kAbortResyncMs)));
        SendAbortSequences(*instance.CommandLink, board);
        SendThreadingSync(*instance.CommandLink, board, false, 0.0f);
    }
    // A thread or tap that waits for the board to empty never starts: without this, the
    // saved move would go out once the board is empty (after a disarm: at the next enable),
    // with no program running.
    instance.motionStreamer.RequestCancelCycles();
    instance.Pause(kAbortPauseMs);
    // The running machine-cycle sequence (probing, rigid tapping, torch height set-up).
    instance.activeSequence.Destroy();
    instance.controlWordRequests.fetch_or(ostrel::ControlAbort);
}

void ResetAfterDisarm(ControllerInstance& instance) {
    AbortSequences(instance);

    uint32_t board = 0;
    const bool connected = ConnectedBoardIp(instance, &board);
    if (connected) {
        SendClearedOutputPacket(instance, board);
        // The cleared packet carries no control bits, the abort bit included: the board has
        // had ABORT_SEQUENCES itself.
        instance.controlWordRequests.store(0);
        instance.disarmPacketReset.store(true);
    }

    // A cleared packet (connected) leaves no motor on the detached source, so the host's
    // positions are re-synchronised; otherwise only when some motor follows the host.
    const ostrel::StatusReport report = instance.lastReport.Load();
    bool resync = connected;
    for (int m = 0; m < ControllerInstance::kMotors && !resync; ++m) {
        resync = FollowsHost(instance, report, m);
    }
    if (resync)
        instance.motionHoldOff.store(static_cast<int32_t>(instance.TicksFor(kDisarmResyncMs)));

    // Then every module of the tick undoes its part, in the tick's order: homing's marks, the
    // motion stream's numbers, the spindle (motor mapped back, 0 V), torch height control's
    // flag, a pending probe.
    RunDisarmSteps(instance);
}

bool SendThreadingOff(ControllerInstance& instance) {
    uint32_t board = 0;
    if (!ConnectedBoardIp(instance, &board)) return false;
    SendThreadingSync(*instance.CommandLink, board, false, 0.0f);
    return true;
}

void ArmCheckTick(ControllerInstance& instance) {
    if (instance.disarmPacketReset.exchange(false)) {
        uint8_t* packet = instance.outputPacket;
        std::memset(packet + kClearedFrom, 0, ostrel::OutputUpdateMinBytes - kClearedFrom);
        SetConfiguredControlInputs(instance);
    }

    // Counted down without ever passing 0, though other threads may set or clear it meanwhile.
    uint32_t ticks = instance.armCheckTicks.load();
    while (ticks > 0 && !instance.armCheckTicks.compare_exchange_weak(ticks, ticks - 1)) {
    }
    if (ticks != 1) return;
    // Only the end of an accepted arm's countdown judges; the judgement is taken once.
    if (!instance.armCheckJudgesArm.exchange(false)) return;
    if (instance.armed.load() && instance.lastReport.Load().armed == 0) {
        ReportError(instance, "System Arm Error");
    }
}

void StartArmCheck(ControllerInstance& instance, uint32_t milliseconds, bool confirmsArm) {
    const uint32_t ticks = instance.TicksFor(milliseconds);
    if (confirmsArm) {
        // Countdown first: a tick that ends an older countdown meanwhile judges nothing.
        instance.armCheckTicks.store(ticks);
        instance.armCheckJudgesArm.store(true);
    } else {
        // Judgement off first: the end of an older countdown is no longer an arm's.
        instance.armCheckJudgesArm.store(false);
        instance.armCheckTicks.store(ticks);
    }
}
