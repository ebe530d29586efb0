// The GUI side's answers to the runtime's hooks (see RuntimeHooks.h and runtime/GuiHooks.h).
//
// Window work runs on the GUI thread only: hooks called from another thread carry it there,
// and the start-up windows are made only when Start runs on the GUI thread with a display.
// Every hook copes with a GUI loop that has ended (the work is then dropped).
#include "plugin/RuntimeHooks.h"

#include <wx/window.h>

#include <utility>

#include "plugin/ConfigWindowRefresh.h"
#include "plugin/GuiThread.h"
#include "plugin/HostWindow.h"
#include "plugin/PluginApp.h"
#include "plugin/PluginEvents.h"
#include "plugin/PluginRequests.h"
#include "plugin/PluginState.h"
#include "plugin/WindowRequests.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/GuiHooks.h"

namespace {

bool WindowsHere() { return GuiThread::IsGuiThread() && !GuiIsHeadless(); }

bool RunOnGui(std::function<void()> work) { return GuiThread::RunOnGui(std::move(work)); }

void OpenHostWindow(ControllerInstance& instance) {
    if (!WindowsHere()) return;
    EnsureHostWindow(instance.hostInstance);
    if (PluginState::HostWindow) {
        DebugPrint("%s\n",
                   static_cast<const char*>(PluginState::HostWindow->GetLabel().utf8_str()));
    }
}

void OpenStartupWindows(ControllerInstance& instance) {
    if (!WindowsHere()) return;
    if (!instance.diagnosticsWindow.load()) CreateDiagnosticsWindow(instance);
}

void RefreshWindows(ControllerInstance& instance) {
    RefreshConfigWindow(instance);
    // The diagnostics window's refresh, carried to the GUI thread.
    QueueDiagnosticsRefresh(instance);
}

void CloseWindow(InstanceWindow* window) {
    wxWindow* w = AsWxWindow(window);
    GuiThread::RunOnGui([w] { w->Close(false); });
}

void DestroyWindow(InstanceWindow* window) {
    wxWindow* w = AsWxWindow(window);
    GuiThread::RunOnGui([w] { w->Destroy(); });
}

// The same request as the plug-in's own configuration entry.
void RequestConfigWindow(int instance) { PostWindowRequest(EVT_OPEN_CONFIG, instance); }

constexpr GuiHooks kHooks = {
    .runOnGui = RunOnGui,
    .postHostMessage = PostHostMessage,
    .requestRigidTapWindow = RequestRigidTapWindow,
    .openHostWindow = OpenHostWindow,
    .openStartupWindows = OpenStartupWindows,
    .refreshWindows = RefreshWindows,
    .closeWindow = CloseWindow,
    .destroyWindow = DestroyWindow,
    .requestConfigWindow = RequestConfigWindow,
    .showRigidTapRegister = ShowRigidTapRegisterOnGui,
};

}  // namespace

namespace RuntimeHooks {

void Install() { Gui::Install(&kHooks); }

void Remove() { Gui::Install(nullptr); }

}  // namespace RuntimeHooks
