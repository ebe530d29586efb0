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
#pragma once

#include <istream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/korvo-host/AsyncMessenger.h"
#include "tools/korvo-host/ConditionEvaluator.h"
#include "tools/korvo-host/CoreBinding.h"
#include "tools/korvo-host/PluginBinding.h"
#include "tools/korvo-host/StatusReporter.h"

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

private:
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

    bool Wait(const std::vector<std::string>& w);
    bool Expect(const std::vector<std::string>& w);
    bool Print(const std::vector<std::string>& w);
    bool Show(const std::vector<std::string>& w);
    bool Move(const std::vector<std::string>& w);
    bool Cycle(const std::vector<std::string>& w);
    bool RigidTap(const std::vector<std::string>& w);
    bool AxisCommand(const std::vector<std::string>& w);
    bool MotorCommand(const std::vector<std::string>& w);
    bool SpindleCommand(const std::vector<std::string>& w);

    const CoreApi& core;
    const PluginApi& plugin;
    bool verbose;
    ConditionEvaluator evaluator;
    AsyncMessenger async;
    StatusReporter status;
    int lastResult = 0;
    int failures = 0;
    bool exited = false;
    int exitCode = 0;
    bool unloaded = false;
    std::string scriptName;
    int lineNumber = 0;
    std::set<int> initialised;
    std::set<int> started;
};

}  // namespace korvohost
