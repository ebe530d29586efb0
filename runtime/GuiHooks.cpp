// The installed GUI hook table and the calls through it (see GuiHooks.h).
#include "runtime/GuiHooks.h"

#include <atomic>
#include <utility>

namespace {

// The release store in Install pairs with the acquire load in Table, so a caller that sees the
// pointer also sees the table's filled-in hooks.
std::atomic<const GuiHooks*> installed{nullptr};

const GuiHooks* Table() { return installed.load(std::memory_order_acquire); }

}  // namespace

namespace Gui {

void Install(const GuiHooks* hooks) { installed.store(hooks, std::memory_order_release); }

bool Installed() { return Table() != nullptr; }

// False when no table is installed, when the table has no runOnGui hook, or when the hook itself
// reports that no GUI loop runs; the work is moved into the hook.
bool RunOnGui(std::function<void()> work) {
    // Each wrapper loads the table once, so its null checks and its call use the same table even
    // if Install runs meanwhile.
    const GuiHooks* t = Table();
    return t && t->runOnGui && t->runOnGui(std::move(work));
}

void PostHostMessage(int instance, int message, int param1, int param2) {
    const GuiHooks* t = Table();
    if (t && t->postHostMessage) t->postHostMessage(instance, message, param1, param2);
}

void RequestRigidTapWindow(int instance) {
    const GuiHooks* t = Table();
    if (t && t->requestRigidTapWindow) t->requestRigidTapWindow(instance);
}

void RequestConfigWindow(int instance) {
    const GuiHooks* t = Table();
    if (t && t->requestConfigWindow) t->requestConfigWindow(instance);
}

void ShowRigidTapRegister(ControllerInstance& instance, int which, double value) {
    const GuiHooks* t = Table();
    if (t && t->showRigidTapRegister) t->showRigidTapRegister(instance, which, value);
}

void OpenHostWindow(ControllerInstance& instance) {
    const GuiHooks* t = Table();
    if (t && t->openHostWindow) t->openHostWindow(instance);
}

void OpenStartupWindows(ControllerInstance& instance) {
    const GuiHooks* t = Table();
    if (t && t->openStartupWindows) t->openStartupWindows(instance);
}

void RefreshWindows(ControllerInstance& instance) {
    const GuiHooks* t = Table();
    if (t && t->refreshWindows) t->refreshWindows(instance);
}

void CloseWindow(InstanceWindow* window) {
    const GuiHooks* t = Table();
    // A null window is never handed to the hook.
    if (window && t && t->closeWindow) t->closeWindow(window);
}

void DestroyWindow(InstanceWindow* window) {
    const GuiHooks* t = Table();
    if (window && t && t->destroyWindow) t->destroyWindow(window);
}

}  // namespace Gui
