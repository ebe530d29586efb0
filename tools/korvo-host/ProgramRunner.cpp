// ProgramRunner: feeds a read program to the host's planner, action by action (see header).
#include "tools/korvo-host/ProgramRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/gcode/ProgramListing.h"

namespace korvohost {

namespace {

// Synchronised-output lines of a program: 10000 + the program's group, out of the way of the
// lines a script sets up by hand.
constexpr int kSyncLineBase = 10000;
// Interval between polls in StopPlanner, WaitIdle and the probing wait.
constexpr auto kPoll = std::chrono::milliseconds(2);
// How long a cleared planner may take to bring the axes to rest.
constexpr auto kStopSettle = std::chrono::seconds(5);
// When the moves before an action count as finished: every motor the program drives within
// 0.005 units (at least 5 counts) of the planner's end, or this long after the planner emptied.
constexpr double kSettleUnits = 0.005;
// Settled takes the larger of the two as a motor's slack, e.g. 1000 counts a unit gives max(5, 5)
// = 5 counts and 4000 counts a unit gives 20 counts.
constexpr double kSettleCounts = 5.0;
constexpr auto kSettleGrace = std::chrono::seconds(3);

// Home of axis a is #5161 + a; work system ws, axis a is #5221 + 20 * ws + a, so system index 1,
// axis 1 reads #5242.
constexpr int kHomeVariable = 5161;
constexpr int kWorkOffsetVariable = 5221;
constexpr int kWorkOffsetStride = 20;

// E.g. output 13 gives port 11 + 13 / 8 = 12 and bit 13 % 8 = 5, so "[P12] Output 5".
std::string OutputName(int output) {
    // The plug-in's board outputs: 8 a port, ports from P11.
    char name[40];
    std::snprintf(name, sizeof name, "[P%d] Output %d", 11 + output / 8, output % 8);
    return name;
}

// v with the given number of decimals, e.g. Fixed(1.23456, 3) gives "1.235"; used by Summary.
std::string Fixed(double v, int decimals) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

}  // namespace

const char* ProgramRunner::StateName(State s) {
    switch (s) {
        case State::Idle:
            return "idle";
        case State::Running:
            return "running";
        case State::Paused:
            return "paused";
        case State::Done:
            return "done";
        case State::Stopped:
            return "stopped";
        case State::Refused:
            return "refused";
        case State::Failed:
            return "failed";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

ProgramRunner::ProgramRunner(const CoreApi& api, int n, SimAccess access)
    : core(api), instance(n), sim(std::move(access)) {}

// A live feed thread is asked to stop first, so the planner is cleared; joining without it would
// wait for the rest of the program.
ProgramRunner::~ProgramRunner() {
    if (thread.joinable()) {
        RequestStop("the host program ended");
        thread.join();
    }
}

// out is reset to defaults first; the only failure is an unreadable instance, while an axis that
// cannot be read is just left absent.
bool ProgramRunner::MachineOf(const CoreApi& core, int n, gcode::Machine* out, std::string* error) {
    *out = gcode::Machine{};
    KcInstanceState st;
    if (core.kcGetInstanceState(n, &st) != KO_OK) {
        *error = "instance " + std::to_string(n) + " does not exist";
        return false;
    }
    // The home position (G28) and the work offsets (G54..G59) live in the host's numbered
    // variables, as CNC controls keep them: #5161.. for G28, #5221.. for G54, 20 a system.
    auto variable = [&](int number) {
        double v = 0.0;
        // A variable that cannot be read, or holds a non-finite value, counts as 0.
        return core.kcPoundVarGet(n, number, &v) == KO_OK && std::isfinite(v) ? v : 0.0;
    };
    for (int a = 0; a < gcode::kLetteredAxes; ++a) {
        out->home[a] = variable(kHomeVariable + a);
        for (int ws = 0; ws < gcode::kWorkSystems; ++ws) {
            out->workOffsets[ws][a] = variable(kWorkOffsetVariable + kWorkOffsetStride * ws + a);
        }
    }
    for (int a = 0; a < gcode::kAxes; ++a) {
        KoAxisInfo axis;
        out->axisPresent[a] = false;
        // An axis counts only when it is enabled and its first motor is in range, enabled and has
        // a non-zero scale; otherwise axisPresent stays false and its start and limits keep their
        // defaults.
        if (core.kcAxisGetInfo(n, a, &axis) != KO_OK || !axis.enabled) continue;
        const int motor = axis.motorIds[0];
        KoMotorInfo m;
        if (motor < 0 || motor >= KO_MAX_MOTORS || core.kcMotorGetInfo(n, motor, &m) != KO_OK ||
            !m.enabled || !(m.countsPerUnit != 0.0)) {
            continue;
        }
        // Axes beyond the lettered ones still get a start and soft limits but are never marked
        // present.
        out->axisPresent[a] = a < gcode::kLetteredAxes;
        // Counts to units, e.g. 20000 counts at 1000 counts a unit starts the axis at 20.
        out->start[a] = st.plannerPosition[motor] / m.countsPerUnit;
        double lo = 0, hi = 0;
        if (core.kcAxisGetSoftLimits(n, a, &lo, &hi) == KO_OK) {
            out->softMin[a] = lo;
            out->softMax[a] = hi;
        }
    }
    return true;
}

void ProgramRunner::Start(gcode::Program read, const Options& o,
                          std::shared_ptr<gcode::ProgramReader> reader) {
    // The previous run's thread must be gone before its fields are reused, so Start on a running
    // runner blocks until that run ends.
    Join();
    program = std::move(read);
    rest = std::move(reader);
    // Each run numbers its moves in a range of its own, so a move id left from an earlier run
    // never reads as one of this run's.
    static std::atomic<int64_t> runs{0};
    // Runs get 1000000, 2000000, ... and the counter wraps after 2000 runs; the largest base,
    // 2000000000, stays within the int32 move id QueueMove builds.
    idBase = 1000000 * (1 + runs.fetch_add(1) % 2000);
    // Sample maps a reported move id back to its line through this list: id idBase + 1 is entry 0.
    moveLines.clear();
    for (const gcode::Step& step : program.steps) {
        if (step.isMove) moveLines.push_back(step.move.line);
    }
    options = o;
    // Cleared before the thread starts, so a stop left from an earlier run does not end this one
    // at once; the old reason is cleared below.
    stopRequested.store(false);
    {
        std::lock_guard<std::mutex> g(lock);
        state = State::Running;
        line = 0;
        lastError.clear();
        endText.clear();
        stopReason.clear();
        feed = 0.0;
        movesFinished = movesQueued = batchFinished = 0;
        messages.clear();
        maxFollowingError = 0;
        maxFollowingMotor = -1;
        haveMotion = false;
        seconds = 0.0;
    }
    // Started last, after all state is reset under the lock, so Run and the readers see this run's
    // values.
    thread = std::thread([this] { Run(); });
}

// Summary then shows the refusal text, zero moves and "-" for every board figure, as haveSim and
// haveMotion are false.
void ProgramRunner::Refuse(const std::string& error) {
    Join();
    std::lock_guard<std::mutex> g(lock);
    program = gcode::Program{};
    rest.reset();
    state = State::Refused;
    line = 0;
    lastError = error;
    endText = "refused: " + error;
    movesFinished = movesQueued = 0;
    seconds = 0.0;
    haveSim = haveMotion = false;
    maxFollowingMotor = -1;
}

void ProgramRunner::RequestStop(const std::string& why) {
    {
        std::lock_guard<std::mutex> g(lock);
        // Only the first reason is kept when stops pile up; the flag is set after it, so a thread
        // that sees the flag finds the reason.
        if (stopReason.empty()) stopReason = why;
    }
    stopRequested.store(true);
}

// Returns the core's status unchanged.
int ProgramRunner::Resume() { return core.kcPlannerResume(instance); }

void ProgramRunner::Join() {
    if (thread.joinable()) thread.join();
}

ProgramRunner::State ProgramRunner::GetState() const {
    std::lock_guard<std::mutex> g(lock);
    return state;
}

bool ProgramRunner::Ended() const {
    const State s = GetState();
    // Idle also counts as ended.
    return s != State::Running && s != State::Paused;
}

int ProgramRunner::Line() const {
    std::lock_guard<std::mutex> g(lock);
    return line;
}

std::string ProgramRunner::LastError() const {
    std::lock_guard<std::mutex> g(lock);
    return lastError;
}

int ProgramRunner::Percent() const {
    std::lock_guard<std::mutex> g(lock);
    if (program.moveCount == 0) return state == State::Done ? 100 : 0;
    // Truncated; 100LL keeps the product from overflowing int, e.g. 7 of 9 moves reads 77.
    return static_cast<int>(100LL * movesFinished / program.moveCount);
}

double ProgramRunner::Feed() const {
    std::lock_guard<std::mutex> g(lock);
    return feed;
}

std::vector<std::string> ProgramRunner::TakeMessages() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out(messages.begin(), messages.end());
    messages.clear();
    return out;
}

void ProgramRunner::Message(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    messages.push_back(text);
}

// The spindle and the board are handled before the lock is taken, as Message takes the same
// non-recursive lock; haveSim stays true only when both the start and end counters were read.
void ProgramRunner::End(State s, const std::string& text) {
    if (s != State::Done && spindleOn) {
        // A run that ends early leaves no spindle turning.
        for (int signal : {SIG_SPINDLE_ON, SIG_SPINDLE_FWD, SIG_SPINDLE_REV}) {
            core.kcSignalSetState(instance, signal, 0, KC_NOTIFY_ASYNC);
        }
        spindleOn = false;
        Message("spindle off (the run ended early)");
    }
    SimCounters counters;
    const bool counted = sim.counters && sim.counters(&counters);
    SimMotionTotals totals;
    const bool moved = sim.motionSince && sim.motionSince(simStartNs, &totals);
    std::lock_guard<std::mutex> g(lock);
    state = s;
    endText = text;
    if (s != State::Done) lastError = text;
    if (counted) simEnd = counters;
    haveSim = haveSim && counted;
    motion = totals;
    haveMotion = moved;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
}

// Clears, then polls for up to kStopSettle until the planner's state is 0 or its progress cannot
// be read; a timeout goes unreported.
void ProgramRunner::StopPlanner() {
    core.kcPlannerClear(instance);
    const auto until = std::chrono::steady_clock::now() + kStopSettle;
    KcPlannerProgress p{};
    while (std::chrono::steady_clock::now() < until) {
        if (core.kcPlannerGetProgress(instance, &p) != KO_OK || p.state == 0) break;
        std::this_thread::sleep_for(kPoll);
    }
}

void ProgramRunner::Sample(const KcPlannerProgress& p, const KcInstanceState* st) {
    SimCounters c;
    const bool counted = sim.counters && sim.counters(&c);
    std::lock_guard<std::mutex> g(lock);
    feed = p.feed;
    // The planner's count since the run began, capped at what was queued and never below the last
    // finished batch, e.g. base 40, movesDone 47, queued 10, batch 3 gives max(3, min(10, 7)) = 7.
    movesFinished = std::max(batchFinished, std::min(movesQueued, p.movesDone - progressBase));
    // The move the machine executes is the move id the plug-in last reported; the planner's
    // own line runs a buffer ahead of it.
    const int64_t executing = st != nullptr ? static_cast<int64_t>(st->moveId) - idBase - 1 : -1;
    // An id from an earlier run, or no state, falls out of range and the planner's line is used; a
    // move executing at index k means k moves before it are done.
    if (executing >= 0 && executing < static_cast<int64_t>(moveLines.size())) {
        line = moveLines[static_cast<size_t>(executing)];
        movesFinished = std::max(movesFinished, static_cast<int>(executing));
    } else if (p.line > 0) {
        line = p.line;
    }
    // Only Running and Paused swap here, so an ended state is never overwritten; planner state 2
    // is taken as paused.
    if (state == State::Running && p.state == 2) state = State::Paused;
    if (state == State::Paused && p.state != 2) state = State::Running;
    if (counted) {
        // Only the first eight motors' following errors are looked at.
        for (int m = 0; m < 8; ++m) {
            const int32_t e = std::abs(c.followingError[m]);
            if (e > maxFollowingError) {
                maxFollowingError = e;
                maxFollowingMotor = m;
            }
        }
    }
}

bool ProgramRunner::Settled() {
    // The planner hands out its last cycle while the board still holds up to a buffer of
    // vectors: the moves are finished once the positions the plug-in reports have reached
    // where the planner ended (or, without a board that follows, after a grace time).
    const auto now = std::chrono::steady_clock::now();
    // The first call of a wait starts the grace clock; returning true resets the flag so the next
    // wait starts a fresh one.
    if (!settling) {
        settling = true;
        settleStart = now;
    }
    KcInstanceState st;
    // An unreadable state counts as settled, and a motor whose info cannot be read is skipped.
    if (core.kcGetInstanceState(instance, &st) != KO_OK) return true;
    bool there = true;
    for (int m : motors) {
        KoMotorInfo info;
        if (core.kcMotorGetInfo(instance, m, &info) != KO_OK) continue;
        const double slack = std::max(kSettleCounts, kSettleUnits * std::fabs(info.countsPerUnit));
        if (std::fabs(info.position - st.plannerPosition[m]) > slack) there = false;
    }
    if (there || now - settleStart >= kSettleGrace) {
        settling = false;
        return true;
    }
    return false;
}

bool ProgramRunner::WaitIdle() {
    for (;;) {
        KcPlannerProgress p{};
        const int r = core.kcPlannerGetProgress(instance, &p);
        KcInstanceState st;
        const bool known = core.kcGetInstanceState(instance, &st) == KO_OK;
        if (r == KO_OK) Sample(p, known ? &st : nullptr);
        // The checks run in this order after each sample: a host stop wins over a disabled
        // machine, and both over a foreign clear or an unreadable progress.
        if (stopRequested.load()) {
            StopPlanner();
            std::string why;
            {
                std::lock_guard<std::mutex> g(lock);
                why = stopReason;
            }
            End(State::Stopped,
                "stopped at line " + std::to_string(Line()) + ": " + why + "; the rest dropped");
            return false;
        }
        if (known && !st.enabled) {
            StopPlanner();
            std::string why = "the machine was disabled";
            if (st.lastError[0] != '\0') why += " (" + std::string(st.lastError) + ")";
            End(State::Stopped,
                "stopped at line " + std::to_string(Line()) + ": " + why + "; the rest dropped");
            return false;
        }
        // A count below the one taken at the start of the run means the planner's counter was
        // reset.
        if (r == KO_OK && p.movesDone < progressBase) {
            // Someone else cleared the planner: this run's moves are gone.
            End(State::Stopped, "stopped at line " + std::to_string(Line()) +
                                    ": the planner was cleared; the rest dropped");
            return false;
        }
        if (r != KO_OK) {
            StopPlanner();
            End(State::Failed, "failed at line " + std::to_string(Line()) +
                                   ": the planner's progress cannot be read (" + std::to_string(r) +
                                   "); the rest dropped");
            return false;
        }
        // Idle needs planner state 0, nothing queued and settled motors; batchFinished then keeps
        // later samples from showing fewer finished moves.
        if (p.state == 0 && p.movesQueued == 0 && Settled()) {
            std::lock_guard<std::mutex> g(lock);
            batchFinished = movesQueued;
            movesFinished = movesQueued;
            return true;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

bool ProgramRunner::QueueMove(const gcode::Step& step, int syncLineBase) {
    KcPathMove m = step.move;
    // The program's own numbering is shifted into this run's range.
    m.moveId = static_cast<int32_t>(idBase + m.moveId);
    if (m.syncLine >= 0) {
        const int syncLine = syncLineBase + m.syncLine;
        core.kcSyncOutputClear(instance, syncLine);
        // Indexed by the program's group, before m.syncLine is replaced with the host line.
        for (const gcode::SyncOutput& s : program.syncGroups[static_cast<size_t>(m.syncLine)]) {
            KoHandle io;
            if (core.kcIoFind(instance, OutputName(s.output).c_str(), &io) != KO_OK) {
                StopPlanner();
                End(State::Failed, "failed at line " + std::to_string(m.line) +
                                       ": the board has no output " + std::to_string(s.output) +
                                       "; the rest dropped");
                return false;
            }
            core.kcSyncOutputAdd(instance, syncLine, io, s.state);
        }
        // Run clears every line listed here once the program ends; a line may appear more than
        // once.
        syncLinesUsed.push_back(syncLine);
        m.syncLine = syncLine;
    }
    const int r = core.kcPlannerQueuePath(instance, &m);
    if (r != KO_OK) {
        StopPlanner();
        End(State::Failed, "failed at line " + std::to_string(m.line) +
                               ": the planner refused the move (" + std::to_string(r) +
                               "); the rest dropped");
        return false;
    }
    std::lock_guard<std::mutex> g(lock);
    movesQueued += 1;
    return true;
}

bool ProgramRunner::DoAction(const gcode::Action& a) {
    {
        std::lock_guard<std::mutex> g(lock);
        line = a.line;
    }
    gcode::Step step;
    step.isMove = false;
    step.action = a;
    // The text is built before the action is carried out, with a default machine.
    const std::string text = gcode::StepText(program, step, gcode::Machine{});
    switch (a.kind) {
        case gcode::ActionKind::Spindle:
            // The speed first, then the direction and the run signal, as the host's spindle
            // control switches them.
            if (a.direction != 0) core.kcSpindleSetCommandRPM(instance, a.rpm, KC_NOTIFY_ASYNC);
            // Remembered so End can switch the spindle off if the run ends early; a stop
            // (direction 0) sends no speed but still clears all three signals.
            spindleOn = a.direction != 0;
            core.kcSignalSetState(instance, SIG_SPINDLE_FWD, a.direction > 0, KC_NOTIFY_ASYNC);
            core.kcSignalSetState(instance, SIG_SPINDLE_REV, a.direction < 0, KC_NOTIFY_ASYNC);
            core.kcSignalSetState(instance, SIG_SPINDLE_ON, a.direction != 0, KC_NOTIFY_ASYNC);
            break;
        case gcode::ActionKind::Output: {
            KoHandle io;
            if (core.kcIoFind(instance, OutputName(a.output).c_str(), &io) != KO_OK) {
                // The planner is already idle here (WaitIdle returned true), so the run ends
                // without clearing it.
                End(State::Failed, "failed at line " + std::to_string(a.line) +
                                       ": the board has no output " + std::to_string(a.output) +
                                       "; the rest dropped");
                return false;
            }
            core.kcIoSetState(io, a.state, KC_NOTIFY_ASYNC);
            break;
        }
        case gcode::ActionKind::Tolerance:
            core.kcPlannerSetTolerance(instance, a.tolerance);
            break;
        case gcode::ActionKind::Probe:
            // The probe's message is posted before the move, so it shows while probing; Probe's
            // result is returned without the message at the end.
            Message(text);
            return Probe(a);
        case gcode::ActionKind::Coolant:  // this host has no coolant signals: noted only
        case gcode::ActionKind::Tool:     // nor a tool changer
        // Noted only; the run loop goes on to any steps after an end action.
        case gcode::ActionKind::End:
            break;
    }
    Message(text);
    return true;
}

// ---- Probing (G38.2, G38.3) ------------------------------------------------------------------

bool ProgramRunner::Probe(const gcode::Action& a) {
    KcInstanceState st;
    if (core.kcGetInstanceState(instance, &st) != KO_OK) {
        End(State::Failed, "failed at line " + std::to_string(a.line) +
                               ": the host's state cannot be read; the rest dropped");
        return false;
    }
    // Each axis's motors go to the axis's end in their own counts; the move takes as long as
    // the longest axis needs at the feed (a straight line for the axes together).
    double target[KO_MAX_MOTORS] = {};
    uint32_t mask = 0;
    double squared = 0.0;
    int master[gcode::kLetteredAxes];
    double masterScale[gcode::kLetteredAxes] = {};
    for (int axis = 0; axis < gcode::kLetteredAxes; ++axis) {
        master[axis] = -1;
        KoAxisInfo info;
        if (core.kcAxisGetInfo(instance, axis, &info) != KO_OK || !info.enabled) continue;
        for (int m : info.motorIds) {
            KoMotorInfo motor;
            if (m < 0 || m >= KO_MAX_MOTORS || core.kcMotorGetInfo(instance, m, &motor) != KO_OK ||
                motor.countsPerUnit == 0.0) {
                continue;
            }
            if (master[axis] < 0) {
                master[axis] = m;
                masterScale[axis] = motor.countsPerUnit;
                const double from = st.plannerPosition[m] / motor.countsPerUnit;
                squared += (a.end[axis] - from) * (a.end[axis] - from);
            }
            target[m] = a.end[axis] * motor.countsPerUnit;
            mask |= 1u << m;
        }
    }
    // Feed in units a minute to units a millisecond, e.g. 300 gives 0.005, so 5 units take 1000
    // ms; at least 1 ms is asked for when the distance is zero.
    const double unitsPerMs = a.feed / 60000.0;
    const int ms = static_cast<int>(std::ceil(std::sqrt(squared) / unitsPerMs));
    // Contact is judged by this counter rising above its value before the move was queued.
    const int touchedBefore = st.probeCompleteCount;
    const int r = core.kcPlannerQueueProbeMove(instance, mask, target, std::max(1, ms),
                                               static_cast<int>(idBase));
    if (r != KO_OK) {
        End(State::Failed, "failed at line " + std::to_string(a.line) +
                               ": the planner refused the probing move (" + std::to_string(r) +
                               "); the rest dropped");
        return false;
    }
    // The move ends at its end, or where the probe fired (the plug-in clears the planner).
    for (;;) {
        if (stopRequested.load()) {
            StopPlanner();
            End(State::Stopped,
                "stopped at line " + std::to_string(a.line) + ": probing; the rest dropped");
            return false;
        }
        // When the state cannot be read, the wait ends and the last state read is used.
        if (core.kcGetInstanceState(instance, &st) != KO_OK) break;
        if (!st.enabled) {
            StopPlanner();
            End(State::Stopped, "stopped at line " + std::to_string(a.line) +
                                    ": the machine was disabled while probing; the rest dropped");
            return false;
        }
        // Over once no planner cycles are pending, the probe's stage is 4 or more and the motors
        // have settled.
        if (st.plannerPendingCycles == 0 && st.probeMoveStage >= 4 && Settled()) break;
        std::this_thread::sleep_for(kPoll);
    }
    const bool touched = st.probeCompleteCount > touchedBefore;
    // #5070 is 1 when the probe touched, else 0.
    core.kcPoundVarSet(instance, 5070, touched ? 1.0 : 0.0);
    double touchedAt[gcode::kAxes];
    double standing[gcode::kAxes];
    std::copy(a.end, a.end + gcode::kAxes, touchedAt);
    std::copy(a.end, a.end + gcode::kAxes, standing);
    // Axes without a master keep the programmed end in both arrays; where the machine stands comes
    // from the planner, and the touched position and #5061 + axis are written only on contact.
    for (int axis = 0; axis < gcode::kLetteredAxes; ++axis) {
        if (master[axis] < 0) continue;
        standing[axis] = st.plannerPosition[master[axis]] / masterScale[axis];
        if (!touched) continue;
        touchedAt[axis] = st.probePosition[master[axis]] / masterScale[axis];
        core.kcPoundVarSet(instance, 5061 + axis, touchedAt[axis]);
    }
    // Code 382 is the probe that must touch; the other ends without contact and reads on.
    if (!touched && a.code == 382) {
        End(State::Failed, "failed at line " + std::to_string(a.line) +
                               ": probe move ended without contact; the rest dropped");
        return false;
    }
    return ReadOn(touched, touchedAt, standing);
}

bool ProgramRunner::ReadOn(bool touched, const double touchedAt[gcode::kAxes],
                           const double standing[gcode::kAxes]) {
    // Without a reader the program already holds every step.
    if (!rest) return true;
    rest->ProbeResult(touched, touchedAt, standing);
    gcode::Program more;
    std::string error;
    if (!rest->Read(&more, &error, true)) {
        rest.reset();
        End(State::Failed, "failed at " + error + "; the rest dropped");
        return false;
    }
    // The reader is kept only when it stopped at another probing move.
    if (!rest->AtProbe()) rest.reset();
    for (const std::string& notice : more.notices) Message("notice: " + notice);
    std::lock_guard<std::mutex> g(lock);
    // The new steps' synchronised outputs follow the groups already read.
    const int groupBase = static_cast<int>(program.syncGroups.size());
    for (gcode::Step& step : more.steps) {
        if (!step.isMove) continue;
        if (step.move.syncLine >= 0) step.move.syncLine += groupBase;
        moveLines.push_back(step.move.line);
    }
    program.steps.insert(program.steps.end(), more.steps.begin(), more.steps.end());
    program.syncGroups.insert(program.syncGroups.end(), more.syncGroups.begin(),
                              more.syncGroups.end());
    program.moveCount += more.moveCount;
    program.lineCount = std::max(program.lineCount, more.lineCount);
    std::copy(more.finalPosition, more.finalPosition + gcode::kAxes, program.finalPosition);
    return true;
}

void ProgramRunner::Run() {
    startTime = std::chrono::steady_clock::now();
    // The simulator's record is stamped with its own clock.
    simStartNs = sim.now ? sim.now() : 0;
    {
        SimCounters c;
        const bool counted = sim.counters && sim.counters(&c);
        std::lock_guard<std::mutex> g(lock);
        haveSim = counted;
        if (counted) simStart = c;
    }
    KcPlannerProgress p{};
    // Later counts are taken relative to this one, as the planner's counter does not start at zero
    // for each run.
    core.kcPlannerGetProgress(instance, &p);
    {
        std::lock_guard<std::mutex> g(lock);
        progressBase = p.movesDone;
    }
    // Every motor of every enabled axis, not just the masters, so Settled waits for all of them; a
    // motor on two axes is listed twice.
    motors.clear();
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        KoAxisInfo axis;
        if (core.kcAxisGetInfo(instance, a, &axis) != KO_OK || !axis.enabled) continue;
        for (int m : axis.motorIds) {
            if (m >= 0 && m < KO_MAX_MOTORS) motors.push_back(m);
        }
    }
    settling = false;
    spindleOn = false;
    if (options.tolerance >= 0.0) core.kcPlannerSetTolerance(instance, options.tolerance);
    if (options.feedOverride >= 0.0) core.kcPlannerSetFeedOverride(instance, options.feedOverride);
    syncLinesUsed.clear();

    // A reference into program.steps: ReadOn appends to it, so the size is read anew each pass.
    const std::vector<gcode::Step>& steps = program.steps;
    size_t i = 0;
    bool ok = true;
    // Each pass queues the moves up to the next action, waits for them, then carries the action
    // out; a program ending in moves just waits and leaves the loop.
    while (ok && i < steps.size()) {
        if (steps[i].isMove) {
            // Until the planner names the line it executes, the batch's first line stands.
            std::lock_guard<std::mutex> g(lock);
            line = steps[i].move.line;
        }
        while (i < steps.size() && steps[i].isMove) {
            // A stop leaves the batch unfinished; WaitIdle then sees the flag, clears the planner
            // and ends the run.
            if (stopRequested.load()) break;
            if (!QueueMove(steps[i], kSyncLineBase)) {
                ok = false;
                break;
            }
            ++i;
        }
        if (!ok || !WaitIdle()) {
            ok = false;
            break;
        }
        // A copy: a probe reads on, and the steps it appends may move the vector.
        const gcode::Action action = i < steps.size() ? steps[i].action : gcode::Action{};
        if (i < steps.size() && !DoAction(action)) {
            ok = false;
            break;
        }
        ++i;
    }
    // Cleared however the run ended.
    for (int syncLine : syncLinesUsed) core.kcSyncOutputClear(instance, syncLine);
    if (ok) {
        const bool ended = !steps.empty() && !steps.back().isMove &&
                           steps.back().action.kind == gcode::ActionKind::End;
        const int last = steps.empty() ? 0 : steps.back().Line();
        {
            std::lock_guard<std::mutex> g(lock);
            line = last;
        }
        End(State::Done, "done at line " + std::to_string(last) +
                             (ended ? " (end M" + std::to_string(steps.back().action.code) + ")"
                                    : " (end of file)"));
    }
}

std::vector<std::string> ProgramRunner::Summary() const {
    std::lock_guard<std::mutex> g(lock);
    const std::string p = "program " + std::to_string(instance) + ": ";
    std::vector<std::string> out;
    out.push_back(p + endText);
    out.push_back(p + "time " + Fixed(seconds, 3) + " s");
    out.push_back(p + "moves " + std::to_string(movesFinished) + " of " +
                  std::to_string(program.moveCount));
    if (haveSim) {
        out.push_back(p + "vectors " +
                      std::to_string(simEnd.vectorsExecuted - simStart.vectorsExecuted));
    } else {
        out.push_back(p + "vectors -");
    }
    if (haveMotion && motion.vectors > 0) {
        // Words on the wire against nine words a vector without the change masks.
        const double saved =
            100.0 *
            (9.0 * static_cast<double>(motion.vectors) - static_cast<double>(motion.words)) /
            (9.0 * static_cast<double>(motion.vectors));
        out.push_back(p + "compression " + Fixed(saved, 0) + " % (" + std::to_string(motion.words) +
                      " words for " + std::to_string(motion.vectors) + " vectors in " +
                      std::to_string(motion.blocks) + " blocks" +
                      (motion.complete ? "" : ", the board's record lost the oldest") + ")");
    } else {
        out.push_back(p + "compression -");
    }
    if (haveSim) {
        out.push_back(
            p + "max following error " + std::to_string(maxFollowingError) + " counts" +
            (maxFollowingMotor >= 0 ? " (motor " + std::to_string(maxFollowingMotor) + ")" : ""));
        // Start counters are subtracted, so only this run's underruns and faults are counted.
        out.push_back(p + "underruns " + std::to_string(simEnd.underruns - simStart.underruns));
        out.push_back(p + "faults " + std::to_string(simEnd.faults - simStart.faults));
    } else {
        out.push_back(p + "max following error -");
        out.push_back(p + "underruns -");
        out.push_back(p + "faults -");
    }
    return out;
}

}  // namespace korvohost
