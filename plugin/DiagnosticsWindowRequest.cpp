// The diagnostics window's creator, and the carrying of its periodic refresh from the
// instance's tick to the GUI thread.
//
// The tick asks for a refresh about every 100 ms on the timer thread, which must not touch a
// window. The request therefore only queues the refresh on the GUI thread, and at most one is
// queued per instance at a time (an atomic flag per slot): a GUI thread that is busy for a
// while finds one refresh waiting, not a pile of them, and the tick never waits for it.
#include <wx/window.h>

#include <atomic>

#include "plugin/GuiThread.h"
#include "plugin/PluginState.h"
#include "plugin/WindowRequests.h"
#include "plugin/WindowSlots.h"
#include "plugin/WindowWorkGate.h"
#include "runtime/ControllerInstance.h"
#include "ui/ControllerStatusFrame.h"

namespace {

std::atomic<bool> refreshQueued[PluginState::kSlots];

}  // namespace

wxWindow* CreateDiagnosticsWindow(ControllerInstance& instance) {
    // A refresh queued for an earlier window of this slot may have been dropped with the GUI
    // loop that was to run it (an unload and a new load): its flag must not hold back this
    // window's refreshes.
    const int n = instance.hostInstance;
    if (n >= 0 && n < PluginState::kSlots) refreshQueued[n].store(false);
    wxWindow* window = new ControllerStatusFrame(instance);
    WindowWorkGate::Register(window, instance);
    return window;
}

void QueueDiagnosticsRefresh(ControllerInstance& instance) {
    const int n = instance.hostInstance;
    if (n < 0 || n >= PluginState::kSlots) return;
    if (instance.diagnosticsWindow.load() == nullptr) return;
    if (refreshQueued[n].exchange(true)) return;
    const bool queued = GuiThread::RunOnGui([n] {
        refreshQueued[n].store(false);
        // The instance is looked up again: the table holds it for as long as the GUI loop runs.
        ControllerInstance* ci = PluginState::InstanceAt(n);
        if (ci == nullptr) return;
        // Counted in: a kill waits for the refresh rather than deleting the links under it.
        const ControllerInstance::WorkScope work(*ci);
        if (!work.Entered()) return;
        if (wxWindow* w = AsWxWindow(ci->diagnosticsWindow.load())) {
            static_cast<ControllerStatusFrame*>(w)->RefreshStatus();
        }
    });
    if (!queued) refreshQueued[n].store(false);
}
