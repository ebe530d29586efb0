// ControlOperations: the kc... control operations on the whole core, the event log, the host
// log, registrations and the machine state, exported with C linkage (the machine's
// configuration: ControlMachine.cpp).
//
// These calls play the rest of the host for a driver: they configure the machine, act as the
// operator, and read back what the plug-in did. Each takes the core's mutex for its work;
// notifications to the plug-in (host messages) are collected under the mutex and then, for
// KC_NOTIFY_SYNC, delivered on the calling thread after the mutex is released, or for
// KC_NOTIFY_ASYNC queued to the core's host message thread. None of these calls is recorded
// in the event log, which is the plug-in's record.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/kc/ControlCall.h"

using korvo::ControlInstance;
using korvo::CopyText;
using korvo::HostCore;
using korvo::HostInstance;
using korvo::Locked;
using korvo::LockedInstance;
using korvo::Notification;

extern "C" {

// ---- Whole core ----------------------------------------------------------------------------

KO_EXPORT void kcReset(void) {
    HostCore& core = HostCore::Get();
    // The plug-in message target is cleared first, before the core's mutex is taken, so no host
    // message goes to the previous callback once the reset begins; ResetState then runs under the
    // mutex.
    core.notifier.SetTarget(nullptr);
    std::lock_guard lock(core.mutex);
    core.ResetState();
}

KO_EXPORT int kcIsStarted(void) {
    // Locked hands back the lambda's value, so this reads the started flag under the mutex and
    // reports it as 1 or 0.
    return Locked([](HostCore& core) { return core.started ? 1 : 0; });
}

// The target is set without the core's mutex; passing null disconnects the plug-in, which is what
// kcReset does before resetting.
KO_EXPORT void kcSetPluginMsg(KoPluginMsgFn msg) { HostCore::Get().notifier.SetTarget(msg); }

KO_EXPORT int kcWaitNotifications(int timeoutMs) {
    // WaitIdle's boolean is mapped to a result code: true gives KO_OK, false (not idle within
    // timeoutMs) gives KO_ERR_END.
    return HostCore::Get().notifier.WaitIdle(timeoutMs) ? KO_OK : KO_ERR_END;
}

KO_EXPORT void kcSetEnableEcho(int on) {
    Locked([&](HostCore& core) {
        // Any nonzero value turns echo on; the KO_OK is only there to give Locked a return value,
        // and this export discards it.
        core.enableEcho = on != 0;
        return KO_OK;
    });
}

KO_EXPORT int kcFailOperation(const char* op, int code, int count) {
    // A null or empty operation name is refused before the mutex is taken; code and count go to
    // SetFailure unchecked. CoreCall looks failures up by the operation name it is given (for
    // example "koRegSetValue") and skips the body when TakeFailure reports one.
    if (op == nullptr || *op == '\0') return KO_ERR_BAD_ARGUMENT;
    return Locked([&](HostCore& core) {
        core.SetFailure(op, code, count);
        return KO_OK;
    });
}

// ---- Event log -----------------------------------------------------------------------------

KO_EXPORT int kcEventRead(uint64_t fromSeq, KcEvent* out, int max) {
    // The return value is whatever Read reports, passed through unchanged; out must hold up to max
    // events from fromSeq on.
    return Locked([&](HostCore& core) { return core.events.Read(fromSeq, out, max); });
}

KO_EXPORT int kcEventText(uint64_t seq, char* out, int size) {
    // The text of the one event numbered seq is written into out, bounded by size bytes; the
    // result is passed through from Text.
    return Locked([&](HostCore& core) { return core.events.Text(seq, out, size); });
}

KO_EXPORT uint64_t kcEventLastSeq(void) {
    HostCore& core = HostCore::Get();
    // The value is read under the mutex, so it describes the log at one instant; new events may be
    // appended as soon as the lock is released.
    std::lock_guard lock(core.mutex);
    return core.events.LastSeq();
}

KO_EXPORT uint64_t kcEventOldestSeq(void) {
    HostCore& core = HostCore::Get();
    std::lock_guard lock(core.mutex);
    return core.events.OldestSeq();
}

KO_EXPORT uint64_t kcEventCount(const char* op) {
    HostCore& core = HostCore::Get();
    // Unlike kcFailOperation, op is passed to Count without any null or empty check.
    std::lock_guard lock(core.mutex);
    return core.events.Count(op);
}

KO_EXPORT void kcEventSetCapacity(int events) {
    Locked([&](HostCore& core) {
        // Requests below 16, including zero and negatives, become 16 (for example -5 gives 16, 100
        // stays 100); clamping before the cast keeps a negative int from turning into a huge
        // size_t.
        core.events.SetCapacity(events < 16 ? 16 : static_cast<size_t>(events));
        return KO_OK;
    });
}

// ---- Host log, plug-ins, devices -----------------------------------------------------------

KO_EXPORT int kcLogCount(void) {
    // The host log's size is cast to int for the C interface.
    return Locked([](HostCore& core) { return static_cast<int>(core.log.size()); });
}

KO_EXPORT int kcLogGet(int index, KcLogEntry* out) {
    return Locked([&](HostCore& core) -> int {
        // out is checked before index, so a null out with a bad index reports KO_ERR_BAD_ARGUMENT
        // rather than KO_ERR_BAD_INDEX.
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        // The negative check comes first, so the later size_t cast only ever sees a non-negative
        // index.
        if (index < 0 || static_cast<size_t>(index) >= core.log.size()) return KO_ERR_BAD_INDEX;
        *out = core.log[static_cast<size_t>(index)];
        return KO_OK;
    });
}

KO_EXPORT int kcPluginCount(void) {
    return Locked([](HostCore& core) { return static_cast<int>(core.plugins.size()); });
}

KO_EXPORT int kcPluginGet(int index, KcPluginInfo* out) {
    return Locked([&](HostCore& core) -> int {
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        if (index < 0 || static_cast<size_t>(index) >= core.plugins.size()) {
            return KO_ERR_BAD_INDEX;
        }
        const korvo::PluginRegistration& p = core.plugins[static_cast<size_t>(index)];
        // The record is zeroed first so that fields and text tails not written below read as zero;
        // CopyText is bounded by each field's size.
        std::memset(out, 0, sizeof *out);
        out->pluginHandle = p.pluginHandle;
        out->type = p.type;
        CopyText(out->maker, sizeof out->maker, p.maker);
        CopyText(out->title, sizeof out->title, p.title);
        CopyText(out->version, sizeof out->version, p.version);
        return KO_OK;
    });
}

KO_EXPORT int kcDeviceCount(void) {
    return Locked([](HostCore& core) {
        int n = 0;
        // Foreign devices are not counted, which matches the indexing in kcDeviceGet.
        for (const auto& d : core.devices) n += d.foreign ? 0 : 1;
        return n;
    });
}

KO_EXPORT int kcDeviceGet(int index, KcDeviceInfo* out) {
    return Locked([&](HostCore& core) -> int {
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        // seen advances only for non-foreign devices, because the || skips the increment for
        // foreign ones; it starts at -1 so index 0 is the first own device. With devices [own,
        // foreign, own], index 1 lands on i = 2.
        int seen = -1;
        for (size_t i = 0; i < core.devices.size(); ++i) {
            const korvo::HostDevice& d = core.devices[i];
            if (d.foreign || ++seen != index) continue;
            std::memset(out, 0, sizeof *out);
            // The handle number is the position in the whole devices vector plus one, foreign
            // devices included; in the example above, index 1 yields handle number 3.
            out->handle = KO_MAKE_HANDLE(KO_HANDLE_KIND_DEVICE, i + 1);
            out->instance = d.instance;
            out->pluginId = d.pluginId;
            out->type = d.type;
            // The I/O and register counts come from matching this device handle across every I/O
            // and register; the memset has already set them to zero.
            for (const auto& io : core.ios) out->ioCount += io.device == out->handle ? 1 : 0;
            for (const auto& r : core.registers) {
                out->registerCount += r.device == out->handle ? 1 : 0;
            }
            CopyText(out->name, sizeof out->name, d.name);
            CopyText(out->description, sizeof out->description, d.description);
            return KO_OK;
        }
        // Reached when index is negative or at least the number of own devices.
        return KO_ERR_BAD_INDEX;
    });
}

// ---- Machine state and operator actions ----------------------------------------------------

KO_EXPORT int kcGetInstanceState(int instance, KcInstanceState* out) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        // The snapshot is zeroed first, then filled field by field from the instance.
        std::memset(out, 0, sizeof *out);
        out->enabled = inst.enabled ? 1 : 0;
        out->moveId = inst.moveId;
        out->cycleTime = inst.cycleTime;
        out->threadingRate = inst.threadingRate;
        out->spindleDirection = inst.spindleDirection;
        out->spindleRange = inst.spindleRange;
        out->spindleCommandRPM = inst.spindleCommandRPM;
        out->spindleSensorRPM = inst.spindleSensorRPM;
        out->probeCompleteCount = inst.probeCompleteCount;
        out->probeMoveStage = inst.probeMoveStage;
        out->motionSyncCount = inst.motionSyncCount;
        out->clearPlannerCount = inst.clearPlannerCount;
        // Pending cycles and positions come from the planner, not from the motors' own positions
        // that the plug-in sets.
        out->plannerPendingCycles = inst.planner.PendingCycles();
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            out->plannerPosition[m] = inst.planner.Positions()[m];
            out->probePosition[m] = inst.probePosition[static_cast<size_t>(m)];
        }
        for (int i = 0; i < KO_MAX_MPGS; ++i) {
            out->mpgCountsPerDetent[i] = inst.mpgCountsPerDetent[static_cast<size_t>(i)];
            out->mpgCounts[i] = inst.mpgCounts[static_cast<size_t>(i)];
        }
        // lastError is truncated to the record's field size.
        CopyText(out->lastError, sizeof out->lastError, inst.lastError);
        return KO_OK;
    });
}

KO_EXPORT int kcCntlSetEnabled(int instance, int enabled, int notify) {
    // The flag is stored and a MSG_ENABLE_CHANGED notification is queued even when the state does
    // not change; its first parameter is 1 or 0 and its second is 0, in the instance, message, p1,
    // p2 order of Notification.
    return ControlInstance(
        notify, instance,
        [&](HostCore&, HostInstance& inst, std::vector<Notification>& out) -> int {
            inst.enabled = enabled != 0;
            out.push_back({instance, MSG_ENABLE_CHANGED, enabled != 0 ? 1 : 0, 0});
            return KO_OK;
        });
}

KO_EXPORT int kcCntlSetLastError(int instance, const char* text) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // A null text is stored as an empty string.
        inst.lastError = text ? text : "";
        return KO_OK;
    });
}

KO_EXPORT int kcPoundVarSet(int instance, int variable, double value) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // Only the index is checked; any double, including NaN, is stored.
        if (variable < 0 || variable >= KO_MAX_POUND_VARS) return KO_ERR_BAD_INDEX;
        inst.poundVars[variable] = value;
        return KO_OK;
    });
}

KO_EXPORT int kcPoundVarGet(int instance, int variable, double* value) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // The index is checked before the out pointer, so a bad variable with a null pointer
        // reports KO_ERR_BAD_INDEX.
        if (variable < 0 || variable >= KO_MAX_POUND_VARS) return KO_ERR_BAD_INDEX;
        if (value == nullptr) return KO_ERR_BAD_ARGUMENT;
        auto it = inst.poundVars.find(variable);
        *value = it == inst.poundVars.end() ? 0.0 : it->second;
        return KO_OK;
    });
}

}  // extern "C"
