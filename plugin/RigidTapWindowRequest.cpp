// The rigid tap window's creator, and the way a register's new value reaches it: the register
// reaction runs on a host thread, so the value is carried to the GUI thread and shown there if
// the window is open then.
#include <wx/window.h>

#include "plugin/GuiThread.h"
#include "plugin/PluginState.h"
#include "plugin/WindowRequests.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "ui/RigidTapFrame.h"

wxWindow* CreateRigidTapWindow(ControllerInstance& instance) { return new RigidTapFrame(instance); }

void ShowRigidTapRegisterOnGui(ControllerInstance& instance, int which, double value) {
    const int n = instance.hostInstance;
    if (n < 0 || n >= PluginState::kSlots) return;
    GuiThread::RunOnGui([n, which, value] {
        ControllerInstance* ci = PluginState::InstanceAt(n);
        if (ci == nullptr) return;
        if (wxWindow* w = AsWxWindow(ci->rigidTapWindow.load())) {
            static_cast<RigidTapFrame*>(w)->ShowRegisterValue(static_cast<NamedRegister>(which),
                                                              value);
        }
    });
}
