// The nine entry points the host calls (declared in plugin/Exports.h).
//
// Each runs on a host thread, answers without blocking the host for long and hands everything
// that touches windows to the GUI thread. Nothing may throw into the host: every entry point
// catches everything and answers as if the request had done nothing.
#include "plugin/Exports.h"

#include <wx/event.h>

#include <exception>
#include <string>

#include "platform/Clock.h"
#include "plugin/GuiHandlers.h"
#include "plugin/GuiThread.h"
#include "plugin/HostCore.h"
#include "plugin/HostWindow.h"
#include "plugin/PluginEvents.h"
#include "plugin/PluginRequests.h"
#include "plugin/PluginState.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/HostMessages.h"
#include "runtime/PluginIdentity.h"

namespace {

constexpr int kLoadFailed = -19;

template <typename Body>
int Guarded(const char* entry, int failResult, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        DebugPrint("%s failed: %s\n", entry, e.what());
    } catch (...) {
        DebugPrint("%s failed\n", entry);
    }
    return failResult;
}

// Brackets an entry point's use of an instance read from the table, so that unload never
// deletes an instance under it.
class EntryScope {
public:
    EntryScope() { PluginState::EntriesInFlight.fetch_add(1); }
    ~EntryScope() { PluginState::EntriesInFlight.fetch_sub(1); }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
};

}  // namespace

int koPluginLoad(int pluginHandle) {
    return Guarded("koPluginLoad", kLoadFailed, [&] {
        {
            std::lock_guard<std::mutex> lock(PluginState::StartupLock);
            if (!PluginState::GuiThread) {
                // A new GUI thread begins a new life of the plug-in: an earlier clean-up's
                // shutdown no longer holds (the library stays loaded between lives).
                PluginState::ShuttingDown.store(false);
                if (!GuiThread::Start()) return kLoadFailed;
            }
        }
        const std::string title = PluginTitle();
        HostCore::koPluginRegister(pluginHandle, kPluginMaker, title.c_str(), kPluginVersion,
                                   KO_PLUGIN_TYPE_MOTION);
        return 0;
    });
}

int koPluginInit(int instance, int pluginId) {
    return Guarded("koPluginInit", 0, [&] {
        auto* slot = PluginState::Slot(instance);
        if (!slot) {
            DebugPrint("koPluginInit: instance %d is outside 0..5\n", instance);
            return 0;
        }
        // A filled slot keeps its instance: a second init neither builds another nor waits.
        if (slot->load(std::memory_order_acquire)) return 0;
        while (!PluginState::AppInitialised.load()) {
            if (!GuiThread::IsRunning()) return 0;
            platform::SleepMs(10);
        }
        PluginState::InstanceFailed[instance].store(false);
        wxCommandEvent event(EVT_INSTANCE_INIT, -1);
        event.SetInt(instance);
        event.SetExtraLong(pluginId);
        if (!GuiThread::Post(event)) return 0;
        while (!slot->load(std::memory_order_acquire)) {
            if (PluginState::InstanceFailed[instance].load() || !GuiThread::IsRunning()) return 0;
            platform::SleepMs(10);
        }
        return 0;
    });
}

int koPluginCleanup(int instance) {
    return Guarded("koPluginCleanup", 0, [&] {
        if (!PluginState::Slot(instance)) return 0;
        EntryScope entry;
        ControllerInstance* ci = PluginState::InstanceAt(instance);
        PluginState::ShuttingDown.store(true);
        if (ci) ci->Stop();
        wxCommandEvent killed(EVT_INSTANCE_KILLED, -1);
        killed.SetInt(instance);
        // With no GUI loop to hold back, the kill is handled here directly.
        if (!GuiThread::ProcessNowWithEventsHeld(killed, 100)) GuiHandlers::OnOSTRELKilled(killed);
        while (!PluginState::InstanceKilled[instance].load()) platform::SleepMs(50);
        return 0;
    });
}

int koPluginMsg(int instance, int message, int param1, int param2) {
    return Guarded("koPluginMsg", 0, [&] {
        EntryScope entry;
        ControllerInstance* ci = PluginState::InstanceAt(instance);
        if (!ci) return 0;
        return DispatchHostMessage(*ci, message, param1, param2);
    });
}

int koPluginAsyncMsg(int instance, int message, int param1, int param2) {
    return Guarded("koPluginAsyncMsg", 0, [&] {
        EntryScope entry;
        if (ControllerInstance* ci = PluginState::InstanceAt(instance)) {
            DispatchHostMessage(*ci, message, param1, param2);
        }
        return 0;
    });
}

int koPluginConfig(int instance) {
    return Guarded("koPluginConfig", 0, [&] {
        PostWindowRequest(EVT_OPEN_CONFIG, instance);
        return 0;
    });
}

int koPluginDiag(int instance) {
    return Guarded("koPluginDiag", 0, [&] {
        PostWindowRequest(EVT_OPEN_DIAGNOSTICS, instance);
        return 0;
    });
}

int koPluginProbe(int) { return 0; }

int koPluginUnload(int) {
    return Guarded("koPluginUnload", 0, [&] {
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(PluginState::StartupLock);
            if (!PluginState::GuiThread) return 0;
            ended = GuiThread::Stop(500);
            if (!ended) DebugPrint("%s GUI thread did not end in time\n", "OSTREL");
        }
        // A GUI thread still running may be using the host window and the instances (a Start
        // in its one-second wait): those stay, and the next unload releases them.
        if (ended) ReleaseHostWindow();
        DebugConsoleRelease();
        if (!ended) return 0;
        ControllerInstance* taken[PluginState::kSlots] = {};
        for (int n = 0; n < PluginState::kSlots; ++n) {
            taken[n] = PluginState::InstanceTable[n].exchange(nullptr);
        }
        // An entry point that read a slot just before it was cleared finishes first.
        while (PluginState::EntriesInFlight.load() > 0) platform::SleepMs(1);
        for (int n = 0; n < PluginState::kSlots; ++n) {
            if (!taken[n]) continue;
            taken[n]->Unload();
            delete taken[n];
            PluginState::InstanceKilled[n].store(false);
        }
        return 0;
    });
}
