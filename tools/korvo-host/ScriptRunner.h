// ScriptRunner: runs a host script against the loaded plug-in and the host core.
//
// The script language is the entry point of every end-to-end check, so it is deliberately
// plain: one command per line, a fixed word order per command, no variables, no control flow.
// Commands either act as the host (call an entry point, send a host message, switch a signal,
// write a register or profile value, configure the machine, queue planner motion) or observe
// it (wait for a condition with a time-out, expect a condition now, print a value). A failed
// expect or wait is counted and the script goes on, so one run reports every failure; a line
// that cannot be understood stops the script. The runner also remembers which instances it
// initialised and started, so the host's shutdown sequence can be completed at the end.
//
// Every command is one row of one table (ScriptRunner.cpp): its name, its usage, its help text
// and its handler. The actions on a simulated board ("sim-...") are the rows of the simulator's
// own table (sim/BoardActions.cpp), which its command line shares, and the quantities of
// expect, wait and print the rows of ConditionEvaluator's. The help text is printed from those
// tables, and a test holds them and docs/korvo-host.md together, so a command or a quantity
// cannot exist without being documented. The handlers live by topic: lifecycle (entry points,
// the run itself), I/O, motion, observation, simulator, part programs, test moves.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/korvo-host/AsyncMessenger.h"
#include "tools/korvo-host/ConditionEvaluator.h"
#include "tools/korvo-host/CoreBinding.h"
#include "tools/korvo-host/PluginBinding.h"
#include "tools/korvo-host/ProgramRunner.h"
#include "tools/korvo-host/StatusReporter.h"
#include "tools/korvo-host/TestMoveBench.h"

namespace korvohost {

class ScriptRunner {
public:
    ScriptRunner(const CoreApi& core, const PluginApi& plugin, bool verbose);

    // Runs every line; false when a line could not be understood (the run stopped there).
    bool Run(std::istream& in, const std::string& name);
    // The rest of a real host's shutdown: stop started instances (message 1021), clean up
    // initialised ones, detach the plug-in from the core's notifications, unload it.
    void Shutdown();

    int Failures() const { return failures; }
    bool Exited() const { return exited; }
    int ExitCode() const { return exitCode; }

    // Commands with their usage, for the help text.
    static std::string CommandTable();

    // Where the status line takes the simulated board's armed state from.
    void SetBoardQuery(StatusReporter::BoardQuery query) { status.SetBoardQuery(std::move(query)); }
    // The simulated board behind instance n, for part-program summaries.
    void SetSimAccess(std::function<ProgramRunner::SimAccess(int)> access) {
        simAccess = std::move(access);
    }
    // The folder relative program and tool-table paths are read from (where the host program
    // was started).
    void SetStartFolder(std::string folder) { startFolder = std::move(folder); }
    // The simulated boards: the "sim-..." commands act on them through `act` (board, action,
    // numbers), the "board-..." quantities read them through `view` and `datagrams`.
    using BoardAction = std::function<bool(int board, const std::string& what,
                                           const std::vector<double>& args, std::string* error)>;
    void SetBoards(BoardAction act, decltype(ConditionEvaluator::Sources::board) view,
                   decltype(ConditionEvaluator::Sources::datagrams) datagrams) {
        boardAction = std::move(act);
        evaluator.SetBoardSources(std::move(view), std::move(datagrams));
    }
    // The simulated board of instance n as the test-move bench reads it.
    using BoardViewer = std::function<bool(int board, SimBoardView* view)>;
    void SetBoardView(BoardViewer viewer) { boardView = std::move(viewer); }
    // What "flush-events" does: write out the --events file.
    void SetEventFlush(std::function<void()> flush) { flushEvents = std::move(flush); }

    // One command of the script language.
    struct Command;
    struct Line {
        const std::vector<std::string>& w;  // the words, w[0] the command
        size_t argc;                        // words after the command
        int n;                              // the instance, for commands that name one first
        const Command& command;
    };
    struct Command {
        const char* name;
        const char* usage;
        const char* help;
        bool instanceFirst;  // the first argument is an instance number, checked before the handler
        bool (ScriptRunner::*handler)(const Line& line);
    };

private:
    static const Command kCommands[];
    // kCommands and the simulator's actions.
    static const std::vector<Command>& Commands();
    static const Command* FindCommand(const std::string& name);

    // One line; false on a script error. A command that runs but finds the host refusing
    // it is a failure, not a script error.
    bool Execute(const std::vector<std::string>& w);
    void Fail(const std::string& what);
    bool ScriptError(const std::string& what);
    bool Check(int status, const std::string& what);

    bool Instance(const std::string& word, int* n);
    bool Int(const std::string& word, int* v);
    bool Real(const std::string& word, double* v);
    bool FindIo(int n, const std::string& name, KoHandle* io);
    bool RequirePlugin();

    // The host message a command makes the core deliver on this thread: its result becomes
    // the script's result (0 when the core delivered none).
    bool Notified(const std::string& what, const std::function<int()>& call);
    void SetResult(int r);
    bool Usage(const Line& l);
    bool StartedOrStopped(int n, int message);

    // Handlers, one per command (several usages may share one).
    // Lifecycle (ScriptLifecycle.cpp): the plug-in's entry points and the run itself.
    bool Echo(const Line& l);
    bool Sleep(const Line& l);
    bool Exit(const Line& l);
    bool FailCmd(const Line& l);
    bool Unload(const Line& l);
    bool PluginUnload(const Line& l);
    bool PluginProbe(const Line& l);
    bool EnableEcho(const Line& l);
    bool Init(const Line& l);
    bool StartStop(const Line& l);
    bool InstanceCall(const Line& l);
    bool Msg(const Line& l);
    bool EnableDisable(const Line& l);
    // I/O (ScriptIo.cpp): signals, outputs, registers, profile values, variables.
    bool Signal(const Line& l);
    bool MapSignal(const Line& l);
    bool UnmapSignal(const Line& l);
    bool Output(const Line& l);
    bool Reg(const Line& l);
    bool Profile(const Line& l);
    bool ProfileFile(const Line& l);
    bool Var(const Line& l);
    bool SyncOutput(const Line& l);
    bool ForeignIo(const Line& l);
    // Motion (ScriptMotion.cpp): homing, the machine's axes, motors and spindle, the planner.
    bool Home(const Line& l);
    bool HomeAll(const Line& l);
    bool AxisCommand(const Line& l);
    bool MotorCommand(const Line& l);
    bool SpindleCommand(const Line& l);
    bool Move(const Line& l);
    bool Cycle(const Line& l);
    bool RigidTap(const Line& l);
    bool PlannerFail(const Line& l);
    bool PlannerClear(const Line& l);
    // Observation (ScriptObservation.cpp): conditions, values, events, the status line.
    bool MarkCmd(const Line& l);
    bool Wait(const Line& l);
    bool Expect(const Line& l);
    bool Print(const Line& l);
    bool Show(const Line& l);
    bool Status(const Line& l);
    bool Flush(const Line& l);
    bool FlushEvents(const Line& l);
    // The simulated boards (ScriptSimulator.cpp).
    bool SimBoardCommand(const Line& l);
    // Part programs (ScriptProgram.cpp).
    bool ProgramCheck(const Line& l);
    bool ProgramRun(const Line& l);
    bool ProgramWait(const Line& l);
    bool ProgramStop(const Line& l);
    bool ProgramResume(const Line& l);
    ProgramRunner& ProgramOf(int n);
    std::string PathOf(const std::string& path) const;
    // Reads FILE for instance n with the options from word `first` on; false (reported) on a
    // script error, *refused with the reason when the program cannot run.
    // rest: for a run, the reader stops after a probing move and hands the rest over here (the
    // runner reads on with the probe's result); nullptr reads the whole program (the dry run).
    bool ReadProgram(const Line& l, size_t first, gcode::Program* program, gcode::Machine* machine,
                     ProgramRunner::Options* options, bool* wait, int* ms, std::string* refused,
                     std::shared_ptr<gcode::ProgramReader>* rest = nullptr);
    // Shows the progress bar and the run's messages until the program ends or ms pass; then
    // the summary. False on time-out.
    bool AwaitProgram(int n, int ms);
    void StopPrograms();
    // The test move and the motor graph (ScriptTestMove.cpp).
    bool TestMove(const Line& l);
    bool TestCancel(const Line& l);
    bool GraphCommand(const Line& l);
    TestMoveBench* BenchOf(int n);
    void StopBenches();

    const CoreApi& core;
    const PluginApi& plugin;
    bool verbose;
    ConditionEvaluator evaluator;
    AsyncMessenger async;
    StatusReporter status;
    int lastResult = 0;
    uint64_t pendingAsync = 0;  // an amsg whose result is the script's result, once delivered
    bool unloadDue = true;      // the shutdown ends with koPluginUnload
    std::function<void()> flushEvents;
    BoardAction boardAction;
    int failures = 0;
    bool exited = false;
    int exitCode = 0;
    bool unloaded = false;
    std::string scriptName;
    int lineNumber = 0;
    std::set<int> initialised;
    std::set<int> started;
    std::map<int, std::unique_ptr<ProgramRunner>> programs;
    std::set<int> summarised;       // runs whose summary was printed
    std::set<int> stoppedByScript;  // a program-stop is ending the run
    std::function<ProgramRunner::SimAccess(int)> simAccess;
    std::string startFolder;
    BoardViewer boardView;
    std::map<int, std::unique_ptr<TestMoveBench>> benches;
};

}  // namespace korvohost
