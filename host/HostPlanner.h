// HostPlanner: the substitute host's motion planner, one per host instance.
//
// The plug-in pulls one planner cycle (one millisecond of motion) at a time with
// koMotionCyclePlannerEx. Without work the planner answers idle cycles: no valid motor entry,
// so the plug-in makes no motion vector. A driver can queue straight moves (interpolated
// linearly over a number of cycles and followed by one motor-stop cycle, as a real planner
// reports motors coming to rest), arbitrary records (threading, rigid-tap and probe motion
// types), and planner errors. Moves are expanded lazily, cycle by cycle, so a long move costs
// no memory. Not locked: the core's mutex guards it.
#pragma once

#include <cstdint>
#include <deque>

#include "host/KorvoCore.h"

namespace korvo {

class HostPlanner {
public:
    HostPlanner();

    // Fills one cycle; returns 0, or the injected error code (the record is then untouched).
    int Next(KoPlannerRecord* out);

    void QueueMove(uint32_t motorMask, const double target[KO_MAX_MOTORS], int durationMs,
                   int moveId, int syncLine);
    void QueueRecord(const KoPlannerRecord& record, int repeat);
    void Fail(int code, int count);
    void Clear();  // drops queued motion; the position stays where the last cycle left it
    void SetPositions(const double counts[KO_MAX_MOTORS]);

    int PendingCycles() const;
    const double* Positions() const { return position; }

private:
    struct Segment {
        bool isMove = false;
        // Move
        uint32_t mask = 0;
        double start[KO_MAX_MOTORS] = {};
        double target[KO_MAX_MOTORS] = {};
        int duration = 0;
        int syncLine = -1;
        bool started = false;
        // Record
        KoPlannerRecord record = {};
        // Both
        int moveId = 0;
        int remaining = 0;  // cycles left, the stop cycle of a move included
    };

    void Idle(KoPlannerRecord* out) const;

    std::deque<Segment> queue;
    double position[KO_MAX_MOTORS];
    int lastMoveId = 0;
    int failCode = 0;
    int failCount = 0;
};

}  // namespace korvo
