// Storage of the plug-in boundary's process-wide state (see PluginState.h).
#include "plugin/PluginState.h"

namespace PluginState {

std::mutex StartupLock;
platform::Thread* GuiThread = nullptr;
std::atomic<bool> AppInitialised{false};
std::atomic<ControllerInstance*> InstanceTable[kSlots] = {};
std::atomic<int> EntriesInFlight{0};
std::atomic<bool> InstanceKilled[kSlots] = {};
std::atomic<bool> InstanceFailed[kSlots] = {};
wxWindow* HostWindow = nullptr;

}  // namespace PluginState
