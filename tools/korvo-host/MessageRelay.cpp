// MessageRelay: the core's receiver, forwarding to the plug-in (see the header).
#include "tools/korvo-host/MessageRelay.h"

#include <atomic>

namespace korvohost {

namespace {

// Atomic, because Relay may run on the core's own thread while Install changes the target.
std::atomic<KoPluginMsgFn> target{nullptr};

struct Capture {
    bool on = false;
    int delivered = 0;
    int result = 0;
};
// Each thread has its own capture, so messages delivered on the core's thread leave a script
// thread's capture untouched.
thread_local Capture capture;

int Relay(int instance, int message, int param1, int param2) {
    KoPluginMsgFn fn = target.load();
    const int r = fn != nullptr ? fn(instance, message, param1, param2) : 0;
    if (capture.on) {
        // The first result is kept and replaced only while it is 0: results 0, 5, 7 keep 5.
        if (capture.delivered++ == 0 || capture.result == 0) capture.result = r;
    }
    return r;
}

}  // namespace

void MessageRelay::Install(const CoreApi& core, KoPluginMsgFn plugin) {
    target = plugin;
    // A null plug-in also removes the relay from the core.
    core.kcSetPluginMsg(plugin != nullptr ? Relay : nullptr);
}

void MessageRelay::BeginCapture() { capture = Capture{true, 0, 0}; }

bool MessageRelay::EndCapture(int* result) {
    capture.on = false;
    *result = capture.result;
    return capture.delivered > 0;
}

}  // namespace korvohost
