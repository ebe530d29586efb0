// HostPlanner: idle cycles, queued straight moves and queued records (see the header).
#include "host/HostPlanner.h"

#include <cstring>

namespace korvo {

HostPlanner::HostPlanner() { std::memset(position, 0, sizeof position); }

void HostPlanner::Idle(KoPlannerRecord* out) const {
    std::memset(out, 0, sizeof *out);
    out->motionType = KO_MOTION_NORMAL;
    out->moveId = lastMoveId;
    out->syncOutputLine = -1;
}

int HostPlanner::Next(KoPlannerRecord* out) {
    // An injected failure comes before any queued work and leaves *out untouched; a negative count
    // fails every call until Fail(0, ...) clears it, and a positive one counts down to zero.
    if (failCount != 0) {
        if (failCount > 0) --failCount;
        return failCode;
    }
    if (queue.empty()) {
        Idle(out);
        return 0;
    }
    Segment& s = queue.front();
    // A queued record is replayed as given, and the tracked position follows each valid,
    // non-skipped motor, offset included, so a later move starts where the record left it.
    if (!s.isMove) {
        *out = s.record;
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            const KoPlannerMotor& e = out->motors[m];
            if (e.valid != 0 && e.skip >= 0) position[m] = e.position + e.offset;
        }
        lastMoveId = out->moveId;
    } else {
        // The start is taken on the move's first cycle rather than when it was queued, so it
        // begins wherever earlier segments ended.
        if (!s.started) {
            std::memcpy(s.start, position, sizeof s.start);
            s.started = true;
        }
        Idle(out);
        out->moveId = s.moveId;
        lastMoveId = s.moveId;
        // With duration 4, remaining runs 5..1 and done runs 0..4. Cycles with done 0..3 give k =
        // 1/4, 2/4, 3/4, 4/4, and the fifth cycle (remaining 1) repeats the target as the
        // motor-stop cycle.
        const int done = s.duration + 1 - s.remaining;  // cycles already given
        const bool stopCycle = s.remaining == 1;
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            if ((s.mask & (1u << m)) == 0) continue;
            KoPlannerMotor& e = out->motors[m];
            e.valid = 1;
            if (stopCycle) {
                e.position = s.target[m];
                e.stopReport = 1;
            } else {
                const double k = static_cast<double>(done + 1) / s.duration;
                e.position = s.start[m] + (s.target[m] - s.start[m]) * k;
            }
            position[m] = e.position;
        }
        if (stopCycle) out->motionType = KO_MOTION_MOTOR_STOP;
        // The sync output line is sent only with the move's first cycle.
        if (done == 0) out->syncOutputLine = s.syncLine;
    }
    if (--s.remaining <= 0) queue.pop_front();
    return 0;
}

void HostPlanner::QueueMove(uint32_t motorMask, const double target[KO_MAX_MOTORS], int durationMs,
                            int moveId, int syncLine) {
    Segment s;
    s.isMove = true;
    // Only motors 0..KO_MAX_MOTORS-1 can move; higher mask bits are dropped.
    s.mask = motorMask & ((1u << KO_MAX_MOTORS) - 1);
    std::memcpy(s.target, target, sizeof s.target);
    // At least one cycle, which also keeps the division by duration in Next nonzero.
    s.duration = durationMs < 1 ? 1 : durationMs;
    s.moveId = moveId;
    s.syncLine = syncLine;
    s.remaining = s.duration + 1;
    queue.push_back(s);
}

void HostPlanner::QueueRecord(const KoPlannerRecord& record, int repeat) {
    if (repeat < 1) return;
    Segment s;
    s.record = record;
    s.moveId = record.moveId;
    s.remaining = repeat;
    queue.push_back(s);
}

void HostPlanner::Fail(int code, int count) {
    failCode = code;
    failCount = code == 0 ? 0 : count;
}

void HostPlanner::Clear() { queue.clear(); }

void HostPlanner::SetPositions(const double counts[KO_MAX_MOTORS]) {
    std::memcpy(position, counts, sizeof position);
}

int HostPlanner::PendingCycles() const {
    long total = 0;
    for (const Segment& s : queue) total += s.remaining;
    // The sum is kept in a long and capped at the int maximum.
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

}  // namespace korvo
