// The runtime's one way to the GUI thread and the windows.
//
// The runtime is built without any window library. The plug-in's GUI side installs one table of
// hooks when its application starts and removes it when the application ends; the runtime calls
// only the operations of the Gui namespace below. Each of them is safe without a table (tests
// and benchmarks that drive an instance without a GUI thread, or calls after the GUI thread has
// ended): it then does nothing and returns false where it returns a value.
//
// A table is constant and static: installing or removing it is one atomic pointer store, so a
// caller sees either the whole table or none, and a caller that loaded the table just before it
// was removed still calls valid code (each hook copes with a GUI loop that has ended).
#pragma once

#include <functional>

class ControllerInstance;

// A window of an instance (configuration, diagnostics, rigid tap). Opaque to the runtime: only
// the GUI side knows what it is; the runtime stores, hands over and clears the pointers.
struct InstanceWindow;

struct GuiHooks {
    // Runs work on the GUI thread: at once when called there, else queued. False when no GUI
    // loop runs (the work is dropped).
    bool (*runOnGui)(std::function<void()> work);
    // Queues a host message for the GUI thread (start 1019, stop 1021). Returns at once.
    void (*postHostMessage)(int instance, int message, int param1, int param2);
    // Asks the GUI thread to open or raise the rigid tap window of an instance.
    void (*requestRigidTapWindow)(int instance);
    // Start's host window: the wrapper of the host's main window (made once), its title traced.
    // Does nothing off the GUI thread or without a display.
    void (*openHostWindow)(ControllerInstance& instance);
    // Start's windows: the diagnostics window, made hidden when the instance has none. Does
    // nothing off the GUI thread or without a display.
    void (*openStartupWindows)(ControllerInstance& instance);
    // The periodic refresh of the instance's open windows. Timer thread.
    void (*refreshWindows)(ControllerInstance& instance);
    // A close request (the window may veto it), carried to the GUI thread. Any thread.
    void (*closeWindow)(InstanceWindow* window);
    // Destroys a window already taken out of its slot, on the GUI thread. Any thread.
    void (*destroyWindow)(InstanceWindow* window);
    // Asks the GUI thread to open (or raise) the configuration window of an instance, as the
    // plug-in's own configuration entry does. Any thread; returns at once.
    void (*requestConfigWindow)(int instance);
    // A rigid tap register's value as written (`which` a NamedRegister), for the rigid tap
    // window when it is open (its ShowRegisterValue). Any thread; returns at once.
    void (*showRigidTapRegister)(ControllerInstance& instance, int which, double value);
};

namespace Gui {

// Installs a table (static storage, never changed once installed); null removes it. Any thread.
void Install(const GuiHooks* hooks);
// True while a table is installed.
bool Installed();

// The hooks of the installed table, or nothing. Threads as each hook says; none of them blocks.
bool RunOnGui(std::function<void()> work);
void PostHostMessage(int instance, int message, int param1, int param2);
void RequestRigidTapWindow(int instance);
void RequestConfigWindow(int instance);
void ShowRigidTapRegister(ControllerInstance& instance, int which, double value);
void OpenHostWindow(ControllerInstance& instance);
void OpenStartupWindows(ControllerInstance& instance);
void RefreshWindows(ControllerInstance& instance);
void CloseWindow(InstanceWindow* window);
void DestroyWindow(InstanceWindow* window);

}  // namespace Gui
