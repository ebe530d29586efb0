// Process-wide state of the plug-in boundary: the GUI thread, the start-up flags and the table
// of controller instances.
//
// Host threads read the instance table without a lock; each slot is one atomic pointer, stored
// by the GUI thread once the instance is fully built and cleared only by unload, which deletes
// an instance only after its slot is clear and no entry point still uses it. The GUI thread
// itself is started and stopped under StartupLock. The flags describe one load: a new GUI
// thread starts with ShuttingDown clear, and AppInitialised is cleared when the thread ends.
#pragma once

#include <atomic>
#include <mutex>

#include "runtime/UpdateCycle.h"

class ControllerInstance;
class wxWindow;

namespace platform {
class Thread;
}

namespace PluginState {

constexpr int kSlots = 6;

extern std::mutex StartupLock;
extern platform::Thread* GuiThread;  // under StartupLock
extern std::atomic<bool> AppInitialised;
// The runtime's own flag (runtime/UpdateCycle.h): its periodic refresh reads it.
using ::ShuttingDown;
extern std::atomic<ControllerInstance*> InstanceTable[kSlots];
// Entry points between reading a slot and their last use of its instance: unload clears the
// slots, then waits for this to drain before it deletes anything.
extern std::atomic<int> EntriesInFlight;
extern std::atomic<bool> InstanceKilled[kSlots];
// Set when building the instance of a slot failed, so koPluginInit stops waiting for it.
extern std::atomic<bool> InstanceFailed[kSlots];
extern wxWindow* HostWindow;  // GUI thread, and unload after the GUI thread has ended

// The slot of a host instance number, or null for a number outside 0..5.
inline std::atomic<ControllerInstance*>* Slot(int instance) {
    return (instance >= 0 && instance < kSlots) ? &InstanceTable[instance] : nullptr;
}
inline ControllerInstance* InstanceAt(int instance) {
    auto* slot = Slot(instance);
    return slot ? slot->load(std::memory_order_acquire) : nullptr;
}

}  // namespace PluginState
