// The configuration window's creator and its periodic refresh.
//
// The update cycle asks for a refresh about every 100 ms on the instance's timer thread; the
// window lives on the GUI thread, so the refresh is carried there. At most one refresh per
// instance waits at a time (a flag per host instance), so a GUI thread that is busy (a
// download behind Apply) does not pile refreshes up. The queued work finds the window through
// the instance's slot again on the GUI thread, so a window destroyed meanwhile is not touched.
#include <atomic>

#include "plugin/ConfigWindowRefresh.h"
#include "plugin/GuiThread.h"
#include "plugin/WindowRequests.h"
#include "plugin/WindowSlots.h"
#include "plugin/WindowWorkGate.h"
#include "runtime/ControllerInstance.h"
#include "ui/KvConfigFrame.h"

namespace {

constexpr int kHostInstances = 6;
std::atomic<bool> refreshWaiting[kHostInstances];

}  // namespace

wxWindow* CreateConfigWindow(ControllerInstance& instance, wxWindow* parent) {
    wxWindow* window = new KvConfigFrame(instance, parent);
    WindowWorkGate::Register(window, instance);
    return window;
}

void RefreshConfigWindow(ControllerInstance& instance) {
    if (instance.configWindow.load() == nullptr) return;
    const int slot = instance.hostInstance;
    if (slot < 0 || slot >= kHostInstances) return;
    if (refreshWaiting[slot].exchange(true)) return;
    ControllerInstance* ci = &instance;
    const bool queued = GuiThread::RunOnGui([ci, slot] {
        refreshWaiting[slot].store(false);
        // Counted in: a kill waits for the refresh rather than deleting the record under it.
        const ControllerInstance::WorkScope work(*ci);
        if (!work.Entered()) return;
        if (auto* frame = dynamic_cast<KvConfigFrame*>(AsWxWindow(ci->configWindow.load()))) {
            frame->Update();
        }
    });
    if (!queued) refreshWaiting[slot].store(false);
}
