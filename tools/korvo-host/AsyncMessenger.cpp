// AsyncMessenger: one thread, one queue, in-order delivery (see the header).
#include "tools/korvo-host/AsyncMessenger.h"

#include <chrono>

namespace korvohost {

// Starts the worker on the first post, under the mutex so that two posts cannot both start it.
// Tickets count posts from 1, and delivery is first in first out, so message k has been delivered
// once `delivered` reaches k.
uint64_t AsyncMessenger::Post(int instance, int message, int param1, int param2) {
    std::lock_guard lock(mutex);
    if (!worker.joinable()) worker = std::thread([this] { Run(); });
    queue.push_back(Message{instance, message, param1, param2});
    wake.notify_one();
    return ++posted;
}

bool AsyncMessenger::ResultOf(uint64_t ticket, int timeoutMs, int* result) {
    std::unique_lock lock(mutex);
    // Waits on `idle`, which Run signals after each delivery. The value read is that of message
    // number `delivered`, so it belongs to `ticket` only when no later message has been delivered
    // yet.
    if (!idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return delivered >= ticket; })) {
        return false;
    }
    *result = lastResult;
    return true;
}

bool AsyncMessenger::WaitIdle(int timeoutMs) {
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return queue.empty() && !busy; });
}

void AsyncMessenger::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_all();
    }
    if (worker.joinable()) worker.join();
}

void AsyncMessenger::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // The predicate also wakes the worker on `stopping`, but it returns only once the queue is
        // empty, so Stop still drains whatever is queued.
        if (queue.empty()) break;  // stopping, and everything delivered
        Message m = queue.front();
        queue.pop_front();
        busy = true;
        // The lock is released during the plug-in call so that Post, WaitIdle and ResultOf are not
        // blocked while a message runs; `busy` keeps WaitIdle from seeing an empty queue as idle
        // during that call.
        lock.unlock();
        const int r = fn(m.instance, m.message, m.param1, m.param2);
        lock.lock();
        busy = false;
        ++delivered;
        lastResult = r;
        idle.notify_all();
    }
    idle.notify_all();
}

}  // namespace korvohost
