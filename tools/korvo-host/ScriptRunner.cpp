// ScriptRunner: the table of the host script's commands and the run itself: reading lines,
// finding their row, the checks every handler shares, and the shutdown. The handlers live by
// topic in the other Script*.cpp files (see the header).
#include "tools/korvo-host/ScriptRunner.h"

#include <cstdio>

#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/MessageRelay.h"
#include "tools/korvo-host/ScriptTokenizer.h"

namespace korvohost {

namespace {

// How long reading `result` waits for the delivery of the script's last amsg.
constexpr int kAsyncResultMs = 5000;

}  // namespace

// Every command: name, usage, help, whether an instance number comes first, handler. Rows with
// the same name are further forms of one command (the first row's usage is the one a usage
// error shows, unless the handler names its own). The "sim-..." commands are the rows of the
// simulator's table of board actions, added by Commands().
const ScriptRunner::Command ScriptRunner::kCommands[] = {
    {"echo", "echo WORDS...", "print the words", false, &ScriptRunner::Echo},
    {"init", "init N [PLUGIN_ID]", "koPluginInit for instance N (plug-in id defaults to N)", true,
     &ScriptRunner::Init},
    {"start", "start N", "host message MSG_START to instance N", true, &ScriptRunner::StartStop},
    {"stop", "stop N", "host message MSG_STOP", true, &ScriptRunner::StartStop},
    {"cleanup", "cleanup N", "koPluginCleanup", true, &ScriptRunner::InstanceCall},
    {"config", "config N", "koPluginConfig", true, &ScriptRunner::InstanceCall},
    {"diag", "diag N", "koPluginDiag", true, &ScriptRunner::InstanceCall},
    {"plugin-probe", "plugin-probe ARG", "koPluginProbe", false, &ScriptRunner::PluginProbe},
    {"unload", "unload",
     "the whole shutdown now: stop, cleanup, koPluginUnload (every run ends with one anyway)",
     false, &ScriptRunner::Unload},
    {"plugin-unload", "plugin-unload [ARG]",
     "koPluginUnload(ARG) alone (ARG defaults to 0), no stop or cleanup; the final shutdown "
     "calls the plug-in again only for what the script does after it",
     false, &ScriptRunner::PluginUnload},
    {"msg", "msg N MESSAGE [P1 [P2]]",
     "koPluginMsg now, on the script's thread; P1 may name an I/O or register; MSG_START and "
     "MSG_STOP count as 'start N' and 'stop N' for the shutdown",
     true, &ScriptRunner::Msg},
    {"amsg", "amsg N MESSAGE [P1 [P2]]",
     "koPluginAsyncMsg, queued to the host's message thread; 'result' waits for its delivery", true,
     &ScriptRunner::Msg},
    {"enable", "enable N", "the operator enables the machine: MSG_ENABLE_CHANGED 1", true,
     &ScriptRunner::EnableDisable},
    {"disable", "disable N", "the operator disables the machine: MSG_ENABLE_CHANGED 0", true,
     &ScriptRunner::EnableDisable},
    {"enable-echo", "enable-echo on|off",
     "whether the core sends MSG_ENABLE_CHANGED when the plug-in itself enables or disables the "
     "machine (koCntlEnable; on at start)",
     false, &ScriptRunner::EnableEcho},
    {"home", "home N AXIS", "the operator homes an axis: MSG_HOME_AXIS", true, &ScriptRunner::Home},
    {"home-all", "home-all N [MS]",
     "the operator homes every enabled axis, Z (axis 2) first, then the others in order, each "
     "after the last has finished; stops at an axis not homed within MS (60000)",
     true, &ScriptRunner::HomeAll},
    {"signal", "signal N SIGNAL STATE", "a host signal changes: MSG_SIGNAL_CHANGED", true,
     &ScriptRunner::Signal},
    {"map-signal", "map-signal N SIGNAL IONAME [low]", "enable a host signal and map it to an I/O",
     true, &ScriptRunner::MapSignal},
    {"unmap-signal", "unmap-signal N SIGNAL", "disable a host signal and unmap it", true,
     &ScriptRunner::UnmapSignal},
    {"output", "output N IONAME STATE", "the host switches an output: MSG_OUTPUT_CHANGED", true,
     &ScriptRunner::Output},
    {"reg", "reg N NAME VALUE", "the host writes a register: MSG_REGISTER_CHANGED", true,
     &ScriptRunner::Reg},
    {"profile", "profile N SECTION KEY VALUE", "the host writes a profile value", true,
     &ScriptRunner::Profile},
    {"profile-file", "profile-file N PATH", "bind instance N's profile to a file and load it", true,
     &ScriptRunner::ProfileFile},
    {"var", "var N NUMBER VALUE", "set numbered variable #NUMBER", true, &ScriptRunner::Var},
    {"axis", "axis N AXIS enable|disable", "enable or disable a host axis", true,
     &ScriptRunner::AxisCommand},
    {"axis", "axis N AXIS motors M0 [M1..M5]",
     "the axis's motor slots (slot 0 = master; -1 = none)", true, &ScriptRunner::AxisCommand},
    {"axis", "axis N AXIS home OFFSET SPEED DIR",
     "home offset (units), speed (%), direction (-1/1)", true, &ScriptRunner::AxisCommand},
    {"axis", "axis N AXIS limits MIN MAX",
     "the axis's soft limits in machine units (MIN >= MAX: none); part programs are checked "
     "against them",
     true, &ScriptRunner::AxisCommand},
    {"motor", "motor N MOTOR enable|disable", "enable or disable a host motor", true,
     &ScriptRunner::MotorCommand},
    {"motor", "motor N MOTOR scale CPU VEL ACC", "counts per unit, counts/s, counts/s^2", true,
     &ScriptRunner::MotorCommand},
    {"motor", "motor N MOTOR values A B FLAG", "the host motor values passed to the board", true,
     &ScriptRunner::MotorCommand},
    {"spindle", "spindle N range R", "current spindle range (pulley)", true,
     &ScriptRunner::SpindleCommand},
    {"spindle", "spindle N max R RPM", "maximum RPM of range R", true,
     &ScriptRunner::SpindleCommand},
    {"spindle", "spindle N rpm RPM", "the host commands a speed: MSG_SPINDLE_SPEED", true,
     &ScriptRunner::SpindleCommand},
    {"move", "move N MOTOR=TARGET... ms=DURATION [id=ID] [sync=LINE] [probe]",
     "queue a straight move (counts) and its motor-stop cycle; with probe a probing move (motion "
     "type 7, no sync)",
     true, &ScriptRunner::Move},
    {"cycle", "cycle N type=T [id=ID] [count=C] [sync=LINE] [MOTOR=POS...] [stop=MOTOR...]",
     "queue C planner cycles of motion type T", true, &ScriptRunner::Cycle},
    {"rigid-tap", "rigid-tap N motor=M start=S end=E feed=F rpm=R [dir=D]",
     "the host's rigid-tap move", true, &ScriptRunner::RigidTap},
    {"sync-output", "sync-output N LINE IONAME STATE",
     "add an output to a synchronised-output line", true, &ScriptRunner::SyncOutput},
    {"planner-fail", "planner-fail N CODE [COUNT]",
     "the next COUNT planner calls (default 1) return CODE", true, &ScriptRunner::PlannerFail},
    {"planner-clear", "planner-clear N", "drop queued planner motion", true,
     &ScriptRunner::PlannerClear},
    {"program-check", "program-check N FILE [tools=FILE] [mcodes=FILE] [optional-stop]",
     "read a part program for instance N's machine and print every move and action (dry run); "
     "a refused program is a failure",
     true, &ScriptRunner::ProgramCheck},
    {"program-run",
     "program-run N FILE [tools=FILE] [mcodes=FILE] [tolerance=UNITS] [override=FRACTION] "
     "[optional-stop] "
     "[nowait] [ms=MS]",
     "read a part program (whole, or up to each probing move), then run it on instance N and wait "
     "(at most MS, default "
     "600000) with a progress bar, then print the summary; a program refused or ended early "
     "other than by program-stop is a failure",
     true, &ScriptRunner::ProgramRun},
    {"program-wait", "program-wait N MS",
     "wait for instance N's program to end (progress bar, summary); fails after MS", true,
     &ScriptRunner::ProgramWait},
    {"program-stop", "program-stop N",
     "the host's stop: the planner is cleared, the rest of the program dropped; prints the "
     "summary",
     true, &ScriptRunner::ProgramStop},
    {"program-resume", "program-resume N", "continue a program paused by M0 (or M1)", true,
     &ScriptRunner::ProgramResume},
    {"fail", "fail OP CODE [COUNT]",
     "the next COUNT calls of ko-operation OP return CODE (-1: always)", false,
     &ScriptRunner::FailCmd},
    {"foreign-io", "foreign-io N NAME input|output WORD",
     "I/O of another plug-in, with its user data word", true, &ScriptRunner::ForeignIo},
    {"sim-refuse", "sim-refuse B CODE STATUS [COUNT]",
     "board B refuses the next COUNT requests with command code CODE (default 1, -1: every one, "
     "0 takes the refusals back) with STATUS, without carrying them out",
     true, &ScriptRunner::SimBoardCommand},
    {"test-move",
     "test-move N MOTOR DIST ACCEL VEL [absolute|relative] [reverse|forward] [auto-reverse] "
     "[pid=P,I,D,DEADBAND,OFFSET,VFF,LPF,MAXI] [nowait] [ms=MS]",
     "the motor page's Execute for MOTOR of instance N on its simulated board: DIST (units), "
     "ACCEL (units/s^2) and VEL (units/min) as typed, with graph capture; waits (at most MS, "
     "default 10000) until the capture ends",
     true, &ScriptRunner::TestMove},
    {"test-cancel", "test-cancel N MOTOR", "the motor page's Cancel: STOP_MOTOR_MOTION", true,
     &ScriptRunner::TestCancel},
    {"graph-stop", "graph-stop N",
     "stop instance N's motor graph capture without finishing it (as Apply, Close or a tab "
     "change do)",
     true, &ScriptRunner::GraphCommand},
    {"graph-wait", "graph-wait N MS", "wait until instance N's graph capture ends; fails after MS",
     true, &ScriptRunner::GraphCommand},
    {"graph-export", "graph-export N FILE",
     "the motor page's Export Data: FILE.csv (the samples) or FILE.png (the graph)", true,
     &ScriptRunner::GraphCommand},
    {"status", "status N [MS|off]",
     "print instance N's status line now; with MS every MS milliseconds until 'off' or the end",
     true, &ScriptRunner::Status},
    {"sleep", "sleep MS", "wait MS milliseconds", false, &ScriptRunner::Sleep},
    {"mark", "mark", "later 'events' counts only calls made from now on", false,
     &ScriptRunner::MarkCmd},
    {"wait", "wait MS QUANTITY ARGS... OP VALUE", "wait until the condition holds; fails after MS",
     false, &ScriptRunner::Wait},
    {"expect", "expect QUANTITY ARGS... OP VALUE", "the condition must hold now", false,
     &ScriptRunner::Expect},
    {"print", "print QUANTITY ARGS...", "print a value", false, &ScriptRunner::Print},
    {"show", "show events OP [KEY=VALUE...] | show log | show state N",
     "print events, log or state", false, &ScriptRunner::Show},
    {"flush", "flush [MS]", "wait until queued host messages are delivered (default 5000 ms)",
     false, &ScriptRunner::Flush},
    {"flush-events", "flush-events",
     "write every call recorded so far to the --events file now (else it catches up every 20 ms)",
     false, &ScriptRunner::FlushEvents},
    {"exit", "exit [CODE]", "stop the script here (the shutdown still runs)", false,
     &ScriptRunner::Exit},
};

// Builds the table once, on the first call; later calls return the same vector, so pointers to its
// rows stay valid for the whole run. The simulator's actions are kept in a static, which keeps the
// c_str() pointers in their rows valid too.
const std::vector<ScriptRunner::Command>& ScriptRunner::Commands() {
    // The simulator's actions keep their texts here, as the rows point into them.
    static const std::vector<SimActionSpec> actions = SimEmbedding::Actions();
    static const std::vector<Command> all = [] {
        // The fixed rows come first and the simulator's actions after them. FindCommand returns
        // the first row with a matching name, so an action that shares a name with a fixed row
        // would never be reached.
        std::vector<Command> out(std::begin(kCommands), std::end(kCommands));
        for (const SimActionSpec& a : actions) {
            // Every simulator action takes a board number first, checked like an instance number.
            // Every action goes through the same handler, which tells them apart by the command
            // word.
            out.push_back({a.name.c_str(), a.usage.c_str(), a.help.c_str(), true,
                           &ScriptRunner::SimBoardCommand});
        }
        return out;
    }();
    return all;
}

// A linear scan that stops at the first match. For commands with several forms, such as "axis",
// this means Usage shows the first form's usage text.
const ScriptRunner::Command* ScriptRunner::FindCommand(const std::string& name) {
    for (const Command& c : Commands()) {
        if (name == c.name) return &c;
    }
    // Execute turns a null result into the "unknown command" script error.
    return nullptr;
}

// Prints one entry per row, repeated names included. For example, "axis" produces four entries,
// each with its usage indented two spaces and its help on the next line indented six.
std::string ScriptRunner::CommandTable() {
    std::string out;
    for (const Command& c : Commands()) {
        out += std::string("  ") + c.usage + "\n      " + c.help + "\n";
    }
    return out;
}

// The members are initialised in the order they are declared. The evaluator starts with empty
// sources because the source lambdas capture `this`, and they are only installed at the end of the
// body.
ScriptRunner::ScriptRunner(const CoreApi& core, const PluginApi& plugin, bool verbose)
    : core(core),
      plugin(plugin),
      verbose(verbose),
      evaluator(core, {}),
      async(plugin.asyncMsg),
      status(core) {
    ConditionEvaluator::Sources sources;
    // Gives the value of `result`. When no amsg is pending (pendingAsync is 0), it is the last
    // synchronous result. Otherwise it waits up to kAsyncResultMs for that amsg to be delivered,
    // and reports a time-out as an error rather than a value.
    sources.result = [this](int* result, std::string* error) {
        if (pendingAsync == 0) {
            *result = lastResult;
            return true;
        }
        if (async.ResultOf(pendingAsync, kAsyncResultMs, result)) return true;
        *error = "the last amsg was not delivered within " + std::to_string(kAsyncResultMs) + " ms";
        return false;
    };
    // Gives the runner of instance n's part program, or null when the script never started one for
    // n.
    sources.program = [this](int n) -> const ProgramRunner* {
        auto it = programs.find(n);
        return it == programs.end() ? nullptr : it->second.get();
    };
    // Returns false both when n has no bench and when its entry is null. In either case there is
    // no graph readout to give.
    sources.bench = [this](int n, GraphReadout* out) {
        auto it = benches.find(n);
        if (it == benches.end() || !it->second) return false;
        it->second->Read(out);
        return true;
    };
    evaluator.SetSources(std::move(sources));
}

// A failure is counted and reported, but it does not stop the script. Run only stops on a
// ScriptError, so one run can report every failed check.
void ScriptRunner::Fail(const std::string& what) {
    ++failures;
    std::fprintf(stderr, "FAIL %s:%d: %s\n", scriptName.c_str(), lineNumber, what.c_str());
}

// Always returns false. A handler that returns ScriptError(...) therefore makes Execute, and then
// Run, stop at this line.
bool ScriptRunner::ScriptError(const std::string& what) {
    std::fprintf(stderr, "ERROR %s:%d: %s\n", scriptName.c_str(), lineNumber, what.c_str());
    return false;
}

// Uses the usage text of the row FindCommand matched. For a command with several rows, that is
// always the first row's usage.
bool ScriptRunner::Usage(const Line& l) {
    return ScriptError(std::string("usage: ") + l.command.usage);
}

// A host status other than KO_OK counts as a failure, yet the function still returns true. The
// host refusing a command is something to report, not a line the script could not understand, so
// the run goes on.
bool ScriptRunner::Check(int status, const std::string& what) {
    if (status != KO_OK) Fail(what + ": host status " + std::to_string(status));
    return true;
}

// A synchronous result replaces any pending amsg. After this, `result` reads lastResult at once
// instead of waiting for an earlier asynchronous delivery.
void ScriptRunner::SetResult(int r) {
    lastResult = r;
    pendingAsync = 0;
}

// The capture surrounds only the call, so only messages the core delivers while `call` runs are
// counted. Their result becomes the script's result, and it is 0 when none was delivered. The
// call's own status is checked afterwards, as a failure rather than a script error.
bool ScriptRunner::Notified(const std::string& what, const std::function<int()>& call) {
    MessageRelay::BeginCapture();
    const int status = call();
    int result = 0;
    MessageRelay::EndCapture(&result);
    SetResult(result);
    return Check(status, what);
}

bool ScriptRunner::Instance(const std::string& word, int* n) {
    long long v;
    // Accepts 0 up to KO_MAX_INSTANCES - 1. Anything else, including a word that does not parse,
    // stops the script.
    if (!ParseInt(word, &v) || v < 0 || v >= KO_MAX_INSTANCES) {
        return ScriptError("'" + word + "' is not an instance number 0..5");
    }
    *n = static_cast<int>(v);
    return true;
}

bool ScriptRunner::Int(const std::string& word, int* v) {
    long long x;
    // The range covers both signed and unsigned 32-bit words. A value above INT_MAX wraps when
    // narrowed: on two's-complement targets 4294967295 becomes -1, and 2147483648 becomes
    // -2147483648.
    if (!ParseInt(word, &x) || x < -2147483648LL || x > 4294967295LL) {
        return ScriptError("'" + word + "' is not a whole number or known name");
    }
    *v = static_cast<int>(static_cast<int64_t>(x));  // 32-bit words may be given unsigned
    return true;
}

bool ScriptRunner::Real(const std::string& word, double* v) {
    if (!ParseReal(word, v)) return ScriptError("'" + word + "' is not a number");
    return true;
}

// The core is asked to resolve the name for instance n. An unknown name is a counted failure, not
// a script error. The false return lets the handler skip the rest of the command while the script
// continues.
bool ScriptRunner::FindIo(int n, const std::string& name, KoHandle* io) {
    int r = core.kcIoFind(n, name.c_str(), io);
    if (r != KO_OK) {
        Fail("instance " + std::to_string(n) + " has no I/O named \"" + name + "\"");
        return false;
    }
    return true;
}

// Once the plug-in has been unloaded, any command that reaches an entry point stops the script.
bool ScriptRunner::RequirePlugin() {
    if (unloaded) return ScriptError("the plug-in has been unloaded");
    // Whatever cleared unloadDue earlier, a later entry-point call sets it again, so Shutdown ends
    // with plugin.unload(0) once more.
    unloadDue = true;  // an entry point is called: the shutdown ends with koPluginUnload again
    return true;
}

bool ScriptRunner::Run(std::istream& in, const std::string& name) {
    scriptName = name;
    std::string line;
    // `exited` is checked before each line is read, so a command that sets it ends the run after
    // its own line has finished.
    while (!exited && std::getline(in, line)) {
        // Every physical line is counted, blank ones included, so the numbers in FAIL and ERROR
        // messages match the script file.
        ++lineNumber;
        std::vector<std::string> words;
        std::string error;
        // A line that cannot be tokenized stops the whole run, just like an unknown command.
        if (!Tokenize(line, &words, &error)) return ScriptError(error);
        // A line that yields no words does nothing, and it is not echoed even in verbose mode.
        if (words.empty()) continue;
        if (verbose) std::printf("> %s\n", line.c_str());
        if (!Execute(words)) return false;
        // Flushing after each line keeps the command's printed output in step with the FAIL and
        // ERROR lines written to stderr.
        std::fflush(stdout);
    }
    // True both at the end of the input and after an exit command. Failures are read separately,
    // through Failures().
    return true;
}

// The script's own helpers are stopped first (program runners, test benches, periodic status
// lines, the async message thread), so none of them calls into the plug-in while it is being taken
// down.
void ScriptRunner::Shutdown() {
    StopPrograms();
    StopBenches();
    status.StopAll();
    async.Stop();
    // After an unload the plug-in is gone, so only the helper threads above are stopped. A second
    // Shutdown call also ends here.
    if (unloaded) return;
    // Instances are stopped in ascending number order, because std::set iterates in that order.
    // Only instances the script started receive MSG_STOP.
    for (int n : started) plugin.msg(n, MSG_STOP, 0, 0);
    // Messages already queued by the core are delivered; from the first cleanup on, the host
    // sends the plug-in nothing more (a disable the plug-in reports while stopping is not
    // echoed into a plug-in that is being taken apart).
    core.kcWaitNotifications(2000);
    // Detaching must come before cleanup. Messages the plug-in causes while cleaning up are then
    // no longer delivered back into it.
    core.kcSetPluginMsg(nullptr);
    // Cleanup runs for each initialised instance in ascending order, whether or not it was
    // started.
    for (int n : initialised) plugin.cleanup(n);
    // Setting unloaded means a later RequirePlugin is refused, and a repeated Shutdown call does
    // nothing to the plug-in.
    if (unloadDue) plugin.unload(0);
    unloaded = true;
}

// Run passes only non-empty word lists, so w[0] always exists.
bool ScriptRunner::Execute(const std::vector<std::string>& w) {
    const Command* command = FindCommand(w[0]);
    if (command == nullptr) return ScriptError("unknown command '" + w[0] + "'");
    // argc counts the words after the command. n stays 0 for commands that take no instance
    // number.
    Line l{w, w.size() - 1, 0, *command};
    if (command->instanceFirst) {
        // A command that needs an instance but has no words after it gets its usage error before
        // any handler runs. A bad instance number is reported by Instance.
        if (l.argc < 1) return Usage(l);
        if (!Instance(w[1], &l.n)) return false;
    }
    // The handler is called through its member-function pointer. A false return from it stops the
    // run.
    return (this->*(command->handler))(l);
}

}  // namespace korvohost
