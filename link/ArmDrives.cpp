// Arming and disarming the board's drives (see ArmDrives.h).
//
// The host's enable state and the board's armed state are two different things: `armed` is
// what the host last asked for (set by the enable message before this runs), the board's own
// state arrives in every status report. An accepted arm therefore starts a countdown
// (armCheckTicks, about 100 ms) within which the board must report itself armed; the tick's
// arm check raises "System Arm Error" when it does not.
//
// The host's axis and motor information is read afresh here rather than taken from the tick's
// per-tick copies: those belong to the timer thread, and an arm runs on a host thread.
#include "link/ArmDrives.h"

#include "StrFormat/FormatString.h"
#include "config/ConfigurationCheckInstance.h"
#include "config/ConfigurationRecord.h"
#include "config/DownloadConfiguration.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "link/SessionControl.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/PluginIdentity.h"
#include "runtime/UpdateCycle.h"

namespace {

// The board must report itself armed within this time after an accepted arm.
constexpr uint32_t kArmCheckMs = kArmConfirmMs;
// The host's threading rate after every accepted arm.
constexpr double kThreadingRate = 1.2;
// Only axes 0..7 exist; higher bits of a disable mask mean nothing.
constexpr int kAxisMaskBits = 0xFF;

// What an accepted arm does on the host's side.
void AfterAcceptedArm(ControllerInstance& instance, int axisDisableMask, bool syncPositions) {
    const int host = instance.hostInstance;
    instance.disarmSent.store(false);
    StartArmCheck(instance, kArmCheckMs, true);

    // The host's positions become the board's, for every motor.
    const ostrel::StatusReport report = instance.lastReport.Load();
    for (int m = 0; m < ControllerInstance::kMotors; ++m) {
        HostCore::koMotionSetPos(host, m, static_cast<double>(report.position[m]));
    }
    if (syncPositions) {
        HostCore::koMotionClearPlanner(host);
        instance.SyncPositions();
        SyncSlavePositions(instance);
        // The host has just been synchronised: the re-sync the slave sync scheduled is moot.
        instance.motionHoldOff.store(0);
    }

    HostCore::koCntlSetLastError(host, "");
    ErrorLatch.store(false);
    HostCore::koMotionSetThreadingRate(host, kThreadingRate);

    if (axisDisableMask > 0) {
        // The register reaction stores the new override itself once the arm is through.
        DebugPrint("New Axis Disable Override set: %d\n",
                   static_cast<int>(instance.outputEnableMask.load()));
    } else {
        instance.axisDisableOverride.store(0);
    }
}

// True while the host's machine control is enabled. A state that cannot be read counts as
// disabled: the drives are never left armed on a guess.
bool HostEnabled(const ControllerInstance& instance) {
    int state = 0;
    if (HostCore::koCntlGetState(instance.hostInstance, &state) != KO_OK) return false;
    return (state & KO_CNTL_STATE_ENABLED) != 0;
}

}  // namespace

uint16_t ComputeOutputEnableMask(const KoAxisInfo axes[KO_MAX_AXES],
                                 const KoMotorInfo motors[KO_MAX_MOTORS], int axisDisableMask) {
    uint16_t mask = 0;
    for (int m = 0; m < KO_MAX_MOTORS; ++m) {
        if (motors[m].enabled != 0) mask = static_cast<uint16_t>(mask | (1u << m));
    }
    const int disabled = axisDisableMask & kAxisMaskBits;
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        if (axes[a].enabled == 0 || ((disabled >> a) & 1) == 0) continue;
        for (int slot = 0; slot < KO_AXIS_MOTOR_SLOTS; ++slot) {
            const int32_t id = axes[a].motorIds[slot];
            // Empty slots hold -1; anything outside 0..7 names no motor of this board.
            if (id < 0 || id >= KO_MAX_MOTORS) continue;
            mask = static_cast<uint16_t>(mask & ~(1u << id));
        }
    }
    return mask;
}

CString ArmFailureText(int exchangeResult, uint32_t status) {
    if (exchangeResult != DeviceLink::kRefused) {
        return Formatted("ERROR: Unable to ARM. No Response from device");
    }
    switch (status) {
        case ostrel::ArmStatusOutputInUse:
            return Formatted(
                "ERROR: Output Index in use by more than one axis. Check Axis Configuration");
        case ostrel::ArmStatusSessionMismatch:
            return Formatted("ERROR: Session ID Mismatch.  Please retry");
        default:
            return Formatted("ERROR: Unable to ARM drive (code={0}). Please retry", status);
    }
}

bool ArmDrives(bool arm, ControllerInstance& instance, int axisDisableMask, bool syncPositions) {
    if (!instance.connected.load()) {
        // The host's disable after the plug-in itself has reported an error (a lost connection
        // disables the host, which then tells the plug-in so) has nothing to disarm: the
        // operator keeps the reason already shown rather than "no connection".
        if (!arm && ErrorLatch.load()) {
            DebugPrint("Disarm without a %s connection: nothing sent\n", kDeviceName);
            return false;
        }
        ReportNotConnected(instance);
        return false;
    }
    if (instance.CommandLink == nullptr) return false;
    if (!arm) return Disarm(instance);

    // A board that lost its configuration (new connection, host's configuration message) is
    // configured before it is armed.
    if (instance.configPending.load()) {
        if (instance.config == nullptr || !DownloadConfiguration(*instance.config)) {
            const CString text = Formatted(
                "Error downloading Config Data to {0}. Enable Korvo to Retry", kDeviceName);
            ReportError(instance, text.c_str());
            instance.configPending.store(true);
            return false;
        }
        // A download disarms first whenever `armed` is set, and the host's enable goes with it:
        // the enable that asked for this arm is withdrawn, and the operator enables again.
        if (!HostEnabled(instance)) {
            instance.armed.store(false);
            const CString text = Formatted(
                "Config Data downloaded to {0}. Enable Korvo to arm the drives", kDeviceName);
            ReportError(instance, text.c_str());
            return false;
        }
    }

    // A configuration with a hazard (two motors on one output, a slave without its master, ...)
    // is not armed; the operator sees the first error, the trace all of them.
    if (!configcheck::CheckBeforeArm(instance)) {
        instance.armed.store(false);
        return false;
    }

    KoAxisInfo axes[KO_MAX_AXES] = {};
    KoMotorInfo motors[KO_MAX_MOTORS] = {};
    for (int n = 0; n < KO_MAX_AXES; ++n) {
        if (HostCore::koAxisGetInfoStruct(instance.hostInstance, n, &axes[n]) != KO_OK) {
            axes[n] = KoAxisInfo{};
        }
        if (HostCore::koMotorGetInfoStruct(instance.hostInstance, n, &motors[n]) != KO_OK) {
            motors[n] = KoMotorInfo{};
        }
    }
    const uint16_t mask = ComputeOutputEnableMask(axes, motors, axisDisableMask);
    instance.outputEnableMask.store(mask);

    // From here until the arm is through (its check started, the planner cleared and the
    // positions synchronised) the tick streams nothing: the board may report itself armed
    // before its answer has arrived.
    struct StreamHold {
        std::atomic<bool>& flag;
        explicit StreamHold(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~StreamHold() { flag.store(false); }
    } hold(instance.armInProgress);

    uint32_t board = 0;
    ConnectedBoardIp(instance, &board);  // a board lost meanwhile shows as no answer
    // The exchange drops answers still waiting from unawaited requests (the board answers a
    // disarm with the arm's own answer word) before it sends the arm.
    const CommandResult answer =
        SendArmDrives(*instance.CommandLink, board, instance.sessionId.load(), mask);
    const int result = answer.Code();
    const uint32_t status = answer.status;
    if (result == DeviceLink::kAccepted) {
        // The host may have been disabled while the arm waited (the operator, a fault, a
        // download on another thread): its drives are then not left armed, and the reason the
        // host shows is kept. Judged again at the very end, after the host was synchronised.
        if (HostEnabled(instance)) {
            AfterAcceptedArm(instance, axisDisableMask, syncPositions);
            if (HostEnabled(instance)) return true;
        }
        DebugPrint("Host disabled while arming %s: disarming\n", kDeviceName);
        instance.armed.store(false);
        Disarm(instance);
        return false;
    }

    // The board no longer knows this session: the connection is over, and the next one draws
    // a new session id. Disconnect reports first, so the operator is left with the reason.
    if (result == DeviceLink::kRefused && status == ostrel::ArmStatusSessionMismatch) {
        instance.Disconnect();
    }
    // What went over the command link around the failed arm, for whoever reads the trace.
    instance.CommandLink->ring.Dump("CommandLink");
    const CString text = ArmFailureText(result, status);
    ReportError(instance, text.c_str());
    instance.armed.store(false);
    return false;
}
