// Handlers of the plug-in's events on the GUI thread (see GuiHandlers.h).
#include "plugin/GuiHandlers.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <new>

#include "platform/Process.h"
#include "plugin/HostWindow.h"
#include "plugin/PluginApp.h"
#include "plugin/PluginEvents.h"
#include "plugin/PluginState.h"
#include "plugin/WindowRequests.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace GuiHandlers {

void BindAll(wxEvtHandler* app) {
    app->Bind(EVT_INSTANCE_INIT, &OnInstanceInit);
    app->Bind(EVT_INSTANCE_KILLED, &OnOSTRELKilled);
    app->Bind(EVT_HOST_MESSAGE, &OnHostMessage);
    app->Bind(EVT_OPEN_DIAGNOSTICS, &OnOpenDiagnostics);
    app->Bind(EVT_OPEN_CONFIG, &OnOpenConfig);
    app->Bind(EVT_OPEN_RIGID_TAP, &OnOpenRigidTap);
}

// Runs once per load: the flag is cleared when the GUI thread ends, so the next load's OnInit runs
// this again, while a second call within one load returns at once.
void InitialiseApplication(bool withGui) {
    if (PluginState::AppInitialised.load()) return;
    platform::RaiseProcessPriority();
    wxThread::SetConcurrency(static_cast<size_t>(platform::ProcessorCount()));
    // Image handlers are needed only for windows, so a console application without a display skips
    // them.
    if (withGui) wxInitAllImageHandlers();
    PluginState::AppInitialised.store(true);
}

void Terminate(wxEvtHandler* app) {
    // Windows first: a top-level window left alive would outlive the loop that owns it.
    if (!GuiIsHeadless()) {
        // Only a windowed application has top-level windows to destroy.
        for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    }
    // Ending the loop returns OnRun in the GUI thread's body, which then stops accepting events
    // and waits for callers still using the application object.
    static_cast<wxAppConsole*>(app)->ExitMainLoop();
}

void OnInstanceInit(wxCommandEvent& event) {
    // The event carries the instance index in its int and the host's plug-in id in its extra long.
    const int instance = event.GetInt();
    const int id = static_cast<int>(event.GetExtraLong());
    auto* slot = PluginState::Slot(instance);
    if (!slot) {
        DebugPrint("OSTREL: instance %d is outside 0..5, not initialised\n", instance);
        return;
    }
    // A second init for a filled slot keeps the instance it holds.
    if (slot->load(std::memory_order_acquire)) return;
    // Allocation failure yields null instead of throwing, so the failure can be recorded and the
    // slot left empty.
    ControllerInstance* created = new (std::nothrow) ControllerInstance(instance, id);
    if (!created) {
        DebugPrint("OSTREL: instance %d could not be created\n", instance);
        // The index is known to be in range here, since Slot returned a slot for it.
        PluginState::InstanceFailed[instance].store(true);
        return;
    }
    // The store releases the waiting koPluginInit; it happens before the trace.
    slot->store(created, std::memory_order_release);
    DebugPrint("OSTREL Controller Initialized. Instance:%d, ID:%d", instance, id);
}

void OnOSTRELKilled(wxCommandEvent& event) {
    DebugPrint("OnOSTRELKilled called\n");
    const int instance = event.GetInt();
    // Slot also checks the range, so InstanceKilled is never indexed outside it; the killed flag
    // is set even when no instance was ever created.
    if (!PluginState::Slot(instance)) return;
    if (ControllerInstance* ci = PluginState::InstanceAt(instance)) ci->Kill();
    PluginState::InstanceKilled[instance].store(true);
}

void OnHostMessage(koMsgEvent& event) {
    ControllerInstance* ci = PluginState::InstanceAt(event.instance);
    if (!ci) return;
    // Only start and stop are handled; any other message, and both params, are ignored here.
    if (event.message == 1019) {
        ci->Start();
    } else if (event.message == 1021) {
        ci->Stop();
    }
}

namespace {

// Brings an open window forward, as the operator expects when asking for it again.
void Raise(wxWindow* w, bool deiconize) {
    w->Show(true);
    if (deiconize) {
        if (auto* tlw = wxDynamicCast(w, wxTopLevelWindow)) tlw->Iconize(false);
    }
    w->Raise();
    w->SetFocus();
}

// A window request goes ahead only for an instance that exists, is not killed and has a display to
// open on.
ControllerInstance* WindowTarget(wxCommandEvent& event) {
    ControllerInstance* ci = PluginState::InstanceAt(event.GetInt());
    if (!ci) return nullptr;
    if (ci->IsKilled()) return nullptr;
    if (GuiIsHeadless()) {
        DebugPrint("OSTREL: no display, window request refused\n");
        return nullptr;
    }
    return ci;
}

}  // namespace

void OnOpenDiagnostics(wxCommandEvent& event) {
    DebugPrint("%s Diagnostic Window Opening\n", "OSTREL");
    ControllerInstance* ci = WindowTarget(event);
    if (!ci) return;
    // A window already open is raised instead of being created a second time; the diagnostics and
    // rigid tap windows are also un-minimised.
    if (wxWindow* open = AsWxWindow(ci->diagnosticsWindow.load())) {
        Raise(open, true);
        return;
    }
    if (wxWindow* w = CreateDiagnosticsWindow(*ci)) w->Show(true);
}

void OnOpenConfig(wxCommandEvent& event) {
    DebugPrint("%s Config Window Opening\n", "OSTREL");
    ControllerInstance* ci = WindowTarget(event);
    if (!ci) return;
    if (wxWindow* open = AsWxWindow(ci->configWindow.load())) {
        Raise(open, false);
        return;
    }
    // The host window wrapper must exist first, as it becomes the configuration window's parent.
    EnsureHostWindow(ci->hostInstance);
    wxWindow* created = CreateConfigWindow(*ci, PluginState::HostWindow);
    // The new window's pointer is stored before it is shown, so the next request raises it; a
    // failed creation stores null.
    ci->configWindow.store(AsSlotWindow(created));
    if (created) created->Show(true);
}

void OnOpenRigidTap(wxCommandEvent& event) {
    DebugPrint("%s Rigid Tap Config Window Opening\n", "OSTREL");
    ControllerInstance* ci = WindowTarget(event);
    if (!ci) return;
    if (wxWindow* open = AsWxWindow(ci->rigidTapWindow.load())) {
        Raise(open, true);
        return;
    }
    if (wxWindow* w = CreateRigidTapWindow(*ci)) w->Show(true);
}

}  // namespace GuiHandlers
