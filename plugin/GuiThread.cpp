// GUI thread start and stop (see GuiThread.h).
//
// The order on the thread follows what wx needs when it runs inside a host that has no wx of
// its own: our own assert handler and a standard-error log target first (a failed GTK start
// must not try to open a message box), the application object installed by hand (no app
// macros: their static initialiser would leave a pointer into this library inside libwx),
// wxEntryStart on this thread so that it becomes wx's main thread, then OnInit, the loop, exit
// and clean-up all on the same thread. Without a display, or when the display cannot be
// opened, a console application runs the same event loop.
#include "plugin/GuiThread.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "plugin/PluginApp.h"
#include "plugin/PluginEvents.h"
#include "plugin/PluginState.h"
#include "runtime/DebugConsole.h"

namespace {

// Held only for a moment: never across a wait, a sleep or plug-in work, since the host threads
// that post to the GUI thread may be the very ones such work waits for.
std::recursive_mutex targetLock;
wxAppConsole* target = nullptr;  // the running application, under targetLock
// Callers using the application object outside targetLock (the held kill of a clean-up); the
// GUI thread keeps the object until they are done. Under targetLock.
int targetUsers = 0;
std::condition_variable_any targetUnused;
std::atomic<uint64_t> guiThreadId{0};
// A GUI thread that did not end in time at unload; the next start waits for it, since a
// process holds only one application object. Under StartupLock.
platform::Thread* lingering = nullptr;
constexpr uint32_t kLingeringWaitMs = 2000;

void AssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
    DebugPrint("wx assertion failed: %s(%d) %s: %s %s\n", static_cast<const char*>(file.utf8_str()),
               line, static_cast<const char*>(func.utf8_str()),
               static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(msg.utf8_str()));
}

// Runs on the GUI thread. Signals ready once the loop runs; returns 1 after a normal run,
// 0 when wx could not be started (ready is then never signalled).
int GuiThreadProc(platform::AutoResetEvent* ready) {
    guiThreadId.store(platform::Thread::CurrentId());
    wxSetAssertHandler(AssertHandler);
    delete wxLog::SetActiveTarget(new wxLogStderr);

    static char arg0[] = "OSTRELMotion";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;

    bool started = false;
    if (platform::DesktopAvailable()) {
        wxApp::SetInstance(new wxKorvoOSTRELPluginDLLApp);
        started = wxEntryStart(argc, argv);
        if (!started) DebugPrint("OSTREL: display cannot be opened, windows are disabled\n");
    }
    if (!started) {
        SetGuiHeadless(true);
        argc = 1;
        wxApp::SetInstance(new KorvoOSTRELConsoleApp);
        started = wxEntryStart(argc, argv);
    } else {
        SetGuiHeadless(false);
    }
    if (!started) {
        guiThreadId.store(0);
        return 0;
    }

    wxAppConsole* app = wxAppConsole::GetInstance();
    int result = 0;
    if (app->CallOnInit()) {
        app->CallAfter([app, ready] {
            {
                std::lock_guard<std::recursive_mutex> lock(targetLock);
                target = app;
            }
            ready->Set();
        });
        app->OnRun();
        result = 1;
    }
    {
        std::unique_lock<std::recursive_mutex> lock(targetLock);
        target = nullptr;
        targetUnused.wait(lock, [] { return targetUsers == 0; });
    }
    app->OnExit();
    wxEntryCleanup();
    // The next load's application object is initialised afresh.
    PluginState::AppInitialised.store(false);
    guiThreadId.store(0);
    return result;
}

}  // namespace

namespace GuiThread {

bool Start() {
    if (lingering) {
        if (!lingering->Join(kLingeringWaitMs)) return false;
        delete lingering;
        lingering = nullptr;
    }
    auto* thread = new platform::Thread;
    // The event outlives a thread that fails late: it is shared with the thread's body.
    auto ready = std::make_shared<platform::AutoResetEvent>();
    if (!thread->Start([ready] { GuiThreadProc(ready.get()); })) {
        delete thread;
        return false;
    }
    // Wait for the loop, but notice a thread that ended without signalling.
    for (;;) {
        if (ready->Wait(20)) break;
        if (!thread->Running()) {
            thread->Join(platform::AutoResetEvent::kInfinite);
            delete thread;
            return false;
        }
    }
    PluginState::GuiThread = thread;
    return true;
}

bool Stop(uint32_t timeoutMs) {
    platform::Thread* thread = PluginState::GuiThread;
    if (!thread) return true;
    {
        std::lock_guard<std::recursive_mutex> lock(targetLock);
        if (target) {
            auto* event = new wxThreadEvent(wxEVT_THREAD, ID_GUI_TERMINATE);
            target->QueueEvent(event);
        }
    }
    const bool ended = thread->Join(timeoutMs);
    if (ended) {
        delete thread;
    } else {
        lingering = thread;
    }
    PluginState::GuiThread = nullptr;
    return ended;
}

bool Queue(wxEvent* event) {
    std::lock_guard<std::recursive_mutex> lock(targetLock);
    if (!target) {
        delete event;
        return false;
    }
    target->QueueEvent(event);
    return true;
}

bool Post(const wxEvent& event) {
    std::lock_guard<std::recursive_mutex> lock(targetLock);
    if (!target) return false;
    target->AddPendingEvent(event);
    return true;
}

bool ProcessNowWithEventsHeld(wxEvent& event, uint32_t holdMs) {
    wxAppConsole* app = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(targetLock);
        if (!target) return false;
        app = target;
        ++targetUsers;
        app->SuspendProcessingOfPendingEvents();
    }
    // The hold and the event's work run without the lock: the kill waits for host messages
    // already counted in, and those may be posting to the GUI thread right now (their events
    // wait in the queue). The GUI loop cannot end meanwhile, its terminate event being held
    // too, and the object stays until the last user is done.
    struct Release {
        wxAppConsole* app;
        ~Release() {
            std::lock_guard<std::recursive_mutex> lock(targetLock);
            app->ResumeProcessingOfPendingEvents();
            if (--targetUsers == 0) targetUnused.notify_all();
        }
    } release{app};
    platform::SleepMs(holdMs);
    app->ProcessEvent(event);
    return true;
}

bool RunOnGui(std::function<void()> work) {
    if (IsGuiThread()) {
        work();
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(targetLock);
    if (!target) return false;
    target->CallAfter(std::move(work));
    return true;
}

bool IsRunning() {
    std::lock_guard<std::recursive_mutex> lock(targetLock);
    return target != nullptr;
}

bool IsGuiThread() {
    uint64_t id = guiThreadId.load();
    return id != 0 && id == platform::Thread::CurrentId();
}

}  // namespace GuiThread
