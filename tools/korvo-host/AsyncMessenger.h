// AsyncMessenger: the host program's own message thread for asynchronous plug-in messages.
//
// A script's "amsg" must not wait for the plug-in: a real host posts such messages from its
// own thread and carries on. They are queued here and delivered in order on one thread with
// koPluginAsyncMsg; "flush" waits until the queue is empty and no call is running.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/KorvoCore.h"

namespace korvohost {

class AsyncMessenger {
public:
    explicit AsyncMessenger(KoPluginAsyncMsgFn fn) : fn(fn) {}
    ~AsyncMessenger() { Stop(); }

    void Post(int instance, int message, int param1, int param2);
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
};

}  // namespace korvohost
