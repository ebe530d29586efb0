// The plug-in's GUI thread: started by the first load, ended by unload, and the only way host
// threads reach the application object.
//
// Host threads never touch the application object directly: they go through the operations
// here, which hold the object's pointer under a lock that the GUI thread clears before the
// object is destroyed. A post after the loop has ended is a harmless no-op.
#pragma once

#include <cstdint>
#include <functional>

class wxEvent;

namespace GuiThread {

// Starts the GUI thread and waits until its event loop runs. False when the thread cannot be
// started or fails before its loop runs (then no thread is left behind), and when the thread
// of an earlier load is still running two seconds after this call (a process holds one
// application object at a time). Caller holds StartupLock.
bool Start();
// Asks the loop to end and waits at most timeoutMs for the thread. True when it ended; when it
// did not, the thread is left running and the next Start waits for it. Caller holds
// StartupLock.
bool Stop(uint32_t timeoutMs);

// Queues a heap event whose ownership passes to the library ("queued").
bool Queue(wxEvent* event);
// Queues a copy of a stack event ("posted").
bool Post(const wxEvent& event);
// Processes an event at once on the calling thread while the GUI thread's pending events are
// held back, sleeping holdMs between holding them and processing. Holds no lock meanwhile, so
// other threads keep posting (their events wait); the application object stays until it
// returns.
bool ProcessNowWithEventsHeld(wxEvent& event, uint32_t holdMs);

// Runs work on the GUI thread: at once when called there, else queued. False when no GUI
// loop runs (the work is then dropped).
bool RunOnGui(std::function<void()> work);

// True on the GUI thread.
bool IsGuiThread();
// True while the GUI loop runs and accepts events.
bool IsRunning();

}  // namespace GuiThread
