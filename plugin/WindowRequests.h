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

// The diagnostics window's periodic refresh, asked for by the tick (timer thread): queued on
// the GUI thread, at most one at a time per instance. Returns at once.
void QueueDiagnosticsRefresh(ControllerInstance& instance);
// A rigid tap register's new value for the rigid tap window, if open. Any thread; the window
// is reached on the GUI thread.
void ShowRigidTapRegisterOnGui(ControllerInstance& instance, int which, double value);
