// Host message dispatch (see HostMessages.h).
//
// Runs on whichever host thread called koPluginMsg or koPluginAsyncMsg, in parallel with the
// instance's timer thread and the GUI thread. Start and stop create windows and the console and
// replace the timer, so they are queued to the GUI thread and this thread returns at once.
#include "runtime/HostMessages.h"

#include "config/DownloadConfiguration.h"
#include "plugin/HostCore.h"
#include "plugin/PluginRequests.h"
#include "runtime/ControllerInstance.h"

int DispatchHostMessage(ControllerInstance& ci, int message, int param1, int param2) {
    switch (message) {
        case MSG_CONFIG_CHANGED:
            // Pending first: a download that fails leaves it set, so the next arm retries.
            if (ci.IsKilled() || ci.config == nullptr) break;
            ci.configPending.store(true);
            DownloadConfiguration(*ci.config);
            break;
        case MSG_DISABLE:
            HostCore::koCntlEnable(ci.hostInstance, 0);
            break;
        case MSG_START:
        case MSG_STOP:
            PostHostMessage(ci.hostInstance, message, param1, param2);
            break;
        default:
            break;
    }
    return 0;
}
