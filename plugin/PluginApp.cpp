// Application objects of the GUI thread (see PluginApp.h).
#include "plugin/PluginApp.h"

#include <atomic>

#include "plugin/GuiHandlers.h"
#include "plugin/PluginEvents.h"
#include "plugin/RuntimeHooks.h"
#include "plugin/WindowWorkGate.h"
#include "runtime/ControllerInstance.h"

namespace {
std::atomic<bool> headlessGui{false};
}

bool GuiIsHeadless() { return headlessGui.load(); }
void SetGuiHeadless(bool headless) { headlessGui.store(headless); }

wxKorvoOSTRELPluginDLLApp::wxKorvoOSTRELPluginDLLApp() {
    Bind(wxEVT_THREAD, &wxKorvoOSTRELPluginDLLApp::OnTerminate, this, ID_GUI_TERMINATE);
    GuiHandlers::BindAll(this);
}

wxKorvoOSTRELPluginDLLApp::~wxKorvoOSTRELPluginDLLApp() = default;

bool wxKorvoOSTRELPluginDLLApp::OnInit() {
    // Closing the last window must not end the plug-in's loop: later events would be lost.
    SetExitOnFrameDelete(false);
    RuntimeHooks::Install();
    GuiHandlers::InitialiseApplication(true);
    return true;
}

int wxKorvoOSTRELPluginDLLApp::OnExit() {
    // The loop has ended: the runtime's window calls do nothing from now on.
    RuntimeHooks::Remove();
    return wxApp::OnExit();
}

void wxKorvoOSTRELPluginDLLApp::OnTerminate(wxThreadEvent&) { GuiHandlers::Terminate(this); }

void wxKorvoOSTRELPluginDLLApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                                                 wxEvent& event) const {
    ControllerInstance* owner = WindowWorkGate::OwnerOf(handler, event);
    if (owner == nullptr) {
        wxApp::CallEventHandler(handler, functor, event);
        return;
    }
    // Killed: the configuration and links may be gone; the window only waits for its
    // destruction. A destroy event still passes, so that nothing is left half torn down.
    const ControllerInstance::WorkScope work(*owner);
    if (!work.Entered() && event.GetEventType() != wxEVT_DESTROY) return;
    wxApp::CallEventHandler(handler, functor, event);
}

KorvoOSTRELConsoleApp::KorvoOSTRELConsoleApp() {
    Bind(wxEVT_THREAD, &KorvoOSTRELConsoleApp::OnTerminate, this, ID_GUI_TERMINATE);
    GuiHandlers::BindAll(this);
}

KorvoOSTRELConsoleApp::~KorvoOSTRELConsoleApp() = default;

bool KorvoOSTRELConsoleApp::OnInit() {
    // Without a display the runtime still reaches the GUI thread (start and stop run there);
    // the window hooks find no display and do nothing.
    RuntimeHooks::Install();
    GuiHandlers::InitialiseApplication(false);
    return true;
}

int KorvoOSTRELConsoleApp::OnExit() {
    RuntimeHooks::Remove();
    return wxAppConsole::OnExit();
}

void KorvoOSTRELConsoleApp::OnTerminate(wxThreadEvent&) { GuiHandlers::Terminate(this); }
