// The instance windows the GUI thread opens on request. Each creator runs on the GUI thread
// and returns the new window (not yet shown), or null when it cannot be made. The diagnostics
// and rigid tap windows record themselves in the instance; the configuration window is stored
// by its caller.
#pragma once

class ControllerInstance;
class wxWindow;

wxWindow* CreateDiagnosticsWindow(ControllerInstance& instance);
wxWindow* CreateConfigWindow(ControllerInstance& instance, wxWindow* parent);
wxWindow* CreateRigidTapWindow(ControllerInstance& instance);
