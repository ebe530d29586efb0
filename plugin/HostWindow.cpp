// The host window wrapper.
//
// On Windows the wrapper adopts the host's native main window. The substitute host on this
// platform has no native main window (koGuiGetWindowHandle gives none), so the wrapper is a
// hidden frame of our own that stands in as the parent of the configuration window.
#include "plugin/HostWindow.h"

#include <wx/frame.h>

#include "plugin/HostCore.h"
#include "plugin/PluginState.h"
#include "runtime/DebugConsole.h"

void EnsureHostWindow(int hostInstance) {
    if (PluginState::HostWindow) return;
    void* handle = nullptr;
    HostCore::koGuiGetWindowHandle(hostInstance, &handle);
    wxString title = wxString::Format("Korvo (instance %d)", hostInstance);
    auto* frame = new wxFrame(nullptr, wxID_ANY, title);
    PluginState::HostWindow = frame;
    DebugPrint("%s\n", static_cast<const char*>(frame->GetLabel().utf8_str()));
}

void ReleaseHostWindow() {
    if (!PluginState::HostWindow) return;
    // The GUI loop has ended by now; the frame was destroyed with every other top-level window
    // when it ended, so only the pointer is forgotten here.
    PluginState::HostWindow = nullptr;
}
