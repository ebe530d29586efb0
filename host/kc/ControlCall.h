// ControlCall: how every kc... control operation runs.
//
// Control runs its body under the core's mutex and collects the host messages the body wants
// the plug-in to hear; after the mutex is released it delivers them on the calling thread
// (KC_NOTIFY_SYNC), or queues them to the core's host message thread (KC_NOTIFY_ASYNC), or
// drops them (KC_NOTIFY_NONE). So a control call never holds the mutex while the plug-in runs,
// and the plug-in may call back into the core from inside the message. Exceptions end as
// KO_ERR_INTERNAL: nothing is thrown across the library's C interface.
#pragma once

#include <vector>

#include "host/HostCore.h"
#include "host/KorvoCoreControl.h"

namespace korvo {

inline bool ValidNotify(int mode) {
    return mode == KC_NOTIFY_NONE || mode == KC_NOTIFY_SYNC || mode == KC_NOTIFY_ASYNC;
}

// Runs body(core, notifications) under the mutex, then delivers its notifications.
template <class Body>
int Control(int notify, Body&& body) {
    if (!ValidNotify(notify)) return KO_ERR_BAD_ARGUMENT;
    HostCore& core = HostCore::Get();
    try {
        std::vector<Notification> out;
        KoPluginMsgFn fn = nullptr;
        int r;
        {
            std::lock_guard lock(core.mutex);
            r = body(core, out);
            if (notify == KC_NOTIFY_ASYNC) {
                for (const Notification& n : out) core.notifier.Post(n);
            }
            fn = core.notifier.Target();
        }
        if (notify == KC_NOTIFY_SYNC && fn != nullptr) {
            for (const Notification& n : out) fn(n.instance, n.message, n.param1, n.param2);
        }
        return r;
    } catch (...) {
        return KO_ERR_INTERNAL;
    }
}

// Runs body(core) under the mutex; for calls that notify nobody.
template <class Body>
int Locked(Body&& body) {
    return Control(KC_NOTIFY_NONE,
                   [&](HostCore& core, std::vector<Notification>&) { return body(core); });
}

// The same for the instance a call names: body(core, instance[, notifications]), or
// KO_ERR_BAD_INSTANCE when the core has no such instance.
template <class Body>
int ControlInstance(int notify, int n, Body&& body) {
    return Control(notify, [&](HostCore& core, std::vector<Notification>& out) -> int {
        HostInstance* inst = core.Instance(n);
        return inst == nullptr ? KO_ERR_BAD_INSTANCE : body(core, *inst, out);
    });
}

template <class Body>
int LockedInstance(int n, Body&& body) {
    return Locked([&](HostCore& core) -> int {
        HostInstance* inst = core.Instance(n);
        return inst == nullptr ? KO_ERR_BAD_INSTANCE : body(core, *inst);
    });
}

}  // namespace korvo
