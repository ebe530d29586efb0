// AsyncMessenger: the host program's own message thread for asynchronous plug-in messages.
//
// A script's "amsg" must not wait for the plug-in: a real host posts such messages from its
// own thread and carries on. They are queued here and delivered in order on one thread with
// koPluginAsyncMsg; "flush" waits until the queue is empty and no call is running. Each message
// gets a ticket, so the script can read what koPluginAsyncMsg returned for it once delivered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "host/KorvoCore.h"

namespace korvohost {

class AsyncMessenger {
public:
    explicit AsyncMessenger(KoPluginAsyncMsgFn fn) : fn(fn) {}
    ~AsyncMessenger() { Stop(); }

    // Queues a message; returns its ticket (1, 2, ...).
    uint64_t Post(int instance, int message, int param1, int param2);
    // What koPluginAsyncMsg returned for the latest message posted, once `ticket` (the latest)
    // is delivered; false when it is not delivered within timeoutMs.
    bool ResultOf(uint64_t ticket, int timeoutMs, int* result);
    bool WaitIdle(int timeoutMs);
    void Stop();  // delivers what is queued, then ends the thread

private:
    struct Message {
        int instance, message, param1, param2;
    };
    void Run();

    KoPluginAsyncMsgFn fn;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Message> queue;
    std::thread worker;
    bool stopping = false;
    bool busy = false;
    uint64_t posted = 0;
    uint64_t delivered = 0;
    int lastResult = 0;  // of message `delivered`
};

}  // namespace korvohost
