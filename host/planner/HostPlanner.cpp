// HostPlanner: raw work and part programs, one planner cycle at a time (see the header).
#include "host/planner/HostPlanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/planner/VelocityProfile.h"

namespace korvo {

namespace {

constexpr double kDt = 0.001;  // one planner cycle, seconds
// An infinite limit means none. PlannerMachine starts every velocity and acceleration at kInf, and
// ComputeLimits replaces an infinite result with a large finite one.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Shares of an axis's acceleration: along a line, and along and across an arc (their vector sum
// stays below the whole), leaving a tenth for the change of direction at a junction.
constexpr double kLineAccel = 0.9;
constexpr double kArcTangent = 0.55;
// sqrt(0.55² + 0.7²) ≈ 0.89, so tangent and normal acceleration together stay just under the 0.9 a
// line may use.
constexpr double kArcNormal = 0.7;
constexpr double kBendAccel = 0.1;
constexpr double kCorner = 1e-4;         // radians: a smaller bend is no corner
constexpr double kDefaultChord = 0.001;  // units: chord error of arcs without a tolerance
constexpr double kSpeedless = 1e-9;      // units/s: at rest
constexpr double kSamePlace = 1e-9;      // units

}  // namespace

// The defaults describe a machine with no motors mapped (-1 in every slot), one count per unit and
// no velocity or acceleration limit. Soft limits start disabled, because LeavesSoftLimits skips an
// axis whose minimum is not below its maximum.
PlannerMachine::PlannerMachine() {
    for (auto& slots : axisMotors) slots.fill(-1);
    countsPerUnit.fill(1.0);
    velocity.fill(kInf);
    accel.fill(kInf);
    softMinimum.fill(0.0);
    softMaximum.fill(0.0);
}

// Ids outside [0, KO_MAX_MOTORS) are skipped, so free slots (-1) add nothing: slots {0, 3, -1}
// give mask 0b1001.
uint32_t PlannerMachine::MotorsOf(int axis) const {
    uint32_t mask = 0;
    for (int m : axisMotors[axis])
        if (m >= 0 && m < KO_MAX_MOTORS) mask |= 1u << m;
    return mask;
}

HostPlanner::HostPlanner() { std::memset(position, 0, sizeof position); }

// ---- Raw work ----------------------------------------------------------------------------

void HostPlanner::Idle(KoPlannerRecord* out) const {
    // syncOutputLine -1 means no output line; Next relies on it to find the cycles that can carry
    // a pending line.
    std::memset(out, 0, sizeof *out);
    out->motionType = KO_MOTION_NORMAL;
    out->moveId = lastMoveId;
    out->syncOutputLine = -1;
}

void HostPlanner::NextRaw(KoPlannerRecord* out) {
    // Raw work sets motor counts directly, so the cached axis position no longer matches; it is
    // rebuilt from the counts when next needed.
    axisPosValid = false;
    Segment& sg = queue.front();
    // A record segment is replayed as given on each of its remaining cycles. Only motors marked
    // valid with a non-negative skip move the planner's position, to position plus offset.
    if (!sg.isMove) {
        *out = sg.record;
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            const KoPlannerMotor& e = out->motors[m];
            if (e.valid != 0 && e.skip >= 0) position[m] = e.position + e.offset;
        }
        lastMoveId = out->moveId;
    } else {
        // The start is taken on the move's first cycle, not when it is queued, so a move queued
        // behind others starts wherever they left the motors.
        if (!sg.started) {
            std::memcpy(sg.start, position, sizeof sg.start);
            sg.started = true;
        }
        Idle(out);
        out->moveId = sg.moveId;
        lastMoveId = sg.moveId;
        // remaining starts at duration + 1: that is duration interpolating cycles, then one stop
        // cycle. For duration 3 the cycles give k = 1/3, 2/3 and 1, and the fourth repeats the
        // target with a stop report.
        const int done = sg.duration + 1 - sg.remaining;  // cycles already given
        const bool stopCycle = sg.remaining == 1;
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            if ((sg.mask & (1u << m)) == 0) continue;
            KoPlannerMotor& e = out->motors[m];
            e.valid = 1;
            if (stopCycle) {
                e.position = sg.target[m];
                e.stopReport = 1;
                // Each stop report adds one still confirmation owed for the motor. A path move
                // that uses the motor waits in StepMotion until ConfirmStill pays it or the
                // timeout passes.
                ++stillOwed[m];
            } else {
                const double k = static_cast<double>(done + 1) / sg.duration;
                e.position = sg.start[m] + (sg.target[m] - sg.start[m]) * k;
            }
            position[m] = e.position;
        }
        out->motionType = stopCycle ? KO_MOTION_MOTOR_STOP : sg.motionType;
        // The move's output line goes out only with its first cycle.
        if (done == 0) out->syncOutputLine = sg.syncLine;
    }
    // The segment leaves the queue on the cycle that uses its last count.
    if (--sg.remaining <= 0) queue.pop_front();
}

void HostPlanner::QueueMove(uint32_t motorMask, const double target[KO_MAX_MOTORS], int durationMs,
                            int moveId, int syncLine, int motionType) {
    Segment sg;
    sg.isMove = true;
    sg.motionType = motionType;
    sg.mask = motorMask & ((1u << KO_MAX_MOTORS) - 1);
    std::memcpy(sg.target, target, sizeof sg.target);
    // Every move gets at least one cycle, so the division at k never divides by zero, and the
    // target is reached on the last interpolating cycle.
    sg.duration = durationMs < 1 ? 1 : durationMs;
    sg.moveId = moveId;
    sg.syncLine = syncLine;
    sg.remaining = sg.duration + 1;
    // seq orders raw work against path segments; NextSource runs whichever was queued first.
    sg.seq = nextSeq++;
    queue.push_back(sg);
}

void HostPlanner::QueueRecord(const KoPlannerRecord& record, int repeat) {
    // A repeat below one queues nothing.
    if (repeat < 1) return;
    Segment sg;
    sg.record = record;
    sg.moveId = record.moveId;
    sg.remaining = repeat;
    sg.seq = nextSeq++;
    queue.push_back(sg);
}

// A code of zero clears the failure. Otherwise Next returns code for the next count cycles without
// touching the record or the queues, so Fail(c, 2) fails two cycles. A negative count is never
// counted down, so it fails every cycle until Fail(0, ...).
void HostPlanner::Fail(int code, int count) {
    failCode = code;
    failCount = code == 0 ? 0 : count;
}

// ---- The cycle ---------------------------------------------------------------------------

int HostPlanner::Next(KoPlannerRecord* out) {
    // Uses the steady clock, so the still-confirmation timeout is unaffected by wall-clock
    // changes; the other overload takes the time in nanoseconds directly.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Next(out, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

HostPlanner::Source HostPlanner::NextSource() const {
    // When both sources hold work, the one queued first by seq goes first, so raw work queued
    // between two path moves runs between them.
    if (queue.empty()) return path.Empty() ? Source::NONE : Source::PATH;
    if (path.Empty()) return Source::RAW;
    return queue.front().seq < path[0].seq ? Source::RAW : Source::PATH;
}

int HostPlanner::Next(KoPlannerRecord* out, int64_t nowNs) {
    // While failing, out is left untouched and no state advances.
    if (failCount != 0) {
        if (failCount > 0) --failCount;
        return failCode;
    }
    // Items that take no cycle (markers, a resumed pause) are passed on the way.
    for (int guard = 0;; ++guard) {
        // A motion already under way keeps going, even if raw work with an earlier seq is now
        // waiting.
        if (inMotion && !path.Empty()) {
            StepMotionOf(path[0], out, nowNs);
            break;
        }
        const Source src = NextSource();
        PathSegment* front = src == Source::PATH ? &path[0] : nullptr;
        const bool syncRoom = syncCount < static_cast<int>(syncPending.size());
        // Markers and resumed pauses are taken without a cycle, at most 64 times per call. Past
        // that limit, or for a marker whose output line has no room in syncPending, the marker
        // falls through to the idle cycle below.
        if (front != nullptr && guard < 64) {
            if (front->kind == PathSegment::Kind::MARKER && syncRoom) {
                EnterSegment(*front);
                FinishFront();
                continue;
            }
            if (front->kind == PathSegment::Kind::PAUSE && pauseHeld && resumeRequested) {
                pauseHeld = resumeRequested = false;
                FinishFront();
                continue;
            }
        }
        const bool motionNext = front != nullptr && front->kind == PathSegment::Kind::MOTION;
        // A stop report comes before anything that is not motion, and between motions only when
        // CompleteStop has set restReportDue. Motors that moved therefore get their stop cycle
        // before raw work, a dwell or idling.
        if (movedMask != 0 && (restReportDue || !motionNext)) {
            StopReport(out);
            break;
        }
        // With nothing queued the run ends, so the next path work starts a new elapsed count.
        if (src == Source::NONE) {
            Idle(out);
            pathActive = false;
            runActive = false;
            currentLine = 0;
            break;
        }
        if (src == Source::RAW) {
            pathActive = false;
            NextRaw(out);
            break;
        }
        if (!runActive) {
            runActive = true;
            elapsedCycles = 0;
        }
        if (front->kind == PathSegment::Kind::MOTION) {
            StepMotionOf(*front, out, nowNs);
        } else if (front->kind == PathSegment::Kind::MARKER) {
            // A long run of empty moves, or their output lines waiting: the rest are passed in
            // the next cycles, so no line is lost.
            Idle(out);
        } else if (front->kind == PathSegment::Kind::DWELL) {
            // dwellLeft -1 marks a dwell not yet entered. dwellMs 3 gives three cycles (3→2, 2→1,
            // 1→0), and the segment finishes on the third.
            if (dwellLeft < 0) {
                dwellLeft = front->dwellMs;
                EnterSegment(*front);
            }
            WriteAxes(out);
            // A rigid tap is a one-millisecond dwell, so its single cycle carries
            // KO_MOTION_RIGID_TAP.
            if (front->motionType != KO_MOTION_NORMAL) out->motionType = front->motionType;
            if (--dwellLeft <= 0) {
                dwellLeft = -1;
                FinishFront();
            }
        } else {  // PAUSE: the motors rest, the plug-in gets nothing to stream
            // The pause is entered once and then holds until Resume; after that, the check near
            // the top removes it without spending a cycle.
            if (!pauseHeld) {
                pauseHeld = true;
                EnterSegment(*front);
            }
            pathActive = false;
            Idle(out);
        }
        break;
    }
    // Pending output lines leave in order, on cycles without a line of their own: with {12, 15}
    // pending, this cycle carries 12 and 15 waits.
    if (out->syncOutputLine == -1 && syncCount > 0) {
        out->syncOutputLine = syncPending[0];
        for (int i = 1; i < syncCount; ++i) syncPending[i - 1] = syncPending[i];
        --syncCount;
    }
    // One cycle is one millisecond, so Progress divides this count by 1000 to get seconds.
    if (runActive) ++elapsedCycles;
    if (trace) trace->Record(*out, currentLine);
    return 0;
}

void HostPlanner::StepMotionOf(const PathSegment& front, KoPlannerRecord* out, int64_t nowNs) {
    // A threading move's cycles (not its stop report, nor a wait before it) carry its motion
    // type; taken before the step, which may finish the segment.
    const int frontType = front.motionType;
    const int frontMove = front.moveId;
    StepMotion(out, nowNs);
    if (frontType != KO_MOTION_NORMAL && out->motionType == KO_MOTION_NORMAL &&
        out->moveId == frontMove) {
        out->motionType = frontType;
    }
}

bool HostPlanner::TakeRigidTap(KoRigidTapRecord* out) {
    if (!rigidTapReady) return false;
    *out = rigidTap;
    rigidTapReady = false;
    return true;
}

// Every motor moved since the last report gets its position with a stop flag, and one more still
// confirmation is owed for it.
void HostPlanner::StopReport(KoPlannerRecord* out) {
    Idle(out);
    for (int m = 0; m < KO_MAX_MOTORS; ++m) {
        if ((movedMask & (1u << m)) == 0) continue;
        out->motors[m].valid = 1;
        out->motors[m].position = position[m];
        out->motors[m].stopReport = 1;
        ++stillOwed[m];
    }
    out->motionType = KO_MOTION_MOTOR_STOP;
    movedMask = 0;
    restReportDue = false;
    pathActive = false;
}

void HostPlanner::WriteAxes(KoPlannerRecord* out) {
    Idle(out);
    // axisPos is rebuilt from the counts only when it is stale, as after raw work or SetPositions.
    if (!axisPosValid) {
        axisPos = CurrentAxes();
        axisPosValid = true;
    }
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        // Each mapped motor is written every cycle, moved or not. A motor whose count changed
        // joins movedMask and so gets the next stop report. An axis at 2.5 units with 400 counts
        // per unit gives 1000 counts.
        for (int m : machine.axisMotors[a]) {
            if (m < 0 || m >= KO_MAX_MOTORS) continue;
            const double counts = axisPos[a] * machine.countsPerUnit[m];
            if (counts != position[m]) movedMask |= 1u << m;
            position[m] = counts;
            out->motors[m].valid = 1;
            out->motors[m].position = counts;
        }
    }
    out->moveId = currentMoveId;
    lastMoveId = currentMoveId;
}

void HostPlanner::EnterSegment(PathSegment& seg) {
    currentLine = seg.line;
    currentMoveId = seg.moveId;
    lastMoveId = seg.moveId;
    // Only the first segment of a move carries its output line. When a blend splits a move, the
    // blend keeps firstOfMove and the line after it loses the flag.
    if (seg.firstOfMove && seg.syncLine >= 0) {
        if (syncCount < static_cast<int>(syncPending.size())) {
            syncPending[syncCount++] = seg.syncLine;
        } else {
            Notice("Planner: output line %d of line %d dropped: %d lines wait for their cycle",
                   seg.syncLine, seg.line, syncCount);
        }
    }
    seg.syncLine = -1;  // once, even if the segment is entered again after a re-plan
    pathActive = seg.kind == PathSegment::Kind::MOTION || seg.kind == PathSegment::Kind::DWELL;
    currentMotionType = seg.motionType;
    if (seg.motionType == KO_MOTION_RIGID_TAP) {
        // Every motor stays where it stands but Z's, whose end is the tap's bottom.
        std::memset(&rigidTap, 0, sizeof rigidTap);
        const AxisVector from = CurrentAxes();
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            rigidTap.start[m].position = position[m];
            rigidTap.end[m].position = position[m];
        }
        for (int m : machine.axisMotors[2]) {
            if (m < 0 || m >= KO_MAX_MOTORS) continue;
            // Axis 2's motors end shifted by the depth in counts: from 10 to a bottom of 4 at 1000
            // counts per unit, the end is 6000 counts below the start.
            rigidTap.end[m].position =
                position[m] + (seg.tapBottom - from[2]) * machine.countsPerUnit[m];
        }
        rigidTap.feedRate = seg.tapFeed;
        rigidTapReady = true;
    }
    // Target gives units per second, while commandedFeed is in units per minute.
    if (seg.kind == PathSegment::Kind::MOTION) commandedFeed = Target(seg) * 60.0;
}

void HostPlanner::FinishFront() {
    const PathSegment& seg = path[0];
    // Segments queued before a Clear that is still braking count as dropped: they leave
    // queuedMoves and droppedPending but add nothing to movesDone.
    const bool dropped = stopping && seg.seq < dropBefore;
    // Only the last segment of a move counts the move, so a move split by a blend counts once.
    if (seg.lastOfMove) {
        --queuedMoves;
        if (dropped) --droppedPending;
        if (!dropped) ++movesDone;
    }
    path.PopFront();
    currentMotionType = KO_MOTION_NORMAL;
    // s is the distance along the front segment, so the next segment starts at 0.
    s = 0.0;
    lookAheadDirty = true;
}

void HostPlanner::CompleteStop() {
    // Drops every segment queued before the Clear, while segments queued after it stay and run
    // next. Setting restReportDue makes the next cycle a stop report.
    while (!path.Empty() && path[0].seq < dropBefore) {
        if (path[0].lastOfMove) --queuedMoves;
        path.PopFront();
    }
    droppedPending = 0;
    stopping = false;
    inMotion = false;
    v = 0.0;
    s = 0.0;
    dwellLeft = -1;
    pauseHeld = resumeRequested = false;
    restReportDue = true;
    lookAheadDirty = true;
}

void HostPlanner::StepMotion(KoPlannerRecord* out, int64_t nowNs) {
    if (!inMotion) {
        PathSegment& seg = path[0];
        uint32_t owed = 0;
        // Confirmations still owed block the segment only for motors it moves.
        for (int m = 0; m < KO_MAX_MOTORS; ++m)
            if (stillOwed[m] > 0) owed |= 1u << m;
        const uint32_t need = seg.motorMask & owed;
        if (need != 0) {
            if (waitSince < 0) waitSince = nowNs;
            // Waits up to kStillTimeoutMs from the first blocked cycle, holding the motors with
            // idle cycles. After that it gives up on those confirmations and starts.
            if (nowNs - waitSince < static_cast<int64_t>(kStillTimeoutMs) * 1000000) {
                Idle(out);
                currentLine = seg.line;
                out->moveId = lastMoveId;
                pathActive = false;
                return;
            }
            Notice("Planner: motors 0x%X not confirmed still within %d ms; line %d starts anyway",
                   need, kStillTimeoutMs, seg.line);
            for (int m = 0; m < KO_MAX_MOTORS; ++m)
                if ((need & (1u << m)) != 0) stillOwed[m] = 0;
        }
        waitSince = -1;
        restReportDue = false;
        const AxisVector from = CurrentAxes();
        axisPos = from;
        axisPosValid = true;
        // The segment is rebuilt from where the axes actually stand when SetPositions interrupted
        // it, or when they are more than kSamePlace from its planned start.
        if (rebaseFront || Norm(Minus(from, seg.geo.start)) > kSamePlace) {
            Rebase(seg, from);
            rebaseFront = false;
            lookAheadDirty = true;
        }
        EnterSegment(seg);
        if (seg.kind != PathSegment::Kind::MOTION) {  // re-planned to nothing
            WriteAxes(out);
            FinishFront();
            return;
        }
        inMotion = true;
        s = 0.0;
        v = 0.0;
    }
    if (lookAheadDirty) RefreshLookAhead();

    // The speed at the end of this cycle: toward the target, below every braking curve within
    // reach, and never braking harder than the acceleration allows.
    const PathSegment& seg = path[0];
    const double a = seg.accel;
    const double target = stopping ? 0.0 : Target(seg);
    double vNew = ReachSpeed(v, target, a, kDt);
    const double reach = 0.5 * (v + std::max(vNew, v)) * kDt;
    double dist = seg.geo.length - s;
    double aMin = a;
    // Walks the look-ahead window, adding each further segment's length to dist and keeping the
    // smallest acceleration seen. vNew is capped at the speed that can still brake to each
    // segment's exit limit over dist.
    for (int k = 0; k < windowCount && k < static_cast<int>(path.Size()); ++k) {
        const PathSegment& p = path[static_cast<size_t>(k)];
        if (k > 0) {
            dist += p.geo.length;
            aMin = std::min(aMin, p.accel);
        }
        vNew = std::min(vNew, BrakeSpeed(v, aMin, p.exitLimit, dist, kDt));
        // Farther segments no longer matter once dist exceeds what this cycle can cover, and
        // nothing beyond an exit that must be at rest matters either.
        if (dist >= reach || p.exitLimit <= kSpeedless) break;
    }
    vNew = std::max(vNew, std::max(0.0, v - a * kDt));

    // The distance comes from the trapezoid of the two speeds: going from 10 to 10.2 units/s in
    // one cycle covers 0.0101 units.
    double ds = 0.5 * (v + vNew) * kDt;
    v = vNew;
    // Distance left over at a segment's end carries into the next, so one cycle may cross several
    // short segments.
    for (;;) {
        PathSegment& f = path[0];
        const double rem = f.geo.length - s;
        if (ds < rem) {
            s += ds;
            f.geo.PointAt(s, axisPos);
            break;
        }
        ds -= std::max(rem, 0.0);
        axisPos = f.geo.end;
        const bool next = path.Size() > 1 && path[1].kind == PathSegment::Kind::MOTION &&
                          !(stopping && path[1].seq >= dropBefore);
        // The path comes to rest at a segment end in three cases: its exit limit is zero, no
        // motion follows (or only motion queued after a braking Clear), or the speed has fallen to
        // zero.
        const bool rest = f.exitLimit <= kSpeedless || !next || v <= kSpeedless;
        FinishFront();
        if (rest) {
            v = 0.0;
            inMotion = false;
            break;
        }
        // The next segment starts at the current speed, with no stop between.
        EnterSegment(path[0]);
    }
    WriteAxes(out);
    // A stop finishes on the cycle the speed reaches zero.
    if (stopping && v <= kSpeedless) CompleteStop();
}

// ---- Part programs -----------------------------------------------------------------------

void HostPlanner::SetMachine(const PlannerMachine& m) { machine = m; }

AxisVector HostPlanner::CurrentAxes() const {
    if (axisPosValid) return axisPos;
    return AxesOf(position);
}

// Each axis takes its position from its first valid motor: 4000 counts at 800 counts per unit is 5
// units. An axis with no motor keeps its value from axisPos.
AxisVector HostPlanner::AxesOf(const double counts[KO_MAX_MOTORS]) const {
    AxisVector out = axisPos;
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        for (int m : machine.axisMotors[a]) {
            if (m < 0 || m >= KO_MAX_MOTORS) continue;
            out[a] = counts[m] / machine.countsPerUnit[m];
            break;
        }
    }
    return out;
}

// Gives where the raw queue leaves the motors, so a path move queued behind raw work starts from
// there rather than from the current position.
AxisVector HostPlanner::QueuedRawEnd() const {
    if (queue.empty()) return CurrentAxes();
    double counts[KO_MAX_MOTORS];
    std::memcpy(counts, position, sizeof counts);
    for (const Segment& sg : queue) {
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            if (sg.isMove) {
                if ((sg.mask & (1u << m)) != 0) counts[m] = sg.target[m];
            } else {
                const KoPlannerMotor& e = sg.record.motors[m];
                if (e.valid != 0 && e.skip >= 0) counts[m] = e.position + e.offset;
            }
        }
    }
    return AxesOf(counts);
}

double HostPlanner::ChordTolerance() const { return tolerance > 0.0 ? tolerance : kDefaultChord; }

// Returns units per second. The override scales feeds but not rapids, and the segment's cap bounds
// both.
double HostPlanner::Target(const PathSegment& seg) const {
    return std::min(seg.cap, seg.rapid ? seg.feed : seg.feed * feedOverride);
}

void HostPlanner::ComputeLimits(PathSegment& seg) const {
    const PathGeometry& g = seg.geo;
    double cap = kInf, accel = kInf, bend = kInf;
    seg.motorMask = 0;
    if (g.kind == PathGeometry::Kind::LINE) {
        // On a line, an axis that moves u of the path speed limits the path to velocity/u. A unit
        // vector of (0.6, 0.8), with both axes at 100 units/s, caps the path at min(166.7, 125) =
        // 125. Axes that barely move (below 1e-12) set no limit.
        for (int i = 0; i < kPathAxes; ++i) {
            const double u = std::fabs(g.unit[i]);
            if (u < 1e-12) continue;
            seg.motorMask |= machine.MotorsOf(i);
            cap = std::min(cap, machine.velocity[i] / u);
            accel = std::min(accel, kLineAccel * machine.accel[i] / u);
            bend = std::min(bend, kBendAccel * machine.accel[i]);
        }
    } else {
        const double c = g.PlaneFraction();
        const double r = g.Radius();
        const double rm = 0.5 * (g.r0 + g.r1);
        const double perRadian = std::sqrt(rm * rm + Dot(g.helix, g.helix));
        for (int i = 0; i < kPathAxes; ++i) {
            const double inPlane = std::sqrt(g.e1[i] * g.e1[i] + g.e2[i] * g.e2[i]);
            const double w = inPlane * c + std::fabs(g.helix[i]) / perRadian;
            if (w < 1e-12) continue;
            seg.motorMask |= machine.MotorsOf(i);
            cap = std::min(cap, machine.velocity[i] / w);
            accel = std::min(accel, kArcTangent * machine.accel[i] / w);
            bend = std::min(bend, kBendAccel * machine.accel[i]);
            if (inPlane > 1e-12) {
                // Caps the speed so the acceleration toward the centre, speed squared over radius,
                // stays within kArcNormal of the axis's acceleration.
                cap = std::min(cap, std::sqrt(kArcNormal * machine.accel[i] * r / inPlane) / c);
            }
        }
        // A step of length L on radius r strays L²/(8r) from the arc, so steps are held to sqrt(8
        // r tolerance) per cycle. Radius 10 with tolerance 0.001 gives about 0.283 units a cycle,
        // about 283 units/s with c at 1.
        cap = std::min(cap, std::sqrt(8.0 * r * ChordTolerance()) / (c * kDt));
    }
    // Axes without motors set no limit; a path of such axes alone still needs finite figures.
    seg.cap = std::isfinite(cap) ? cap : 1e6;
    seg.accel = std::isfinite(accel) ? accel : 1e9;
    seg.bendAccel = std::isfinite(bend) ? bend : 1e8;
    // A rapid always runs at the fastest speed the axes allow.
    if (seg.rapid) seg.feed = seg.cap;
}

// The new segment runs from where the axes stand to the same end. An arc keeps its centre, plane
// and direction, but after SetPositions its extra full turns are not repeated. If the arc cannot
// be made, the segment becomes a line, and a segment of no length becomes a marker.
bool HostPlanner::Rebase(PathSegment& seg, const AxisVector& from) {
    if (seg.kind != PathSegment::Kind::MOTION) return false;
    PathGeometry g;
    bool done = false;
    if (seg.programArc) {
        done = MakeArc(from, seg.geo.end, seg.arcCentre, seg.plane, seg.clockwise,
                       rebaseFront ? 0 : seg.turns, g);
    }
    if (!done) g = MakeLine(from, seg.geo.end);
    seg.geo = g;
    seg.origLength = g.length;
    if (g.length <= kSamePlace) {
        seg.kind = PathSegment::Kind::MARKER;
        return true;
    }
    ComputeLimits(seg);
    return true;
}

int HostPlanner::LeavesSoftLimits(const PathGeometry& g) const {
    for (int a = 0; a < kPathAxes; ++a) {
        const double lo = machine.softMinimum[a], hi = machine.softMaximum[a];
        // Axes with no soft range, and axes the machine does not move, are not checked.
        if (lo >= hi || !machine.Moves(a)) continue;
        double low = std::min(g.start[a], g.end[a]), high = std::max(g.start[a], g.end[a]);
        if (g.kind == PathGeometry::Kind::ARC) {
            // The arc's extreme along axis a: where its plane direction lines up with the axis.
            const double w = std::hypot(g.e1[a], g.e2[a]);
            const double phase = std::atan2(g.e2[a], g.e1[a]);
            const double r = std::max(g.r0, g.r1);
            // The extremes lie at phase and half a turn later, repeated each full turn while they
            // fall within the sweep.
            for (double t : {phase, phase + 3.14159265358979323846}) {
                double u = std::fmod(t, 2.0 * 3.14159265358979323846);
                if (u < 0) u += 2.0 * 3.14159265358979323846;
                for (; u <= g.sweep; u += 2.0 * 3.14159265358979323846) {
                    const double x = g.centre[a] + r * std::cos(u - phase) * w + u * g.helix[a];
                    low = std::min(low, x);
                    high = std::max(high, x);
                }
            }
        }
        // Returns the first axis out of range by more than 1e-9, or -1 when every axis stays
        // inside.
        if (low < lo - 1e-9 || high > hi + 1e-9) return a;
    }
    return -1;
}

int HostPlanner::QueuePath(const KcPathMove& move, int* limitAxis) {
    if (limitAxis != nullptr) *limitAxis = -1;
    const bool arc = move.kind == KC_PATH_ARC_CW || move.kind == KC_PATH_ARC_CCW;
    const bool feeds = move.kind == KC_PATH_LINE || arc;
    if (move.kind < KC_PATH_RAPID || move.kind > KC_PATH_RIGID_TAP) return KO_ERR_BAD_ARGUMENT;
    const bool thread = move.kind == KC_PATH_THREAD;
    const bool tap = move.kind == KC_PATH_RIGID_TAP;
    // Threads and taps need a positive feed, and !(feed > 0.0) also rejects NaN.
    if ((thread || tap) && !(move.feed > 0.0)) return KO_ERR_BAD_ARGUMENT;
    for (double x : move.end)
        if (!std::isfinite(x)) return KO_ERR_BAD_ARGUMENT;
    for (double x : move.centre)
        if (!std::isfinite(x)) return KO_ERR_BAD_ARGUMENT;
    if (!std::isfinite(move.feed) || !std::isfinite(move.dwellSeconds)) return KO_ERR_BAD_ARGUMENT;
    if (feeds && !(move.feed > 0.0)) return KO_ERR_BAD_ARGUMENT;
    if (move.kind == KC_PATH_DWELL && move.dwellSeconds < 0.0) return KO_ERR_BAD_ARGUMENT;

    // A program continues from the end of the last queued path move or, with none queued, from
    // where the raw queue ends.
    const AxisVector start = path.Empty() ? QueuedRawEnd() : queueEnd;
    AxisVector end;
    // Axes the machine does not move keep their start value, whatever the program asks.
    for (int a = 0; a < KO_MAX_AXES; ++a) end[a] = machine.Moves(a) ? move.end[a] : start[a];

    PathSegment seg;
    seg.line = move.line;
    seg.moveId = move.moveId;
    seg.syncLine = move.syncLine;
    seg.exactStop = move.exactStop != 0;
    if (tap) {
        // One cycle at rest that announces the tap; the board runs it and Z ends where it began.
        if (!machine.Moves(2) || !std::isfinite(move.end[2])) return KO_ERR_BAD_ARGUMENT;
        AxisVector bottom = start;
        bottom[2] = move.end[2];
        // Only the straight plunge to the bottom is checked against the soft limits. queueEnd
        // stays at start, because Z comes back.
        const int outside = LeavesSoftLimits(MakeLine(start, bottom));
        if (outside >= 0) {
            if (limitAxis != nullptr) *limitAxis = outside;
            return KO_ERR_BAD_ARGUMENT;
        }
        seg.kind = PathSegment::Kind::DWELL;
        seg.dwellMs = 1;
        seg.motionType = KO_MOTION_RIGID_TAP;
        seg.tapBottom = move.end[2];
        seg.tapFeed = move.feed;
        seg.seq = nextSeq++;
        queueEnd = start;
        path.PushBack(seg);
        ++queuedMoves;
        return KO_OK;
    }
    if (move.kind == KC_PATH_DWELL || move.kind == KC_PATH_PAUSE) {
        seg.kind = move.kind == KC_PATH_PAUSE ? PathSegment::Kind::PAUSE : PathSegment::Kind::DWELL;
        // Seconds are rounded to whole milliseconds: 0.25 s gives 250 ms. 0.0004 s gives 0, so
        // that dwell becomes a marker that costs no cycle.
        seg.dwellMs = static_cast<int>(std::lround(move.dwellSeconds * 1000.0));
        if (seg.kind == PathSegment::Kind::DWELL && seg.dwellMs <= 0) {
            seg.kind = PathSegment::Kind::MARKER;
        }
        seg.seq = nextSeq++;
        queueEnd = start;
        path.PushBack(seg);
        ++queuedMoves;
        return KO_OK;
    }
    if (arc) {
        if (!MakeArc(start, end, move.centre, move.plane, move.kind == KC_PATH_ARC_CW, move.turns,
                     seg.geo)) {
            return KO_ERR_BAD_ARGUMENT;
        }
        seg.programArc = true;
        seg.plane = move.plane;
        seg.clockwise = move.kind == KC_PATH_ARC_CW;
        seg.turns = move.turns;
        std::copy(move.centre, move.centre + 3, seg.arcCentre);
    } else {
        seg.geo = MakeLine(start, end);
        seg.rapid = move.kind == KC_PATH_RAPID;
        if (thread) {
            // Synchronised with the spindle from its first cycle to its last: no blend into or
            // out of it.
            seg.motionType = KO_MOTION_THREADING;
            seg.exactStop = true;
            // The previous segment also gets an exact stop, so the path comes to rest before the
            // thread starts.
            if (!path.Empty()) path.Back().exactStop = true;
        }
    }
    const int outside = LeavesSoftLimits(seg.geo);
    if (outside >= 0) {
        if (limitAxis != nullptr) *limitAxis = outside;
        return KO_ERR_BAD_ARGUMENT;
    }
    seg.seq = nextSeq++;
    // A move of no length still counts as a move and still carries its output line, as a marker.
    if (seg.geo.length <= kSamePlace) {
        seg.kind = PathSegment::Kind::MARKER;
        queueEnd = end;
        path.PushBack(seg);
        ++queuedMoves;
        return KO_OK;
    }
    seg.origLength = seg.geo.length;
    // Programmed feeds are per minute, while the planner works in units per second.
    seg.feed = move.feed / 60.0;
    ComputeLimits(seg);

    if (!path.Empty() && path.Back().kind == PathSegment::Kind::MOTION) {
        PathSegment& prev = path.Back();
        // The front segment, while in motion, cannot be trimmed because its geometry is in use.
        const bool executing = path.Size() == 1 && inMotion;
        double radius = 0.0, trim = 0.0;
        const bool lines =
            prev.geo.kind == PathGeometry::Kind::LINE && seg.geo.kind == PathGeometry::Kind::LINE;
        // Each blend may take at most half of either line, and leaves prev at least 1e-6, so
        // blends at both ends of one line never overlap.
        if (lines && !executing && !prev.exactStop && tolerance > 0.0 &&
            PlanBlend(prev.geo.unit, seg.geo.unit, tolerance,
                      std::min(0.5 * prev.origLength, prev.geo.length - 1e-6), 0.5 * seg.geo.length,
                      radius, trim)) {
            const AxisVector u1 = prev.geo.unit, u2 = seg.geo.unit;
            AxisVector cut = prev.geo.end;
            for (int i = 0; i < kPathAxes; ++i) cut[i] -= trim * u1[i];
            prev.geo = MakeLine(prev.geo.start, cut);
            // The blend is tangent to both lines, so neither junction needs to slow the path.
            prev.junction = kInf;
            PathSegment blend = seg;
            blend.geo = MakeBlend(cut, u1, u2, radius);
            blend.blend = true;
            blend.programArc = false;
            blend.rapid = prev.rapid && seg.rapid;
            // The blend is a copy of seg and so belongs to seg's move: it takes the output line,
            // while seg, now starting at the blend's end, counts the move.
            blend.lastOfMove = false;
            ComputeLimits(blend);
            if (!blend.rapid) blend.feed = seg.rapid ? prev.feed : seg.feed;
            blend.junction = kInf;
            seg.geo = MakeLine(blend.geo.end, end);
            seg.firstOfMove = false;
            ComputeLimits(seg);
            path.PushBack(blend);
        } else {
            const double angle = AngleBetween(prev.geo.EndTangent(), seg.geo.StartTangent());
            // A junction is a full stop for an exact stop, and for any real corner when no
            // tolerance is set. Otherwise its speed is what the bend allows at the lower of the
            // two bend accelerations.
            if (prev.exactStop || (tolerance <= 0.0 && angle > kCorner)) {
                prev.junction = 0.0;
            } else {
                prev.junction = BendSpeed(angle, std::min(prev.bendAccel, seg.bendAccel), kDt);
            }
        }
    }
    path.PushBack(seg);
    ++queuedMoves;
    queueEnd = end;
    lookAheadDirty = true;
    return KO_OK;
}

void HostPlanner::RefreshLookAhead() {
    int n = 0;
    double travelled = 0.0, fastest = 0.0, slowestAccel = kInf;
    // The window holds the leading motion segments, at most kWindow of them. It stops at anything
    // that is not motion or was queued before a braking Clear, and the front's length is only what
    // remains of it.
    for (size_t k = 0; k < path.Size() && n < kWindow; ++k) {
        const PathSegment& p = path[k];
        if (p.kind != PathSegment::Kind::MOTION) break;
        if (stopping && p.seq >= dropBefore) break;
        LookAheadEntry& e = window[static_cast<size_t>(n++)];
        e.length = k == 0 ? p.geo.length - s : p.geo.length;
        e.cap = Target(p);
        e.accel = p.accel;
        e.junction = p.exactStop ? 0.0 : p.junction;
        fastest = std::max(fastest, e.cap);
        slowestAccel = std::min(slowestAccel, p.accel);
        if (k > 0) {
            travelled += p.geo.length;
            // Beyond the distance a stop from the fastest speed needs, nothing matters.
            if (travelled > BrakeDistance(fastest, 0.0, slowestAccel)) break;
        }
    }
    // ExitSpeeds turns the window into exit limits, which are copied into the path segments that
    // StepMotion reads.
    ExitSpeeds(window.data(), n, windowExit.data());
    for (int k = 0; k < n; ++k)
        path[static_cast<size_t>(k)].exitLimit = windowExit[static_cast<size_t>(k)];
    windowCount = n;
    lookAheadDirty = false;
}

void HostPlanner::SetTolerance(double units) { tolerance = units; }

// The override changes the speed of every queued feed, so look-ahead is redone and the reported
// commanded feed updates at once.
void HostPlanner::SetFeedOverride(double fraction) {
    feedOverride = fraction;
    lookAheadDirty = true;
    if (inMotion && !path.Empty()) commandedFeed = Target(path[0]) * 60.0;
}

void HostPlanner::Resume() {
    // A resume that comes before a pause is held is ignored.
    if (pauseHeld) resumeRequested = true;
}

void HostPlanner::ConfirmStill(int motor) {
    // Extra or out-of-range confirmations are ignored.
    if (motor >= 0 && motor < KO_MAX_MOTORS && stillOwed[motor] > 0) --stillOwed[motor];
}

// Raw work is dropped at once. A path still moving faster than kSpeedless brakes instead:
// everything queued so far is marked for dropping and hidden from movesQueued, and CompleteStop
// removes it at rest. Segments queued after the Clear survive.
void HostPlanner::Clear() {
    queue.clear();
    movesDone = 0;
    waitSince = -1;
    if (inMotion && v > kSpeedless) {
        stopping = true;
        dropBefore = nextSeq;
        droppedPending = queuedMoves;
        lookAheadDirty = true;
        return;
    }
    path.Clear();
    queuedMoves = droppedPending = 0;
    inMotion = false;
    stopping = false;
    v = 0.0;
    s = 0.0;
    dwellLeft = -1;
    pauseHeld = resumeRequested = false;
    lookAheadDirty = true;
}

void HostPlanner::SetPositions(const double counts[KO_MAX_MOTORS]) {
    std::memcpy(position, counts, sizeof position);
    axisPosValid = false;
    waitSince = -1;
    // A stop still in progress finishes now, and its stop report is cancelled.
    if (stopping) {
        CompleteStop();
        restReportDue = false;
    }
    // The front segment is rebuilt from the new position on its next cycle.
    if (inMotion) {
        inMotion = false;
        rebaseFront = true;
    }
    v = 0.0;
    s = 0.0;
    movedMask = 0;
    lookAheadDirty = true;
}

void HostPlanner::Progress(KcPlannerProgress& out) const {
    out = KcPlannerProgress{};
    const bool idle = path.Empty() && !inMotion && movedMask == 0;
    // The first true of stopping (3), paused (2) and idle (0) wins, otherwise 1; a pending stop
    // report keeps the state from being idle.
    out.state = stopping ? 3 : pauseHeld ? 2 : idle ? 0 : 1;
    out.line = idle ? 0 : currentLine;
    out.moveId = currentMoveId;
    out.movesDone = movesDone;
    // Moves dropped by a braking Clear but not yet removed are not counted.
    out.movesQueued = queuedMoves - droppedPending;
    out.feed = v * 60.0;
    out.elapsedSeconds = static_cast<double>(elapsedCycles) / 1000.0;
}

std::unique_ptr<PlannerTrace> HostPlanner::SetTrace(std::unique_ptr<PlannerTrace> t) {
    // Installs the new trace and hands the previous one back to the caller.
    std::swap(trace, t);
    return t;
}

void HostPlanner::Notice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Only the latest notice is kept: a new one overwrites one not yet taken, and text beyond the
    // buffer is cut.
    std::vsnprintf(notice, sizeof notice, format, args);
    va_end(args);
    noticePending = true;
}

const char* HostPlanner::TakeNotice() {
    // Each notice is returned once. The pointer is to the planner's own buffer, which the next
    // Notice overwrites.
    if (!noticePending) return nullptr;
    noticePending = false;
    return notice;
}

// Gives an estimate in cycles. Raw work counts its remaining cycles, and a motion counts its
// length at its target speed plus one, so 10 units at 100 units/s is 101. A pause counts one,
// though it may wait longer.
int HostPlanner::PendingCycles() const {
    double total = 0.0;
    for (const Segment& sg : queue) total += sg.remaining;
    for (size_t k = 0; k < path.Size(); ++k) {
        const PathSegment& p = path[k];
        switch (p.kind) {
            case PathSegment::Kind::MOTION: {
                // The floor of 1e-3 units/s keeps a zero speed from dividing by zero.
                const double speed = std::max(Target(p), 1e-3);
                total += std::ceil((p.geo.length - (k == 0 ? s : 0.0)) / speed * 1000.0) + 1.0;
                break;
            }
            case PathSegment::Kind::DWELL:
                total += p.dwellMs;
                break;
            case PathSegment::Kind::PAUSE:
                total += 1.0;
                break;
            case PathSegment::Kind::MARKER:
                break;
        }
    }
    if (movedMask != 0) total += 1.0;  // the motor-stop cycle still to come
    // The total is clamped to the largest int.
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

}  // namespace korvo
