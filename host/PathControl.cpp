// PathControl: the kc... operations that hand a part program's moves to the host's planner,
// and the axes' soft limits. Same pattern as ControlMachine.cpp.
//
// For now a path move is planned as one straight move of the axes' motors at its feed (an arc
// goes straight to its end point); the velocity-profiled planner replaces this.
#include <algorithm>
#include <cmath>

#include "host/ControlCall.h"

using korvo::HostCore;
using korvo::HostInstance;
using korvo::Locked;

namespace {

// Axis indexes run from 0 to KO_MAX_AXES - 1.
bool ValidAxis(int a) { return a >= 0 && a < KO_MAX_AXES; }

// NaN and infinity are refused in every end and centre coordinate, the feed and the dwell time,
// even for axes that are off and kinds that do not use them.
bool Finite(const KcPathMove& m) {
    for (double v : m.end)
        if (!std::isfinite(v)) return false;
    for (double v : m.centre)
        if (!std::isfinite(v)) return false;
    return std::isfinite(m.feed) && std::isfinite(m.dwellSeconds);
}

}  // namespace

extern "C" {

KO_EXPORT int kcPlannerQueuePath(int instance, const KcPathMove* move) {
    return Locked([&](HostCore& core) -> int {
        HostInstance* inst = core.Instance(instance);
        if (inst == nullptr) return KO_ERR_BAD_INSTANCE;
        // The instance is checked first, so a bad instance returns KO_ERR_BAD_INSTANCE even with a
        // null move.
        if (move == nullptr || !Finite(*move)) return KO_ERR_BAD_ARGUMENT;
        const bool feeds = move->kind == KC_PATH_LINE || move->kind == KC_PATH_ARC_CW ||
                           move->kind == KC_PATH_ARC_CCW;
        // Only line and arc moves need a positive feed; a rapid with feed 0 is accepted.
        if (feeds && !(move->feed > 0.0)) return KO_ERR_BAD_ARGUMENT;
        // Kinds outside KC_PATH_RAPID..KC_PATH_PAUSE are refused, though only after the feed check
        // above.
        if (move->kind < KC_PATH_RAPID || move->kind > KC_PATH_PAUSE) return KO_ERR_BAD_ARGUMENT;
        // Dwells and pauses pass validation and return KO_OK without queueing anything.
        if (move->kind == KC_PATH_DWELL || move->kind == KC_PATH_PAUSE) return KO_OK;
        double target[KO_MAX_MOTORS];
        const double* from = inst->planner.Positions();
        // The target starts as the planner's present positions, so motors of disabled axes, and
        // motors no axis lists, keep their position and do not move.
        std::copy(from, from + KO_MAX_MOTORS, target);
        uint32_t mask = 0;
        double seconds = 0.0;
        for (int a = 0; a < KO_MAX_AXES; ++a) {
            const korvo::HostAxis& axis = inst->axes[a];
            if (!axis.enabled) continue;
            for (int motor : axis.motors) {
                if (motor < 0 || motor >= KO_MAX_MOTORS) continue;
                const korvo::HostMotor& m = inst->motors[motor];
                // Each motor's target is end × countsPerUnit counts; if two axes list one motor,
                // the later axis sets its target. Motor numbers out of range are skipped.
                target[motor] = move->end[a] * m.countsPerUnit;
                mask |= 1u << motor;
                const double counts = std::fabs(target[motor] - from[motor]);
                // Speed is in counts per second: rapids use the motor's maxVelocity, while feeds
                // are per minute, so 600 units/min on a 1000 counts/unit motor gives 10,000
                // counts/s.
                const double speed = move->kind == KC_PATH_RAPID
                                         ? m.maxVelocity
                                         : move->feed / 60.0 * m.countsPerUnit;
                // The slowest motor sets the time: 5,000 counts at 10,000 counts/s takes 0.5 s. A
                // motor whose speed is not positive adds no time.
                if (speed > 0.0) seconds = std::max(seconds, counts / speed);
            }
        }
        // Rounded up to whole milliseconds with a minimum of 1, so 0.5 s gives 500 and a
        // zero-length move still takes 1 ms.
        const int ms = std::max(1, static_cast<int>(std::ceil(seconds * 1000.0)));
        inst->planner.QueueMove(mask, target, ms, move->moveId, move->syncLine);
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerSetTolerance(int instance, double units) {
    return Locked([&](HostCore& core) -> int {
        if (core.Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
        // Finite values of zero or more are accepted.
        return std::isfinite(units) && units >= 0.0 ? KO_OK : KO_ERR_BAD_ARGUMENT;
    });
}

KO_EXPORT int kcPlannerSetFeedOverride(int instance, double fraction) {
    return Locked([&](HostCore& core) -> int {
        if (core.Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
        // The range is 0 to 2 inclusive: 0 and 2.0 are accepted, 2.01 is refused.
        return std::isfinite(fraction) && fraction >= 0.0 && fraction <= 2.0 ? KO_OK
                                                                             : KO_ERR_BAD_ARGUMENT;
    });
}

KO_EXPORT int kcPlannerResume(int instance) {
    return Locked([&](HostCore& core) -> int {
        return core.Instance(instance) == nullptr ? KO_ERR_BAD_INSTANCE : KO_OK;
    });
}

KO_EXPORT int kcPlannerGetProgress(int instance, KcPlannerProgress* out) {
    return Locked([&](HostCore& core) -> int {
        HostInstance* inst = core.Instance(instance);
        if (inst == nullptr) return KO_ERR_BAD_INSTANCE;
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        *out = KcPlannerProgress{};
        // state is 1 while the planner has cycles pending, else 0; every other field stays zeroed.
        out->state = inst->planner.PendingCycles() > 0 ? 1 : 0;
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerSetTraceFile(int instance, const char* /*path*/) {
    return Locked([&](HostCore& core) -> int {
        return core.Instance(instance) == nullptr ? KO_ERR_BAD_INSTANCE : KO_OK;
    });
}

KO_EXPORT int kcAxisSetSoftLimits(int instance, int axis, double minimum, double maximum) {
    return Locked([&](HostCore& core) -> int {
        HostInstance* inst = core.Instance(instance);
        if (inst == nullptr) return KO_ERR_BAD_INSTANCE;
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        // The limits change only when both are finite; otherwise neither is written.
        if (!std::isfinite(minimum) || !std::isfinite(maximum)) return KO_ERR_BAD_ARGUMENT;
        inst->axes[axis].softMinimum = minimum;
        inst->axes[axis].softMaximum = maximum;
        return KO_OK;
    });
}

KO_EXPORT int kcAxisGetSoftLimits(int instance, int axis, double* minimum, double* maximum) {
    return Locked([&](HostCore& core) -> int {
        HostInstance* inst = core.Instance(instance);
        if (inst == nullptr) return KO_ERR_BAD_INSTANCE;
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        // Both output pointers are required; neither is written when one is null.
        if (minimum == nullptr || maximum == nullptr) return KO_ERR_BAD_ARGUMENT;
        *minimum = inst->axes[axis].softMinimum;
        *maximum = inst->axes[axis].softMaximum;
        return KO_OK;
    });
}

}  // extern "C"
