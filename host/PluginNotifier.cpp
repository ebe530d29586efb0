// PluginNotifier: one delivery thread per core, started with the first target (see header).
#include "host/PluginNotifier.h"

#include <chrono>

namespace korvo {

// Unhooking stops and joins the worker before the members it uses are destroyed.
PluginNotifier::~PluginNotifier() { SetTarget(nullptr); }

void PluginNotifier::Post(const Notification& n) {
    // With no target, notifications are dropped, not held for a later one.
    if (target == nullptr) return;
    queue.push_back(n);
    wake.notify_one();
}

void PluginNotifier::SetTarget(KoPluginMsgFn fn) {
    std::thread old;
    {
        std::unique_lock lock(mutex);
        target = fn;
        if (fn != nullptr) {
            // The worker starts once and is reused; a new non-null target only replaces the
            // function Run reads for each delivery.
            if (!worker.joinable()) {
                stopping = false;
                worker = std::thread([this] { Run(); });
            }
            return;
        }
        stopping = true;
        queue.clear();
        wake.notify_all();
        // The worker is moved out and joined after the lock is released, because Run needs the
        // mutex to see stopping and exit.
        old = std::move(worker);
    }
    if (old.joinable()) {
        if (old.get_id() == std::this_thread::get_id()) {
            old.detach();  // the plug-in unhooked itself from inside a delivery
        } else {
            old.join();
        }
    }
    std::lock_guard lock(mutex);
    // Wakes WaitIdle callers to re-check now that the queue was cleared.
    idle.notify_all();
}

bool PluginNotifier::WaitIdle(int timeoutMs) {
    std::unique_lock lock(mutex);
    // A negative timeout becomes 0, which checks once without waiting.
    return idle.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                         [this] { return queue.empty() && !delivering; });
}

void PluginNotifier::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) break;
        Notification n = queue.front();
        queue.pop_front();
        // Copied under the lock, so a SetTarget during the call takes effect from the next
        // notification.
        KoPluginMsgFn fn = target;
        delivering = true;
        lock.unlock();
        if (fn != nullptr) fn(n.instance, n.message, n.param1, n.param2);
        lock.lock();
        delivering = false;
        if (queue.empty()) idle.notify_all();
    }
    delivering = false;
    idle.notify_all();
}

}  // namespace korvo
