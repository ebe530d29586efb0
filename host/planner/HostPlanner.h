// HostPlanner: the substitute host's motion planner, one per host instance.
//
// The plug-in pulls one planner cycle (one millisecond of motion) at a time with
// koMotionCyclePlannerEx. Without work the planner answers idle cycles: no valid motor entry,
// so the plug-in makes no motion vector. Two kinds of work share one queue, in the order given:
//
// - Raw work for tests and scripts: straight moves of chosen motors interpolated linearly over a
//   number of cycles and followed by one motor-stop cycle, arbitrary records (threading,
//   rigid-tap and probe motion types) repeated a number of times, and injected planner errors.
// - A part program's path moves (QueuePath) in machine units: lines, rapids, arcs, dwells and
//   pauses. QueuePath turns them into path segments (PathGeometry, speed limits, corner blends
//   and junction speeds from LookAhead) and the cycle walks them at the path speed of an online
//   trapezoid (VelocityProfile) under the exit limits of a look-ahead window. Each axis's motors
//   follow the axis through their counts per unit.
//
// Motors come to rest with a motor-stop cycle (type 15) only where they truly rest: at the end
// of what is queued, before a dwell, a pause or raw work, and after a stop. An exact-stop corner
// inside a program is not a rest: its cycles keep giving positions, so the plug-in's streaming
// does not end its tick there and the board is not starved at every corner. A motor reported
// stopped must be confirmed still (ConfirmStill, koMotionSetStill) before a path move that moves
// it starts; after kStillTimeoutMs the planner goes on and leaves a notice for the host log.
//
// Every cycle is planned from fixed state and the queue; only queueing allocates (the queue
// grows), so Next() makes no heap call in steady state. Not locked: the core's mutex guards it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "host/planner/LookAhead.h"
#include "host/planner/PathGeometry.h"
#include "host/planner/PathRing.h"
#include "host/planner/PlannerTrace.h"

namespace korvo {

// What the planner needs of the machine: which motors follow each axis and how fast each axis
// may go. Taken from the host's axes and motors when path moves are queued.
struct PlannerMachine {
    std::array<std::array<int, KO_AXIS_MOTOR_SLOTS>, KO_MAX_AXES> axisMotors;  // -1: empty
    std::array<double, KO_MAX_MOTORS> countsPerUnit;
    AxisVector velocity;     // units/s, the slowest motor of the axis
    AxisVector accel;        // units/s^2
    AxisVector softMinimum;  // units; an axis with minimum >= maximum has no soft limits
    AxisVector softMaximum;

    PlannerMachine();
    uint32_t MotorsOf(int axis) const;
    bool Moves(int axis) const { return MotorsOf(axis) != 0; }
};

class HostPlanner {
public:
    static constexpr int kStillTimeoutMs = 2000;
    static constexpr int kWindow = 256;  // segments the look-ahead considers at most

    HostPlanner();

    // Fills one cycle; returns 0, or the injected error code (the record is then untouched).
    // nowNs: a monotonic clock, for the motor-still time-out.
    int Next(KoPlannerRecord* out, int64_t nowNs);
    int Next(KoPlannerRecord* out);

    // ---- Raw work ----
    // motionType: the type of the move's cycles (KO_MOTION_PROBE for a probing move); its
    // motor-stop cycle is type 15 whatever it is.
    void QueueMove(uint32_t motorMask, const double target[KO_MAX_MOTORS], int durationMs,
                   int moveId, int syncLine, int motionType = KO_MOTION_NORMAL);
    void QueueRecord(const KoPlannerRecord& record, int repeat);
    void Fail(int code, int count);

    // ---- Part programs ----
    void SetMachine(const PlannerMachine& machine);
    // KO_OK, or KO_ERR_BAD_ARGUMENT (nothing queued) for a move that cannot be planned or that
    // leaves an axis's soft limits (then *limitAxis names the axis, else it is -1).
    int QueuePath(const KcPathMove& move, int* limitAxis = nullptr);
    void SetTolerance(double units);
    void SetFeedOverride(double fraction);
    void Resume();
    void ConfirmStill(int motor);
    void Progress(KcPlannerProgress& out) const;
    // Installs a trace (nullptr: none) and hands back the previous one, to be destroyed by the
    // caller outside the core's mutex.
    std::unique_ptr<PlannerTrace> SetTrace(std::unique_ptr<PlannerTrace> trace);
    // A text for the host log left by the last Next(), or nullptr; taken once.
    const char* TakeNotice();
    // The rigid tap whose cycle (motion type 6) the last Next gave: start and end positions of
    // every motor (counts) and the feed, units per minute. False when none is waiting; once.
    bool TakeRigidTap(KoRigidTapRecord* out);
    // True while path moves execute; CommandedFeed is then their programmed speed after the
    // override (rapids: the rapid speed), units per minute.
    bool PathActive() const { return pathActive; }
    double CommandedFeed() const { return commandedFeed; }

    // Raw work is dropped at once; path motion in progress brakes along the path within the
    // limits (progress state 3), then the rest of the program is dropped and the motors are
    // reported stopped. Moves queued after the call run afterwards.
    void Clear();
    // The plug-in's positions become the planner's: motion in progress ends where it is, a
    // stop in progress is complete, and the next path move starts from the new positions.
    void SetPositions(const double counts[KO_MAX_MOTORS]);

    int PendingCycles() const;
    const double* Positions() const { return position; }

private:
    struct Segment {
        bool isMove = false;
        uint32_t mask = 0;
        double start[KO_MAX_MOTORS] = {};
        double target[KO_MAX_MOTORS] = {};
        int duration = 0;
        int syncLine = -1;
        int motionType = KO_MOTION_NORMAL;
        bool started = false;
        KoPlannerRecord record = {};
        int moveId = 0;
        int remaining = 0;  // cycles left, the stop cycle of a move included
        uint64_t seq = 0;
    };

    struct PathSegment {
        enum class Kind { MOTION, DWELL, PAUSE, MARKER };
        Kind kind = Kind::MOTION;
        PathGeometry geo;
        double origLength = 0.0;  // a line's length before blends trimmed it
        bool rapid = false;
        bool blend = false;
        bool programArc = false;  // rebuilt as an arc when re-planned from another start
        int plane = 17;
        bool clockwise = false;
        int turns = 0;
        double arcCentre[3] = {};
        double feed = 0.0;       // units/s as programmed (rapid: the rapid speed)
        double cap = 0.0;        // units/s the geometry and the axes allow
        double accel = 0.0;      // units/s^2 along the path
        double bendAccel = 0.0;  // units/s^2 a direction change at its ends may spend
        double junction = 0.0;   // units/s at its end toward the next segment
        double exitLimit = 0.0;  // look-ahead result
        bool exactStop = false;
        uint32_t motorMask = 0;
        int line = 0;
        int moveId = 0;
        int syncLine = -1;
        int dwellMs = 0;
        // KO_MOTION_THREADING for a threading move, KO_MOTION_RIGID_TAP for a rigid tap.
        int motionType = KO_MOTION_NORMAL;
        double tapBottom = 0.0;  // rigid tap: Z's end, units
        double tapFeed = 0.0;    // rigid tap: units per minute
        bool firstOfMove = true;
        bool lastOfMove = true;
        uint64_t seq = 0;
    };

    enum class Source { NONE, RAW, PATH };

    void Idle(KoPlannerRecord* out) const;
    void NextRaw(KoPlannerRecord* out);
    Source NextSource() const;
    void StepMotion(KoPlannerRecord* out, int64_t nowNs);
    // StepMotion with the motion type of `front` (threading) on its cycles.
    void StepMotionOf(const PathSegment& front, KoPlannerRecord* out, int64_t nowNs);
    void RestRecord(KoPlannerRecord* out, const PathSegment& seg);
    void StopReport(KoPlannerRecord* out);
    void FinishFront();
    void EnterSegment(PathSegment& seg);
    void CompleteStop();
    void WriteAxes(KoPlannerRecord* out);
    void RefreshLookAhead();
    void ComputeLimits(PathSegment& seg) const;
    double Target(const PathSegment& seg) const;
    double ChordTolerance() const;
    AxisVector CurrentAxes() const;
    AxisVector AxesOf(const double counts[KO_MAX_MOTORS]) const;
    AxisVector QueuedRawEnd() const;  // where the machine stands once queued raw work is done
    bool Rebase(PathSegment& seg, const AxisVector& from);
    int LeavesSoftLimits(const PathGeometry& g) const;  // the axis, or -1
    void Notice(const char* format, ...);
    void Trace(const KoPlannerRecord& record);

    // Raw work
    std::deque<Segment> queue;
    double position[KO_MAX_MOTORS];
    int lastMoveId = 0;
    int failCode = 0;
    int failCount = 0;
    uint64_t nextSeq = 1;

    // Path
    PlannerMachine machine;
    PathRing<PathSegment> path;
    AxisVector axisPos{};       // where the path stands, units
    bool axisPosValid = false;  // false: derive from the motor positions
    AxisVector queueEnd{};      // where the last queued path move ends
    double tolerance = 0.0;
    double feedOverride = 1.0;
    double s = 0.0;         // units along the front segment
    double v = 0.0;         // path speed, units/s
    bool inMotion = false;  // the front segment has started and not come to rest
    bool rebaseFront = false;
    bool stopping = false;
    uint64_t dropBefore = 0;  // a stop drops the path items queued before this number
    bool lookAheadDirty = true;
    int dwellLeft = -1;
    bool pauseHeld = false;
    bool resumeRequested = false;
    uint32_t movedMask = 0;  // motors moved since their last motor-stop report
    std::array<int, KO_MAX_MOTORS> stillOwed{};
    int64_t waitSince = -1;
    std::array<int, 64> syncPending{};  // output lines waiting for a cycle of their own
    int syncCount = 0;
    bool pathActive = false;
    bool runActive = false;      // a program runs: counts elapsed cycles
    bool restReportDue = false;  // a stop ended motion: report even if motion follows
    int windowCount = 0;
    double commandedFeed = 0.0;
    int currentLine = 0;
    int currentMoveId = 0;
    // Motion type of the path segment being carried out (threading, rigid tap, else normal).
    int currentMotionType = KO_MOTION_NORMAL;
    bool rigidTapReady = false;
    KoRigidTapRecord rigidTap{};
    int queuedMoves = 0;     // path moves queued and not finished, dropped ones included
    int droppedPending = 0;  // of those, moves a stop in progress will drop
    int movesDone = 0;
    int64_t elapsedCycles = 0;
    std::array<LookAheadEntry, kWindow> window{};
    std::array<double, kWindow> windowExit{};
    std::unique_ptr<PlannerTrace> trace;
    char notice[256] = {};
    bool noticePending = false;
};

}  // namespace korvo
