// ProgramRunner: one part program running on one host instance.
//
// The program is read first (a refused program never moves): whole, or up to its first probing
// move when it probes, for the blocks after a probe may use its result (#5061..); the reader
// then goes on after each probe with the touched position and where the machine stands, and a
// refusal further on ends the run naming its line. Then a thread of its own
// feeds the host's planner the way a CNC host's interpreter does: it queues the moves up to the
// next action (spindle, outputs, tool, tolerance, end), waits until the planner has finished
// them (kcPlannerGetProgress), carries the action out through the core's operator calls, and
// goes on. Synchronised outputs ride on their move as a synchronised-output line of their own.
// A host stop, a disabled machine (a disarm, a board fault) or a refused move clears the
// planner (the rest is dropped) and ends the run with a text naming the line.
//
// The script thread reads the state, drains the run's messages and prints the progress bar
// and the summary; nothing here prints.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramReader.h"
#include "tools/korvo-host/CoreBinding.h"
#include "tools/korvo-host/SimEmbedding.h"

namespace korvohost {

class ProgramRunner {
public:
    enum class State { Idle, Running, Paused, Done, Stopped, Refused, Failed };
    static const char* StateName(State s);

    struct Options {
        double tolerance = -1.0;     // < 0: leave the planner's as it is
        double feedOverride = -1.0;  // < 0: leave it
    };

    // The simulated board behind the instance, if any.
    struct SimAccess {
        std::function<bool(SimCounters*)> counters;
        std::function<bool(int64_t, SimMotionTotals*)> motionSince;
        std::function<int64_t()> now;
    };

    ProgramRunner(const CoreApi& core, int instance, SimAccess sim);
    ~ProgramRunner();
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    // The machine as the core describes instance n: axes that are enabled with an enabled
    // master motor, their soft limits, and the planner's position as the start.
    static bool MachineOf(const CoreApi& core, int n, gcode::Machine* out, std::string* error);

    // Starts feeding the planner. The runner must be idle or ended. rest: the reader that
    // stopped after the program's last step, a probing move, to read on after it.
    void Start(gcode::Program program, const Options& options,
               std::shared_ptr<gcode::ProgramReader> rest = nullptr);
    // Records a program that was refused before it ran.
    void Refuse(const std::string& error);
    // The host's stop: the planner is cleared, the rest dropped. Does not wait.
    void RequestStop(const std::string& why);
    // Ends an M0 pause.
    int Resume();
    // Waits for the feeding thread to end (after the run is over).
    void Join();

    State GetState() const;
    bool Ended() const;
    int Line() const;
    std::string LastError() const;
    int Percent() const;
    double Feed() const;
    // Messages of the run since the last call (actions carried out, the end), in order.
    std::vector<std::string> TakeMessages();
    // The summary lines, once the run has ended ("program N: ..."); stable and parseable.
    std::vector<std::string> Summary() const;

private:
    void Run();
    bool QueueMove(const gcode::Step& step, int syncLineBase);
    bool DoAction(const gcode::Action& a);
    // G38.2 / G38.3: the probing move by itself, then its result in #5061.. and #5070; false
    // (the run ended) when it was stopped or a G38.2 found no contact.
    bool Probe(const gcode::Action& a);
    // After a probe: the reader reads on to the next probing move or the end; false (the run
    // ended) when it refuses a line.
    bool ReadOn(bool touched, const double touchedAt[gcode::kAxes],
                const double standing[gcode::kAxes]);
    // Waits until the planner has finished everything queued; false when the run ended.
    bool WaitIdle();
    bool Settled();
    void Sample(const KcPlannerProgress& p, const KcInstanceState* st);
    void End(State s, const std::string& text);
    void Message(const std::string& text);
    void StopPlanner();

    const CoreApi& core;
    const int instance;
    SimAccess sim;
    gcode::Program program;
    std::shared_ptr<gcode::ProgramReader> rest;
    Options options;
    std::thread thread;
    std::atomic<bool> stopRequested{false};

    mutable std::mutex lock;
    std::string stopReason;
    State state = State::Idle;
    int line = 0;
    std::string lastError;
    std::string endText;
    double feed = 0.0;
    int movesFinished = 0;
    int movesQueued = 0;
    int batchFinished = 0;
    int progressBase = 0;
    std::deque<std::string> messages;
    // Figures for the summary.
    std::chrono::steady_clock::time_point startTime;
    int64_t simStartNs = 0;
    double seconds = 0.0;
    bool haveSim = false;
    SimCounters simStart;
    SimCounters simEnd;
    int32_t maxFollowingError = 0;
    int maxFollowingMotor = -1;
    SimMotionTotals motion;
    bool haveMotion = false;
    std::vector<int> syncLinesUsed;
    std::vector<int> motors;     // of the enabled axes
    int64_t idBase = 0;          // move ids of this run: idBase + 1, + 2, ...
    std::vector<int> moveLines;  // line of each move, by its number in the run
    bool settling = false;
    bool spindleOn = false;  // the program switched the spindle on
    std::chrono::steady_clock::time_point settleStart;
};

}  // namespace korvohost
