// PathControl: the kc... operations that hand a part program's moves to the host's planner,
// and the axes' soft limits. Same pattern as ControlMachine.cpp.
//
// The planner takes a snapshot of the machine (which motors follow each axis, each axis's
// velocity and acceleration from its slowest motor) with every move queued, so a change of the
// axis mapping or motor scales applies to the moves queued after it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "host/kc/ControlCall.h"

using korvo::HostCore;
using korvo::HostInstance;
using korvo::LockedInstance;

namespace {

// Axes are numbered 0 to KO_MAX_AXES - 1.
bool ValidAxis(int a) { return a >= 0 && a < KO_MAX_AXES; }

// MachineOf builds the planner's view of the instance. Scales are copied for every motor, and
// velocity, acceleration and soft limits are filled only for enabled axes. Disabled axes keep
// PlannerMachine's own initial values.
korvo::PlannerMachine MachineOf(const HostInstance& inst) {
    korvo::PlannerMachine pm;
    for (int m = 0; m < KO_MAX_MOTORS; ++m) pm.countsPerUnit[m] = inst.motors[m].countsPerUnit;
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        const korvo::HostAxis& axis = inst.axes[a];
        if (!axis.enabled) continue;
        int slot = 0;
        // Motors with out-of-range indices or unusable scales are skipped without taking a slot,
        // so the kept motors pack into the front of axisMotors[a].
        for (int m : axis.motors) {
            if (m < 0 || m >= KO_MAX_MOTORS) continue;
            const korvo::HostMotor& motor = inst.motors[m];
            // The absolute value lets a reversed motor (negative counts per unit) still give
            // positive rates.
            const double cpu = std::fabs(motor.countsPerUnit);
            // Written as !(cpu > 0.0) so that a NaN scale is skipped along with a zero scale.
            if (!(cpu > 0.0)) continue;
            pm.axisMotors[a][slot++] = m;
            // Counts per second are divided by counts per unit to give units per second, and the
            // axis takes the minimum over its motors. For example, 1000 counts/s at 100
            // counts/unit gives 10, and 600 at 50 gives 12, so the axis is limited to 10.
            pm.velocity[a] = std::min(pm.velocity[a], std::fabs(motor.maxVelocity) / cpu);
            pm.accel[a] = std::min(pm.accel[a], std::fabs(motor.maxAccel) / cpu);
        }
        pm.softMinimum[a] = axis.softMinimum;
        pm.softMaximum[a] = axis.softMaximum;
    }
    return pm;
}

}  // namespace

extern "C" {

KO_EXPORT int kcPlannerQueuePath(int instance, const KcPathMove* move) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        if (move == nullptr) return KO_ERR_BAD_ARGUMENT;
        // The snapshot is rebuilt on every call, under the same lock as the queueing, so it
        // reflects the configuration at this instant.
        inst.planner.SetMachine(MachineOf(inst));
        int axis = -1;
        // QueuePath reports the axis whose soft limits the move leaves through its out-parameter;
        // it stays -1 when none does. QueuePath's own result is returned either way, with the
        // trace added only as a note.
        const int r = inst.planner.QueuePath(*move, &axis);
        if (axis >= 0) {
            core.Trace(instance, "Planner: line " + std::to_string(move->line) +
                                     " leaves the soft limits of axis " + std::to_string(axis));
        }
        return r;
    });
}

KO_EXPORT int kcPlannerSetTolerance(int instance, double units) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // NaN, infinities and negative values are refused; zero is accepted.
        if (!std::isfinite(units) || units < 0.0) return KO_ERR_BAD_ARGUMENT;
        inst.planner.SetTolerance(units);
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerSetFeedOverride(int instance, double fraction) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // The fraction must lie between 0 and 2 inclusive: 1.5 is accepted, 2.01 and -0.1 are
        // refused.
        if (!std::isfinite(fraction) || fraction < 0.0 || fraction > 2.0)
            return KO_ERR_BAD_ARGUMENT;
        inst.planner.SetFeedOverride(fraction);
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerResume(int instance) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        inst.planner.Resume();
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerGetProgress(int instance, KcPlannerProgress* out) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        inst.planner.Progress(*out);
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerSetTraceFile(int instance, const char* path) {
    // The file is opened and the old trace drained and closed outside the core's mutex.
    std::unique_ptr<korvo::PlannerTrace> next;
    // A null or empty path leaves next empty, so SetTrace receives null and tracing stops. A named
    // path is checked against the instance first, so no file is created for a bad instance.
    if (path != nullptr && path[0] != '\0') {
        if (HostCore::Get().Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
        next = korvo::PlannerTrace::Open(path);
        if (!next) return KO_ERR_IO;
    }
    std::unique_ptr<korvo::PlannerTrace> old;
    // Only the pointer swap happens under the lock; the move leaves next empty.
    const int r = LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        old = inst.planner.SetTrace(std::move(next));
        return KO_OK;
    });
    // The previous trace is destroyed here, after LockedInstance has released the mutex.
    old.reset();
    return r;
}

KO_EXPORT int kcAxisSetSoftLimits(int instance, int axis, double minimum, double maximum) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        // Only finiteness is checked, and the pair is stored as given. MachineOf copies these
        // limits into the planner when the next path is queued.
        if (!std::isfinite(minimum) || !std::isfinite(maximum)) return KO_ERR_BAD_ARGUMENT;
        inst.axes[axis].softMinimum = minimum;
        inst.axes[axis].softMaximum = maximum;
        return KO_OK;
    });
}

KO_EXPORT int kcAxisGetSoftLimits(int instance, int axis, double* minimum, double* maximum) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        // The axis is checked before the pointers, so a bad axis with null pointers reports
        // KO_ERR_BAD_INDEX.
        if (minimum == nullptr || maximum == nullptr) return KO_ERR_BAD_ARGUMENT;
        *minimum = inst.axes[axis].softMinimum;
        *maximum = inst.axes[axis].softMaximum;
        return KO_OK;
    });
}

}  // extern "C"
