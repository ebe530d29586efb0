// Application objects of the GUI thread (see PluginApp.h).
#include "plugin/PluginApp.h"

#include <atomic>

#include "plugin/GuiHandlers.h"
#include "plugin/PluginEvents.h"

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
    GuiHandlers::InitialiseApplication(true);
    return true;
}

void wxKorvoOSTRELPluginDLLApp::OnTerminate(wxThreadEvent&) { GuiHandlers::Terminate(this); }

KorvoOSTRELConsoleApp::KorvoOSTRELConsoleApp() {
    Bind(wxEVT_THREAD, &KorvoOSTRELConsoleApp::OnTerminate, this, ID_GUI_TERMINATE);
    GuiHandlers::BindAll(this);
}

KorvoOSTRELConsoleApp::~KorvoOSTRELConsoleApp() = default;

bool KorvoOSTRELConsoleApp::OnInit() {
    GuiHandlers::InitialiseApplication(false);
    return true;
}

void KorvoOSTRELConsoleApp::OnTerminate(wxThreadEvent&) { GuiHandlers::Terminate(this); }
