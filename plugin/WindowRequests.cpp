// Window creators of this build.
//
// The configuration, diagnostics and rigid tap windows are not part of this build yet: each
// request is answered with a trace and no window, so the request handlers and the instance's
// window slots behave exactly as they will once the windows exist.
#include "plugin/WindowRequests.h"

#include "runtime/DebugConsole.h"

wxWindow* CreateDiagnosticsWindow(ControllerInstance&) {
    DebugPrint("OSTREL: the diagnostics window is not part of this build\n");
    return nullptr;
}

wxWindow* CreateConfigWindow(ControllerInstance&, wxWindow*) {
    DebugPrint("OSTREL: the configuration window is not part of this build\n");
    return nullptr;
}

wxWindow* CreateRigidTapWindow(ControllerInstance&) {
    DebugPrint("OSTREL: the rigid tap window is not part of this build\n");
    return nullptr;
}
