// Host message dispatch (see HostMessages.h).
//
// Runs on whichever host thread called koPluginMsg or koPluginAsyncMsg, in parallel with the
// instance's timer thread and the GUI thread, without a lock. Start and stop create windows and
// the console and replace the timer, so they are queued to the GUI thread and this thread
// returns at once. Every other handler works on atomics, thread-safe link sends and the host.
//
// Every message is counted in with the instance (EnterMessage), so Kill waits for a message
// already running (an arm holds the command link for up to a second) before it releases the
// links and the configuration, and refuses messages that arrive afterwards.
#include "runtime/HostMessages.h"

#include "config/DownloadConfiguration.h"
#include "config/RegisterReactions.h"
#include "cycles/HomingInstance.h"
#include "cycles/Probe.h"
#include "cycles/SpindleInstance.h"
#include "cycles/TorchHeightInstance.h"
#include "link/ArmDrives.h"
#include "link/SessionControl.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/DigitalIo.h"
#include "runtime/GuiHooks.h"

namespace {

// Host message 1008. The enable state is compared as a number with what the plug-in last acted
// on (a 2 differs from an armed 1), and exchanged in one step so that two deliveries of the
// same change (the operator's and the echo of the plug-in's own disable) act once.
void OnEnableChanged(ControllerInstance& instance, int param1) {
    const bool enable = param1 != 0;
    const bool previous = instance.armed.exchange(enable);
    if (param1 == (previous ? 1 : 0)) return;
    if (ArmDrives(enable, instance, 0, true) && enable) RestoreSpindleAfterArm(instance);
}

}  // namespace

int DispatchHostMessage(ControllerInstance& ci, int message, int param1, int param2) {
    ControllerInstance::WorkScope scope(ci);
    if (!scope.Entered()) return 0;
    switch (message) {
        case MSG_ABORT_MOTION:
            AbortSequences(ci);
            break;
        case MSG_CONFIG_CHANGED:
            // Pending first: a download that fails leaves it set, so the next arm retries.
            if (ci.config == nullptr) break;
            ci.configPending.store(true);
            DownloadConfiguration(*ci.config);
            break;
        case MSG_DISABLE:
            HostCore::koCntlEnable(ci.hostInstance, 0);
            break;
        case MSG_ENABLE_CHANGED:
            OnEnableChanged(ci, param1);
            break;
        case MSG_HOME_AXIS:
            HomeAxisRequest(ci, param1);
            break;
        case MSG_HOME_AXIS_DONE:
            DebugPrint("MSG_HOME_AXIS_DONE param1=%d, param2=%d\n", param1, param2);
            break;
        case MSG_OUTPUT_CHANGED:
            SetOutputBit(ci, static_cast<KoHandle>(param1), ci.hostOutputWord, param2 != 0);
            break;
        case MSG_PROBE_SELECT:
            // Process-wide: the next probing move of any instance uses it.
            probeNumber.store(param1);
            break;
        case MSG_SIGNAL_CHANGED:
            OnSignalChanged(ci, param1, param2 != 0);
            break;
        case MSG_START:
        case MSG_STOP:
            Gui::PostHostMessage(ci.hostInstance, message, param1, param2);
            break;
        case MSG_THREADING_OFF:
            ThreadingDisable(ci);
            break;
        case MSG_REGISTER_CHANGED:
            OnRegisterChanged(static_cast<KoHandle>(param1), ci);
            break;
        case MSG_SPINDLE_SPEED:
            SetSpindleSpeed(ci, param2);
            break;
        default:
            break;
    }
    return 0;
}

void OnSignalChanged(ControllerInstance& ci, int signal, bool state) {
    if (ci.thcModeEnabled.load()) {
        // In torch height mode the spindle signals belong to the torch.
        if (signal == SIG_SPINDLE_FWD || signal == SIG_SPINDLE_REV) return;
        if (!ci.armed.load() || ci.lastReport.Load().armed == 0) return;
        if (signal == SIG_SPINDLE_ON && state != ci.spindleOn.load()) {
            SwitchTorchHeightControl(ci, state);
            ci.spindleOn.store(state);
            return;
        }
    }
    switch (signal) {
        case SIG_MPG_INHIBIT:
            ci.mpgInhibit.store(state);
            break;
        case SIG_SPINDLE_ON:
            if (ci.spindleOn.exchange(state) != state) SpindleUpdate(ci);
            break;
        case SIG_SPINDLE_FWD:
        case SIG_SPINDLE_REV:
            if (!state) break;  // a direction switching off changes nothing
            {
                const int direction = signal == SIG_SPINDLE_FWD ? 1 : -1;
                if (ci.spindleDirection.exchange(direction) != direction) SpindleUpdate(ci);
            }
            break;
        default:
            break;
    }
}
