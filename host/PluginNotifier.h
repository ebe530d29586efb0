// PluginNotifier: the host's message thread, which tells the plug-in about host-side changes.
//
// A real host calls koPluginMsg from its own threads. Changes that the plug-in itself causes
// (it disables the machine with koCntlEnable) must not call back into the plug-in on the
// plug-in's own thread, inside its own call, so those notifications are queued here and
// delivered in order by one thread of the core. It shares the core's single mutex: Post runs
// inside a core call with the mutex held, and the thread releases the mutex for every
// delivery, so the plug-in is never called with it held.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/HostState.h"
#include "host/KorvoCore.h"

namespace korvo {

class PluginNotifier {
public:
    explicit PluginNotifier(std::mutex& coreMutex) : mutex(coreMutex) {}
    ~PluginNotifier();

    // Mutex held by the caller.
    void Post(const Notification& n);
    KoPluginMsgFn Target() const { return target; }

    // Mutex not held by the caller. A null target stops the thread (a delivery in progress
    // finishes first; queued notifications are dropped).
    void SetTarget(KoPluginMsgFn fn);
    bool WaitIdle(int timeoutMs);

private:
    void Run();

    std::mutex& mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Notification> queue;
    KoPluginMsgFn target = nullptr;
    std::thread worker;
    bool stopping = false;
    bool delivering = false;
};

}  // namespace korvo
