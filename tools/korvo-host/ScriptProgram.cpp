// ScriptRunner: the part-program commands (program-check, program-run, program-wait,
// program-stop, program-resume).
//
// A program is read for the instance's machine as the core describes it (axes with motors, soft
// limits, the planner's position) before anything moves, whole for the dry run and up to its
// first probing move for a run (the runner reads on after each probe with its result); a program
// refused there never reaches the planner. While a program runs, the script thread draws a progress
// bar on a terminal (percent of the moves, line, feed) and prints the run's actions as they happen;
// at the end it prints the summary, whose lines keep their words so scripts and tests can
// read them: "program N: done at line L (end M30)" or "program N: stopped at line L: why; the
// rest dropped", then time, moves, vectors, compression, max following error, underruns and
// faults.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/gcode/ProgramListing.h"
#include "host/gcode/ProgramReader.h"
#include "tools/korvo-host/ScriptRunner.h"

namespace korvohost {

namespace {

// program-run waits up to 600000 ms unless ms= is given.
constexpr int kDefaultRunMs = 600000;

// "\r\033[K" returns to the start of the line and clears it, so each call redraws the bar in
// place; the bar has 30 cells, so 50% fills 15 with '#' and 15 with '.'.
void DrawBar(int n, int percent, int line, double feed) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::printf("\r\033[Kprogram %d [%s%s] %3d%% line %d F%.0f", n,
                std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                percent, line, feed);
    // Flushed because the bar ends without a newline.
    std::fflush(stdout);
}

}  // namespace

// Creates the instance's runner on first use and keeps it in `programs`, so later program-wait,
// program-stop and resume reach the same runner; simAccess, when set, supplies its SimAccess.
ProgramRunner& ScriptRunner::ProgramOf(int n) {
    std::unique_ptr<ProgramRunner>& p = programs[n];
    if (!p) {
        p = std::make_unique<ProgramRunner>(core, n,
                                            simAccess ? simAccess(n) : ProgramRunner::SimAccess{});
    }
    return *p;
}

std::string ScriptRunner::PathOf(const std::string& path) const {
    // Relative paths are resolved against startFolder: "part.nc" with startFolder "/jobs" becomes
    // "/jobs/part.nc"; empty or absolute paths are returned unchanged.
    if (path.empty() || path[0] == '/' || startFolder.empty()) return path;
    return startFolder + "/" + path;
}

// Returns false only for a bad option word; every problem with the machine or the files goes into
// *refused and the function returns true. When options, wait or ms is null, those words become
// unknown options, so program-check rejects them.
bool ScriptRunner::ReadProgram(const Line& l, size_t first, gcode::Program* program,
                               gcode::Machine* machine, ProgramRunner::Options* options, bool* wait,
                               int* ms, std::string* refused,
                               std::shared_ptr<gcode::ProgramReader>* rest) {
    std::string tools;
    std::string mcodes;
    bool optionalStop = false;
    for (size_t i = first; i < l.w.size(); ++i) {
        const std::string& word = l.w[i];
        const size_t eq = word.find('=');
        // A word without '=' keeps the whole word as its key and an empty value, so "tools" with
        // no value falls through to unknown.
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (word == "optional-stop") {
            optionalStop = true;
        } else if (word == "nowait" && wait != nullptr) {
            *wait = false;
        } else if (key == "tools" && !value.empty()) {
            tools = value;
        } else if (key == "mcodes" && !value.empty()) {
            mcodes = value;
        } else if (key == "tolerance" && options != nullptr) {
            if (!Real(value, &options->tolerance) || options->tolerance < 0) {
                return ScriptError("tolerance=UNITS takes 0 or more");
            }
        } else if (key == "override" && options != nullptr) {
            if (!Real(value, &options->feedOverride) || options->feedOverride < 0 ||
                options->feedOverride > 2) {
                return ScriptError("override=FRACTION takes 0 .. 2");
            }
        } else if (key == "ms" && ms != nullptr) {
            if (!Int(value, ms) || *ms < 0) return ScriptError("ms=MS takes 0 or more");
        } else {
            return ScriptError("unknown program option '" + word + "'");
        }
    }
    std::string error;
    // The machine is described from the core before any file is read, so an instance the core
    // cannot describe is refused first.
    if (!ProgramRunner::MachineOf(core, l.n, machine, &error)) {
        *refused = error;
        return true;
    }
    // Set after MachineOf has filled in the machine.
    machine->optionalStop = optionalStop;
    if (!tools.empty()) {
        std::string text;
        if (!gcode::ReadTextFile(PathOf(tools), &text)) {
            *refused = "cannot read the tool table " + tools;
            return true;
        }
        if (!gcode::ReadToolTable(text, &machine->toolLengths, &error, &machine->toolDiameters)) {
            *refused = tools + ": " + error;
            return true;
        }
    }
    if (!mcodes.empty()) {
        std::string text;
        if (!gcode::ReadTextFile(PathOf(mcodes), &text)) {
            *refused = "cannot read the M-code list " + mcodes;
            return true;
        }
        if (!gcode::ReadMCodeList(text, &machine->ignoredMCodes, &error)) {
            *refused = mcodes + ": " + error;
            return true;
        }
    }
    std::string text;
    // w[2] is the program file itself, resolved with PathOf like the tool table and the M-code
    // list.
    if (!gcode::ReadTextFile(PathOf(l.w[2]), &text)) {
        *refused = "cannot read " + l.w[2];
        return true;
    }
    // Without `rest` the whole text is interpreted at once; this is program-check's path.
    if (rest == nullptr) {
        if (!gcode::Interpret(text, *machine, program, &error)) *refused = error;
        return true;
    }
    // Up to the first probing move; what follows it is read once the probe has touched.
    auto reader = std::make_shared<gcode::ProgramReader>(text, *machine);
    if (!reader->Read(program, &error, true)) {
        *program = gcode::Program{};
        *refused = error;
        return true;
    }
    // `rest` is set only when reading paused at a probe; a program without probing moves is read
    // whole and leaves `rest` empty.
    if (reader->AtProbe()) *rest = std::move(reader);
    return true;
}

bool ScriptRunner::ProgramCheck(const Line& l) {
    if (l.argc < 2) return Usage(l);
    gcode::Program program;
    gcode::Machine machine;
    std::string refused;
    // Options start at w[3], after the file name; program-check passes no options, wait or ms.
    if (!ReadProgram(l, 3, &program, &machine, nullptr, nullptr, nullptr, &refused)) return false;
    // A refused program is printed and recorded with Fail, and no listing follows.
    if (!refused.empty()) {
        std::printf("program %d: refused: %s\n", l.n, refused.c_str());
        Fail("program-check " + l.w[2] + ": " + refused);
        return true;
    }
    for (const std::string& notice : program.notices) {
        std::printf("program %d: notice: %s\n", l.n, notice.c_str());
    }
    std::fputs(gcode::Listing(program, machine).c_str(), stdout);
    return true;
}

bool ScriptRunner::ProgramRun(const Line& l) {
    if (l.argc < 2) return Usage(l);
    ProgramRunner& runner = ProgramOf(l.n);
    // A second run on the same instance is refused while the first has not ended.
    if (!runner.Ended()) {
        Fail("program-run: instance " + std::to_string(l.n) + " is still running a program");
        return true;
    }
    gcode::Program program;
    gcode::Machine machine;
    ProgramRunner::Options options;
    bool wait = true;
    int ms = kDefaultRunMs;
    std::string refused;
    std::shared_ptr<gcode::ProgramReader> rest;
    if (!ReadProgram(l, 3, &program, &machine, &options, &wait, &ms, &refused, &rest)) {
        return false;
    }
    // The machine must be enabled; that is only checked when reading the program succeeded.
    if (refused.empty()) {
        KcInstanceState st;
        if (core.kcGetInstanceState(l.n, &st) != KO_OK || !st.enabled) {
            refused = "the machine is not enabled";
        }
    }
    // Clearing this instance from `summarised` lets AwaitProgram print this run's summary; a
    // refused run is put back at once, so neither AwaitProgram nor StopPrograms prints a summary
    // for it.
    summarised.erase(l.n);
    if (!refused.empty()) {
        runner.Refuse(refused);
        std::printf("program %d: refused: %s\n", l.n, refused.c_str());
        summarised.insert(l.n);
        Fail("program-run " + l.w[2] + ": " + refused);
        return true;
    }
    if (rest) {
        // With `rest` set, the count covers the moves up to the probe, and the line given is that
        // of the last step read.
        std::printf("program %d: %s: %d moves up to its first probing move (line %d)\n", l.n,
                    l.w[2].c_str(), program.moveCount, program.steps.back().Line());
    } else {
        std::printf("program %d: %s: %d moves, %d lines\n", l.n, l.w[2].c_str(), program.moveCount,
                    program.lineCount);
    }
    for (const std::string& notice : program.notices) {
        std::printf("program %d: notice: %s\n", l.n, notice.c_str());
    }
    runner.Start(std::move(program), options, std::move(rest));
    // With "nowait" the script goes on while the program runs; program-wait or program-stop can
    // pick it up later.
    if (!wait) return true;
    if (!AwaitProgram(l.n, ms)) {
        Fail("program-run " + l.w[2] + ": still running after " + std::to_string(ms) + " ms");
    }
    return true;
}

// Polls every 50 ms, printing the runner's messages and, on a terminal only, the progress bar.
// Returns false on timeout and leaves the program running.
bool ScriptRunner::AwaitProgram(int n, int ms) {
    ProgramRunner& runner = ProgramOf(n);
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool drawn = false;
    auto messages = [&] {
        for (const std::string& m : runner.TakeMessages()) {
            // A message first clears the bar from its line, and the bar is drawn again on the next
            // poll.
            if (drawn) std::printf("\r\033[K");
            std::printf("program %d: %s\n", n, m.c_str());
            drawn = false;
        }
    };
    while (!runner.Ended()) {
        messages();
        if (terminal) {
            DrawBar(n, runner.Percent(), runner.Line(), runner.Feed());
            drawn = true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (drawn) std::printf("\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // After Join, messages that arrived after the last poll are printed.
    runner.Join();
    messages();
    if (drawn) std::printf("\r\033[K");
    // The summary is printed once per run; a failure, or a stop that the script did not ask for,
    // is recorded with Fail.
    if (summarised.insert(n).second) {
        for (const std::string& s : runner.Summary()) std::printf("%s\n", s.c_str());
        const ProgramRunner::State s = runner.GetState();
        if (s == ProgramRunner::State::Failed ||
            (s == ProgramRunner::State::Stopped && !stoppedByScript.count(n))) {
            Fail("program " + std::to_string(n) + ": " + runner.LastError());
        }
    }
    std::fflush(stdout);
    return true;
}

bool ScriptRunner::ProgramWait(const Line& l) {
    int ms;
    if (l.argc != 2 || !Int(l.w[2], &ms) || ms < 0) return Usage(l);
    // Only an instance that has a runner can be waited on; a refused run already counts as one.
    if (programs.find(l.n) == programs.end()) {
        Fail("program-wait: no program has run on instance " + std::to_string(l.n));
        return true;
    }
    if (!AwaitProgram(l.n, ms)) {
        Fail("program-wait " + std::to_string(ms) + ": the program of instance " +
             std::to_string(l.n) + " is still running");
    }
    return true;
}

bool ScriptRunner::ProgramStop(const Line& l) {
    if (l.argc != 1) return Usage(l);
    auto it = programs.find(l.n);
    // With no running program, program-stop just clears the planner.
    if (it == programs.end() || it->second->Ended()) {
        // Nothing of a program is running: the host's stop still clears the planner.
        return Check(core.kcPlannerClear(l.n), "program-stop");
    }
    // Marking the instance as stopped by the script keeps AwaitProgram from recording the stop as
    // a failure; the mark is removed once the wait returns, whether it timed out or not.
    stoppedByScript.insert(l.n);
    it->second->RequestStop("stopped by the host");
    AwaitProgram(l.n, 10000);
    stoppedByScript.erase(l.n);
    return true;
}

bool ScriptRunner::ProgramResume(const Line& l) {
    if (l.argc != 1) return Usage(l);
    return Check(ProgramOf(l.n).Resume(), "program-resume");
}

void ScriptRunner::StopPrograms() {
    // Every running program gets a stop request; a runner that has started, has not been
    // summarised and is not Idle is awaited for up to 10 s, and each runner is joined. The
    // stoppedByScript marks set here are not removed.
    for (auto& [n, runner] : programs) {
        if (!runner->Ended()) {
            stoppedByScript.insert(n);
            runner->RequestStop("the script ended");
        }
        if (summarised.count(n) == 0 && runner->GetState() != ProgramRunner::State::Idle) {
            AwaitProgram(n, 10000);
        }
        runner->Join();
    }
}

}  // namespace korvohost
