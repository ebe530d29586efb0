// CoreCall: the one path every ko... operation takes through the host core.
//
// Each operation is two small lambdas: one writes its arguments into the event's JSON text,
// the other does the work and may add out-values and notifications. CoreCall holds the core's
// mutex around both, refuses calls before core_start, applies injected failures, turns any
// exception into KO_ERR_INTERNAL (nothing may be thrown into a plug-in), records the event,
// and queues notifications for the host message thread. Notifications are never delivered
// from here directly: the caller is the plug-in, inside its own call.
#pragma once

#include "host/ArgWriter.h"
#include "host/HostCore.h"

namespace korvo {

struct CallContext {
    HostCore& core;
    ArgWriter args;
    int instance = -1;

    // Records an instance argument and makes it the event's instance.
    CallContext& Inst(int n) {
        instance = n;
        args.Int("instance", n);
        return *this;
    }
    // Records a handle argument, with the object's name when it has one.
    CallContext& Handle(const char* key, KoHandle h);
    void Notify(int inst, int message, int p1, int p2) {
        core.notifier.Post(Notification{inst, message, p1, p2});
    }
};

inline bool ValidAxis(int axis) { return axis >= 0 && axis < KO_MAX_AXES; }
inline bool ValidMotor(int motor) { return motor >= 0 && motor < KO_MAX_MOTORS; }
inline bool ValidMpg(int mpg) { return mpg >= 0 && mpg < KO_MAX_MPGS; }

template <class WriteArgs, class Body>
int CoreCall(const char* op, WriteArgs&& writeArgs, Body&& body) {
    HostCore& core = HostCore::Get();
    try {
        std::lock_guard lock(core.mutex);
        CallContext ctx{core, ArgWriter{&core.argText}};
        int result = KO_OK;
        writeArgs(ctx);
        if (!core.started) {
            result = KO_ERR_NOT_STARTED;
        } else if (!core.TakeFailure(op, &result)) {
            result = body(ctx);
        }
        core.events.Append(op, ctx.instance, core.ThreadNumber(), result, ctx.args.Text(),
                           core.Now());
        return result;
    } catch (...) {
        return KO_ERR_INTERNAL;
    }
}

// A CoreCall on the instance the call names: body(context, instance), or the call ends with
// KO_ERR_BAD_INSTANCE when the core has no such instance.
template <class WriteArgs, class Body>
int InstanceCall(const char* op, int n, WriteArgs&& writeArgs, Body&& body) {
    return CoreCall(op, writeArgs, [&](CallContext& c) -> int {
        HostInstance* inst = c.core.Instance(n);
        return inst == nullptr ? KO_ERR_BAD_INSTANCE : body(c, *inst);
    });
}

}  // namespace korvo
