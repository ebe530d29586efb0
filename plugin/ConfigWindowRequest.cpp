// The configuration window's creator. Not part of this build yet: the request is answered with a
// trace and no window, so the request handler and the instance's window slot behave as they
// will once the window exists.
#include "plugin/WindowRequests.h"
#include "runtime/DebugConsole.h"

wxWindow* CreateConfigWindow(ControllerInstance&, wxWindow*) {
    DebugPrint("OSTREL: the configuration window is not part of this build\n");
    return nullptr;
}
