// ScriptRunner: the commands of the host script language (see the header and kCommands).
#include "tools/korvo-host/ScriptRunner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/MessageRelay.h"
#include "tools/korvo-host/ScriptTokenizer.h"

namespace korvohost {

namespace {

// How long reading `result` waits for the delivery of the script's last amsg.
constexpr int kAsyncResultMs = 5000;

// Splits "key=value".
bool KeyValue(const std::string& w, std::string* key, std::string* value) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = w.substr(0, eq);
    *value = w.substr(eq + 1);
    return true;
}

}  // namespace

// Every command: name, usage, help, whether an instance number comes first, handler. Rows with
// the same name are further forms of one command (the first row's usage is the one a usage
// error shows, unless the handler names its own).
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
    {"program-check", "program-check N FILE [tools=FILE] [optional-stop]",
     "read a part program for instance N's machine and print every move and action (dry run); "
     "a refused program is a failure",
     true, &ScriptRunner::ProgramCheck},
    {"program-run",
     "program-run N FILE [tools=FILE] [tolerance=UNITS] [override=FRACTION] [optional-stop] "
     "[nowait] [ms=MS]",
     "read a part program whole, then run it on instance N and wait (at most MS, default "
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
    {"sim-input", "sim-input B INPUT STATE",
     "simulated board B's digital input 0..63 goes on (1) or off (0)", true,
     &ScriptRunner::SimBoardCommand},
    {"sim-encoder", "sim-encoder B CHANNEL COUNT",
     "simulated board B's encoder channel 0..15 shows COUNT from now on", true,
     &ScriptRunner::SimBoardCommand},
    {"sim-mpg", "sim-mpg B CHANNEL DETENTS",
     "turn the hand wheel on board B's encoder channel by DETENTS (4 counts each, negative: "
     "backwards)",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-analog", "sim-analog B CHANNEL VALUE",
     "simulated board B's analog input 0..7 reads VALUE (-32768..32767)", true,
     &ScriptRunner::SimBoardCommand},
    {"sim-float", "sim-float B SLOT REGISTER VALUE",
     "board B reports VALUE for board-to-host float REGISTER in its float slot 0..9 (REGISTER "
     "0..255; the plug-in skips 50 and above)",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-leds", "sim-leds B WORD", "board B reports its board-to-host LED word", true,
     &ScriptRunner::SimBoardCommand},
    {"sim-home", "sim-home B MOTOR POSITION INPUT",
     "board B's motor MOTOR has a home switch around POSITION (counts), shown on input INPUT "
     "(-1: none)",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-index", "sim-index B MOTOR SPACING PHASE",
     "board B's motor MOTOR gives an index pulse every SPACING counts, at PHASE + k x SPACING",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-homing-fault", "sim-homing-fault B MOTOR none|hang|fail",
     "board B's homing of MOTOR works (none), stops at home and never finishes (hang), or ends "
     "there without home found (fail)",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-probe", "sim-probe B INPUT MOTOR POSITION [low] | sim-probe B off",
     "board B gets a probe switch on INPUT, touching while MOTOR is at or below POSITION (counts; "
     "low: the input reads 0 on contact); off removes it",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-macro", "sim-macro B on|off",
     "whether board B's macro port takes datagrams (off: a macro port that does not answer)", true,
     &ScriptRunner::SimBoardCommand},
    // ---- Spindle, threading, rigid tapping and test moves ----
    {"sim-refuse", "sim-refuse B CODE STATUS [COUNT]",
     "board B refuses the next COUNT requests with command code CODE (default 1, -1: every one, "
     "0 takes the refusals back) with STATUS, without carrying them out",
     true, &ScriptRunner::SimBoardCommand},
    {"sim-servo", "sim-servo B MOTOR pid|lag",
     "board B's motor MOTOR follows its command through a PID loop with the downloaded gains "
     "(pid), or through the plain lag (lag, the default)",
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
    {"sim-drop-reports", "sim-drop-reports B SHARE",
     "board B loses the share 0..1 of its status reports on the way out (0: none)", true,
     &ScriptRunner::SimBoardCommand},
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

const ScriptRunner::Command* ScriptRunner::FindCommand(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::string ScriptRunner::CommandTable() {
    std::string out;
    for (const Command& c : kCommands) {
        out += std::string("  ") + c.usage + "\n      " + c.help + "\n";
    }
    return out;
}

ScriptRunner::ScriptRunner(const CoreApi& core, const PluginApi& plugin, bool verbose)
    : core(core),
      plugin(plugin),
      verbose(verbose),
      evaluator(core,
                [this](int* result, std::string* error) {
                    if (pendingAsync == 0) {
                        *result = lastResult;
                        return true;
                    }
                    if (async.ResultOf(pendingAsync, kAsyncResultMs, result)) return true;
                    *error = "the last amsg was not delivered within " +
                             std::to_string(kAsyncResultMs) + " ms";
                    return false;
                }),
      async(plugin.asyncMsg),
      status(core) {
    evaluator.SetBenchReader([this](const std::string& q, int n, Value* out) {
        auto it = benches.find(n);
        return it != benches.end() && it->second && it->second->Read(q, out);
    });
    evaluator.SetProgramReader([this](const std::string& q, int n, Value* out) {
        auto it = programs.find(n);
        if (it == programs.end()) return false;
        const ProgramRunner& p = *it->second;
        if (q == "program-state" || q == "program-error") {
            out->kind = Value::Text;
            out->text =
                q == "program-state" ? ProgramRunner::StateName(p.GetState()) : p.LastError();
        } else {
            out->kind = Value::Number;
            out->number = q == "program-line" ? p.Line() : p.Percent();
        }
        return true;
    });
}

void ScriptRunner::Fail(const std::string& what) {
    ++failures;
    std::fprintf(stderr, "FAIL %s:%d: %s\n", scriptName.c_str(), lineNumber, what.c_str());
}

bool ScriptRunner::ScriptError(const std::string& what) {
    std::fprintf(stderr, "ERROR %s:%d: %s\n", scriptName.c_str(), lineNumber, what.c_str());
    return false;
}

bool ScriptRunner::Usage(const Line& l) {
    return ScriptError(std::string("usage: ") + l.command.usage);
}

bool ScriptRunner::Check(int status, const std::string& what) {
    if (status != KO_OK) Fail(what + ": host status " + std::to_string(status));
    return true;
}

void ScriptRunner::SetResult(int r) {
    lastResult = r;
    pendingAsync = 0;
}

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
    if (!ParseInt(word, &v) || v < 0 || v >= KO_MAX_INSTANCES) {
        return ScriptError("'" + word + "' is not an instance number 0..5");
    }
    *n = static_cast<int>(v);
    return true;
}

bool ScriptRunner::Int(const std::string& word, int* v) {
    long long x;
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

bool ScriptRunner::FindIo(int n, const std::string& name, KoHandle* io) {
    int r = core.kcIoFind(n, name.c_str(), io);
    if (r != KO_OK) {
        Fail("instance " + std::to_string(n) + " has no I/O named \"" + name + "\"");
        return false;
    }
    return true;
}

bool ScriptRunner::RequirePlugin() {
    if (unloaded) return ScriptError("the plug-in has been unloaded");
    unloadDue = true;  // an entry point is called: the shutdown ends with koPluginUnload again
    return true;
}

bool ScriptRunner::Run(std::istream& in, const std::string& name) {
    scriptName = name;
    std::string line;
    while (!exited && std::getline(in, line)) {
        ++lineNumber;
        std::vector<std::string> words;
        std::string error;
        if (!Tokenize(line, &words, &error)) return ScriptError(error);
        if (words.empty()) continue;
        if (verbose) std::printf("> %s\n", line.c_str());
        if (!Execute(words)) return false;
        std::fflush(stdout);
    }
    return true;
}

void ScriptRunner::Shutdown() {
    StopPrograms();
    StopBenches();
    status.StopAll();
    async.Stop();
    if (unloaded) return;
    for (int n : started) plugin.msg(n, MSG_STOP, 0, 0);
    // Messages already queued by the core are delivered; from the first cleanup on, the host
    // sends the plug-in nothing more (a disable the plug-in reports while stopping is not
    // echoed into a plug-in that is being taken apart).
    core.kcWaitNotifications(2000);
    core.kcSetPluginMsg(nullptr);
    for (int n : initialised) plugin.cleanup(n);
    if (unloadDue) plugin.unload(0);
    unloaded = true;
}

bool ScriptRunner::Execute(const std::vector<std::string>& w) {
    const Command* command = FindCommand(w[0]);
    if (command == nullptr) return ScriptError("unknown command '" + w[0] + "'");
    Line l{w, w.size() - 1, 0, *command};
    if (command->instanceFirst) {
        if (l.argc < 1) return Usage(l);
        if (!Instance(w[1], &l.n)) return false;
    }
    return (this->*(command->handler))(l);
}

// ---- Commands without an instance ----------------------------------------------------------

bool ScriptRunner::Echo(const Line& l) {
    std::string out;
    for (size_t i = 1; i < l.w.size(); ++i) out += (i > 1 ? " " : "") + l.w[i];
    std::printf("%s\n", out.c_str());
    return true;
}

bool ScriptRunner::Sleep(const Line& l) {
    int ms;
    if (l.argc != 1 || !Int(l.w[1], &ms) || ms < 0) return Usage(l);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

bool ScriptRunner::MarkCmd(const Line&) {
    evaluator.Mark();
    return true;
}

bool ScriptRunner::Exit(const Line& l) {
    if (l.argc > 1) return Usage(l);
    if (l.argc == 1 && !Int(l.w[1], &exitCode)) return false;
    exited = true;
    return true;
}

bool ScriptRunner::Flush(const Line& l) {
    int ms = 5000;
    if (l.argc > 1 || (l.argc == 1 && !Int(l.w[1], &ms))) return Usage(l);
    if (!async.WaitIdle(ms) || core.kcWaitNotifications(ms) != KO_OK) {
        Fail("host messages still pending after " + std::to_string(ms) + " ms");
    }
    return true;
}

bool ScriptRunner::FlushEvents(const Line& l) {
    if (l.argc != 0) return Usage(l);
    if (flushEvents) flushEvents();
    return true;
}

bool ScriptRunner::FailCmd(const Line& l) {
    const auto& w = l.w;
    int code, count = 1;
    if (l.argc < 2 || l.argc > 3 || !Int(w[2], &code) || (l.argc == 3 && !Int(w[3], &count))) {
        return Usage(l);
    }
    return Check(core.kcFailOperation(w[1].c_str(), code, count), "fail " + w[1]);
}

bool ScriptRunner::Unload(const Line& l) {
    if (l.argc != 0) return Usage(l);
    if (!RequirePlugin()) return false;
    Shutdown();
    return true;
}

bool ScriptRunner::PluginUnload(const Line& l) {
    int arg = 0;
    if (l.argc > 1 || (l.argc == 1 && !Int(l.w[1], &arg))) return Usage(l);
    if (!RequirePlugin()) return false;
    SetResult(plugin.unload(arg));
    // The plug-in has let go of its instances: nothing is left to stop, clean up or unload.
    started.clear();
    initialised.clear();
    unloadDue = false;
    return true;
}

bool ScriptRunner::PluginProbe(const Line& l) {
    int arg;
    if (l.argc != 1 || !Int(l.w[1], &arg)) return Usage(l);
    if (!RequirePlugin()) return false;
    SetResult(plugin.probe(arg));
    return true;
}

bool ScriptRunner::EnableEcho(const Line& l) {
    if (l.argc != 1 || (l.w[1] != "on" && l.w[1] != "off")) return Usage(l);
    core.kcSetEnableEcho(l.w[1] == "on" ? 1 : 0);
    return true;
}

// ---- Entry points for an instance ----------------------------------------------------------

bool ScriptRunner::Init(const Line& l) {
    int id = l.n;
    if (l.argc > 2 || (l.argc == 2 && !Int(l.w[2], &id))) return Usage(l);
    if (!RequirePlugin()) return false;
    SetResult(plugin.init(l.n, id));
    initialised.insert(l.n);
    return true;
}

bool ScriptRunner::StartedOrStopped(int n, int message) {
    if (message == MSG_START) started.insert(n);
    if (message == MSG_STOP) started.erase(n);
    return true;
}

bool ScriptRunner::StartStop(const Line& l) {
    if (l.argc != 1) return Usage(l);
    if (!RequirePlugin()) return false;
    const int message = l.w[0] == "start" ? MSG_START : MSG_STOP;
    SetResult(plugin.msg(l.n, message, 0, 0));
    return StartedOrStopped(l.n, message);
}

bool ScriptRunner::Status(const Line& l) {
    if (l.argc > 2) return Usage(l);
    if (l.argc == 1) {
        std::printf("%s\n", status.Line(l.n).c_str());
    } else if (l.w[2] == "off") {
        status.Off(l.n);
    } else {
        int ms;
        if (!Int(l.w[2], &ms) || ms < StatusReporter::kMinPeriodMs) return Usage(l);
        status.Every(l.n, ms);
    }
    return true;
}

bool ScriptRunner::InstanceCall(const Line& l) {
    if (l.argc != 1) return Usage(l);
    if (!RequirePlugin()) return false;
    const std::string& cmd = l.w[0];
    if (cmd == "cleanup") {
        SetResult(plugin.cleanup(l.n));
        initialised.erase(l.n);
        started.erase(l.n);
    } else {
        SetResult(cmd == "config" ? plugin.config(l.n) : plugin.diag(l.n));
    }
    return true;
}

bool ScriptRunner::Msg(const Line& l) {
    const auto& w = l.w;
    const size_t argc = l.argc;
    const int n = l.n;
    int message, p1 = 0, p2 = 0;
    if (argc < 2 || argc > 4 || !Int(w[2], &message)) return Usage(l);
    if (argc >= 3) {
        long long v;
        KoHandle h;
        if (ParseInt(w[3], &v)) {
            p1 = static_cast<int>(v);
        } else if (core.kcIoFind(n, w[3].c_str(), &h) == KO_OK ||
                   core.kcRegFind(n, w[3].c_str(), &h) == KO_OK) {
            p1 = h;  // a handle named by its I/O or register name
        } else {
            return ScriptError("'" + w[3] + "' is neither a number nor an I/O or register");
        }
    }
    if (argc == 4 && !Int(w[4], &p2)) return false;
    if (!RequirePlugin()) return false;
    if (w[0] == "msg") {
        SetResult(plugin.msg(n, message, p1, p2));
    } else {
        lastResult = 0;
        pendingAsync = async.Post(n, message, p1, p2);
    }
    return StartedOrStopped(n, message);
}

// ---- The host's side: operator actions and machine state ----------------------------------

bool ScriptRunner::EnableDisable(const Line& l) {
    if (l.argc != 1) return Usage(l);
    const std::string& cmd = l.w[0];
    return Notified(cmd,
                    [&] { return core.kcCntlSetEnabled(l.n, cmd == "enable", KC_NOTIFY_SYNC); });
}

bool ScriptRunner::Home(const Line& l) {
    int axis;
    if (l.argc != 2 || !Int(l.w[2], &axis)) return Usage(l);
    return Notified("home", [&] { return core.kcAxisHomeRequest(l.n, axis, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::HomeAll(const Line& l) {
    int ms = 60000;
    if (l.argc > 2 || (l.argc == 2 && (!Int(l.w[2], &ms) || ms < 0))) return Usage(l);
    // Z first, as a machine clears the work before the table moves; then X, Y and the rest.
    static constexpr int kOrder[8] = {2, 0, 1, 3, 4, 5, 6, 7};
    for (const int axis : kOrder) {
        KoAxisInfo info{};
        if (core.kcAxisGetInfo(l.n, axis, &info) != KO_OK || info.enabled == 0) continue;
        if (!Notified("home " + std::to_string(axis),
                      [&] { return core.kcAxisHomeRequest(l.n, axis, KC_NOTIFY_SYNC); })) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (core.kcAxisGetInfo(l.n, axis, &info) != KO_OK) break;
            if (info.homing == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (info.homing != 0 || info.homed == 0) {
            Fail("home-all: axis " + std::to_string(axis) +
                 (info.homing != 0 ? " still homing after " + std::to_string(ms) + " ms"
                                   : " not homed"));
            return true;
        }
    }
    return true;
}

bool ScriptRunner::Signal(const Line& l) {
    int sig, state;
    if (l.argc != 3 || !Int(l.w[2], &sig) || !Int(l.w[3], &state)) return Usage(l);
    return Notified("signal " + l.w[2],
                    [&] { return core.kcSignalSetState(l.n, sig, state, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::MapSignal(const Line& l) {
    int sig;
    if (l.argc < 3 || l.argc > 4 || !Int(l.w[2], &sig)) return Usage(l);
    if (l.argc == 4 && l.w[4] != "low") return Usage(l);
    KoHandle io;
    if (!FindIo(l.n, l.w[3], &io)) return true;
    return Check(core.kcSignalConfigure(l.n, sig, 1, l.argc == 4, io), "map-signal " + l.w[2]);
}

bool ScriptRunner::UnmapSignal(const Line& l) {
    int sig;
    if (l.argc != 2 || !Int(l.w[2], &sig)) return Usage(l);
    return Check(core.kcSignalConfigure(l.n, sig, 0, 0, KO_HANDLE_NONE), "unmap-signal");
}

bool ScriptRunner::Output(const Line& l) {
    int state;
    if (l.argc != 3 || !Int(l.w[3], &state)) return Usage(l);
    KoHandle io;
    if (!FindIo(l.n, l.w[2], &io)) return true;
    return Notified("output " + l.w[2],
                    [&] { return core.kcIoSetState(io, state, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::Reg(const Line& l) {
    double v;
    if (l.argc != 3 || !Real(l.w[3], &v)) return Usage(l);
    KoHandle reg;
    if (core.kcRegFind(l.n, l.w[2].c_str(), &reg) != KO_OK) {
        Fail("instance " + std::to_string(l.n) + " has no register \"" + l.w[2] + "\"");
        return true;
    }
    return Notified("reg " + l.w[2], [&] { return core.kcRegWrite(reg, v, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::Profile(const Line& l) {
    const auto& w = l.w;
    if (l.argc != 4) return Usage(l);
    return Check(core.kcProfileSet(l.n, w[2].c_str(), w[3].c_str(), w[4].c_str()),
                 "profile [" + w[2] + "] " + w[3]);
}

bool ScriptRunner::ProfileFile(const Line& l) {
    if (l.argc != 2) return Usage(l);
    return Check(core.kcProfileSetPath(l.n, l.w[2].c_str()), "profile-file");
}

bool ScriptRunner::Var(const Line& l) {
    int number;
    double v;
    if (l.argc != 3 || !Int(l.w[2], &number) || !Real(l.w[3], &v)) return Usage(l);
    return Check(core.kcPoundVarSet(l.n, number, v), "var");
}

bool ScriptRunner::SyncOutput(const Line& l) {
    int line, state;
    if (l.argc != 4 || !Int(l.w[2], &line) || !Int(l.w[4], &state)) return Usage(l);
    KoHandle io;
    if (!FindIo(l.n, l.w[3], &io)) return true;
    return Check(core.kcSyncOutputAdd(l.n, line, io, state), "sync-output");
}

bool ScriptRunner::PlannerFail(const Line& l) {
    int code, count = 1;
    if (l.argc < 2 || l.argc > 3 || !Int(l.w[2], &code) || (l.argc == 3 && !Int(l.w[3], &count))) {
        return Usage(l);
    }
    return Check(core.kcPlannerFail(l.n, code, count), "planner-fail");
}

bool ScriptRunner::PlannerClear(const Line& l) {
    if (l.argc != 1) return Usage(l);
    return Check(core.kcPlannerClear(l.n), "planner-clear");
}

bool ScriptRunner::SimBoardCommand(const Line& l) {
    const std::string what = l.w[0].substr(4);  // "sim-input" -> "input"
    std::vector<double> args;
    if (what == "macro") {
        if (l.argc != 2 || (l.w[2] != "on" && l.w[2] != "off")) return Usage(l);
        args.push_back(l.w[2] == "on" ? 1.0 : 0.0);
    } else if (what == "probe") {
        // INPUT MOTOR POSITION [low] -> {input, motor, position, low}; off -> {}.
        if (l.argc == 2 && l.w[2] == "off") {
            args.clear();
        } else {
            if (l.argc != 4 && !(l.argc == 5 && l.w[5] == "low")) return Usage(l);
            for (size_t i = 2; i <= 4; ++i) {
                double v;
                if (!Real(l.w[i], &v)) return false;
                args.push_back(v);
            }
            args.push_back(l.argc == 5 ? 1.0 : 0.0);
        }
    } else if (what == "servo") {
        if (l.argc != 3 || (l.w[3] != "pid" && l.w[3] != "lag")) return Usage(l);
        double motor;
        if (!Real(l.w[2], &motor)) return false;
        args = {motor, l.w[3] == "pid" ? 1.0 : 0.0};
    } else if (what == "refuse") {
        if (l.argc != 3 && l.argc != 4) return Usage(l);
        for (size_t i = 2; i <= l.argc; ++i) {
            double v;
            if (!Real(l.w[i], &v)) return false;
            args.push_back(v);
        }
        if (args.size() == 2) args.push_back(1.0);
    } else if (what == "homing-fault") {
        const std::string& kind = l.argc == 3 ? l.w[3] : std::string();
        if (l.argc != 3 || (kind != "none" && kind != "hang" && kind != "fail")) return Usage(l);
        double motor;
        if (!Real(l.w[2], &motor)) return false;
        args = {motor, kind == "hang" ? 1.0 : kind == "fail" ? 2.0 : 0.0};
    } else {
        const size_t wanted = what == "float" || what == "home" || what == "index" ? 4
                              : what == "leds" || what == "drop-reports"           ? 2
                                                                                   : 3;
        if (l.argc != wanted) return Usage(l);
        for (size_t i = 2; i <= l.argc; ++i) {
            double v;
            if (!Real(l.w[i], &v)) return false;
            args.push_back(v);
        }
    }
    std::string error;
    if (!boardAction) {
        Fail(l.w[0] + ": no simulated board (run with --sim)");
        return true;
    }
    if (!boardAction(l.n, what, args, &error)) Fail(l.w[0] + ": " + error);
    return true;
}

bool ScriptRunner::ForeignIo(const Line& l) {
    const auto& w = l.w;
    int word;
    if (l.argc != 4 || (w[3] != "input" && w[3] != "output") || !Int(w[4], &word)) {
        return Usage(l);
    }
    KoHandle io;
    return Check(core.kcIoRegisterForeign(l.n, w[2].c_str(), "",
                                          w[3] == "input" ? KO_IO_INPUT : KO_IO_OUTPUT,
                                          static_cast<uint32_t>(word), &io),
                 "foreign-io");
}

bool ScriptRunner::AxisCommand(const Line& l) {
    const std::vector<std::string>& w = l.w;
    const char* usage =
        "axis N AXIS enable|disable | motors M0 [M1..M5] | home OFFSET SPEED DIR | limits MIN MAX";
    int n, axis;
    if (w.size() < 4 || !Instance(w[1], &n) || !Int(w[2], &axis)) {
        return ScriptError(std::string("usage: ") + usage);
    }
    const std::string& what = w[3];
    if ((what == "enable" || what == "disable") && w.size() == 4) {
        return Check(core.kcAxisSetEnabled(n, axis, what == "enable"), "axis " + what);
    }
    if (what == "motors" && w.size() >= 5 && w.size() <= 10) {
        int32_t ids[KO_AXIS_MOTOR_SLOTS] = {-1, -1, -1, -1, -1, -1};
        for (size_t i = 4; i < w.size(); ++i) {
            if (!Int(w[i], &ids[i - 4])) return false;
        }
        return Check(core.kcAxisSetMotors(n, axis, ids), "axis motors");
    }
    if (what == "limits" && w.size() == 6) {
        double lo, hi;
        if (!Real(w[4], &lo) || !Real(w[5], &hi)) return false;
        return Check(core.kcAxisSetSoftLimits(n, axis, lo, hi), "axis limits");
    }
    if (what == "home" && w.size() == 7) {
        double offset, speed;
        int dir;
        if (!Real(w[4], &offset) || !Real(w[5], &speed) || !Int(w[6], &dir)) return false;
        return Check(core.kcAxisSetHoming(n, axis, offset, speed, dir), "axis home");
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::MotorCommand(const Line& l) {
    const std::vector<std::string>& w = l.w;
    const char* usage = "motor N MOTOR enable|disable | scale CPU VEL ACC | values A B FLAG";
    int n, motor;
    if (w.size() < 4 || !Instance(w[1], &n) || !Int(w[2], &motor)) {
        return ScriptError(std::string("usage: ") + usage);
    }
    const std::string& what = w[3];
    if ((what == "enable" || what == "disable") && w.size() == 4) {
        return Check(core.kcMotorSetEnabled(n, motor, what == "enable"), "motor " + what);
    }
    if (what == "scale" && w.size() == 7) {
        double cpu, vel, acc;
        if (!Real(w[4], &cpu) || !Real(w[5], &vel) || !Real(w[6], &acc)) return false;
        return Check(core.kcMotorSetScale(n, motor, cpu, vel, acc), "motor scale");
    }
    if (what == "values" && w.size() == 7) {
        int a, b, flag;
        if (!Int(w[4], &a) || !Int(w[5], &b) || !Int(w[6], &flag)) return false;
        return Check(core.kcMotorSetValues(n, motor, a, b, flag), "motor values");
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::SpindleCommand(const Line& l) {
    const std::vector<std::string>& w = l.w;
    const char* usage = "spindle N range R | max R RPM | rpm RPM";
    int n;
    if (w.size() < 4 || !Instance(w[1], &n)) return ScriptError(std::string("usage: ") + usage);
    const std::string& what = w[2];
    if (what == "range" && w.size() == 4) {
        int range;
        if (!Int(w[3], &range)) return false;
        return Check(core.kcSpindleSetRange(n, range), "spindle range");
    }
    if (what == "max" && w.size() == 5) {
        int range;
        double rpm;
        if (!Int(w[3], &range) || !Real(w[4], &rpm)) return false;
        return Check(core.kcSpindleSetMaxRPM(n, range, rpm), "spindle max");
    }
    if (what == "rpm" && w.size() == 4) {
        double rpm;
        if (!Real(w[3], &rpm)) return false;
        return Notified("spindle rpm",
                        [&] { return core.kcSpindleSetCommandRPM(n, rpm, KC_NOTIFY_SYNC); });
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::Move(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + FindCommand("move")->usage);
    }
    double target[KO_MAX_MOTORS] = {};
    uint32_t mask = 0;
    int ms = -1, id = 0, sync = -1;
    bool probe = false;
    for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "probe") {
            probe = true;
            continue;
        }
        std::string key, value;
        if (!KeyValue(w[i], &key, &value)) return ScriptError("'" + w[i] + "' is not KEY=VALUE");
        if (key == "ms") {
            if (!Int(value, &ms)) return false;
        } else if (key == "id") {
            if (!Int(value, &id)) return false;
        } else if (key == "sync") {
            if (!Int(value, &sync)) return false;
        } else {
            int m;
            if (!Int(key, &m) || m < 0 || m >= KO_MAX_MOTORS) {
                return ScriptError("'" + key + "' is not a motor 0..7");
            }
            if (!Real(value, &target[m])) return false;
            mask |= 1u << m;
        }
    }
    if (ms < 1 || mask == 0)
        return ScriptError("move needs ms=DURATION and at least one MOTOR=TARGET");
    if (probe) {
        if (sync != -1) return ScriptError("a probing move takes no sync=");
        return Check(core.kcPlannerQueueProbeMove(n, mask, target, ms, id), "move");
    }
    return Check(core.kcPlannerQueueMove(n, mask, target, ms, id, sync), "move");
}

bool ScriptRunner::Cycle(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + FindCommand("cycle")->usage);
    }
    KoPlannerRecord record{};
    record.syncOutputLine = -1;
    int count = 1;
    bool typed = false;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string key, value;
        if (!KeyValue(w[i], &key, &value)) return ScriptError("'" + w[i] + "' is not KEY=VALUE");
        int m;
        if (key == "type") {
            if (!Int(value, &record.motionType)) return false;
            typed = true;
        } else if (key == "id") {
            if (!Int(value, &record.moveId)) return false;
        } else if (key == "count") {
            if (!Int(value, &count) || count < 1) return ScriptError("count must be 1 or more");
        } else if (key == "sync") {
            if (!Int(value, &record.syncOutputLine)) return false;
        } else if (key == "stop") {
            if (!Int(value, &m) || m < 0 || m >= KO_MAX_MOTORS)
                return ScriptError("stop=MOTOR 0..7");
            record.motors[m].stopReport = 1;
        } else {
            if (!Int(key, &m) || m < 0 || m >= KO_MAX_MOTORS) {
                return ScriptError("'" + key + "' is not a motor 0..7");
            }
            if (!Real(value, &record.motors[m].position)) return false;
            record.motors[m].valid = 1;
        }
    }
    if (!typed) return ScriptError("cycle needs type=T");
    return Check(core.kcPlannerQueueRecord(n, &record, count), "cycle");
}

bool ScriptRunner::RigidTap(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + FindCommand("rigid-tap")->usage);
    }
    KoRigidTapRecord record{};
    record.spindleDirection = 1;
    int motor = -1;
    double start = 0, end = 0;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string key, value;
        if (!KeyValue(w[i], &key, &value)) return ScriptError("'" + w[i] + "' is not KEY=VALUE");
        bool ok = true;
        if (key == "motor") {
            ok = Int(value, &motor);
        } else if (key == "start") {
            ok = Real(value, &start);
        } else if (key == "end") {
            ok = Real(value, &end);
        } else if (key == "feed") {
            ok = Real(value, &record.feedRate);
        } else if (key == "rpm") {
            ok = Real(value, &record.spindleRPM);
        } else if (key == "dir") {
            ok = Int(value, &record.spindleDirection);
        } else {
            return ScriptError("unknown rigid-tap key '" + key + "'");
        }
        if (!ok) return false;
    }
    if (motor < 0 || motor >= KO_MAX_MOTORS) return ScriptError("rigid-tap needs motor=0..7");
    record.start[motor].valid = 1;
    record.start[motor].position = start;
    record.end[motor].valid = 1;
    record.end[motor].position = end;
    return Check(core.kcRigidTapSet(n, &record), "rigid-tap");
}

bool ScriptRunner::Wait(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int ms;
    Condition c;
    std::string error;
    if (w.size() < 2 || !Int(w[1], &ms) || ms < 0) {
        return ScriptError(std::string("usage: ") + FindCommand("wait")->usage);
    }
    if (!evaluator.Parse(w, 2, false, &c, &error)) return ScriptError(error);
    EventScan scan;
    std::string actual, lastError;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        error.clear();
        if (evaluator.Holds(c, &scan, &actual, &error)) return true;
        if (!error.empty()) lastError = error;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Fail("wait " + std::to_string(ms) + " " + c.Describe() + ": timed out; last value " +
         (actual.empty() ? "unreadable" : actual) +
         (lastError.empty() ? "" : " (" + lastError + ")") +
         (scan.lostSome ? " (some older calls had left the event log)" : ""));
    return true;
}

bool ScriptRunner::Expect(const Line& l) {
    const std::vector<std::string>& w = l.w;
    Condition c;
    std::string error, actual;
    if (!evaluator.Parse(w, 1, false, &c, &error)) return ScriptError(error);
    if (!evaluator.Holds(c, nullptr, &actual, &error)) {
        Fail("expect " + c.Describe() + ": " + (error.empty() ? "got " + actual : error));
    }
    return true;
}

bool ScriptRunner::Print(const Line& l) {
    const std::vector<std::string>& w = l.w;
    Condition c;
    Value v;
    std::string error;
    if (!evaluator.Parse(w, 1, true, &c, &error)) return ScriptError(error);
    if (!evaluator.Read(c, nullptr, &v, &error)) {
        std::printf("%s = (%s)\n", c.Describe().c_str(), error.c_str());
        return true;
    }
    if (v.kind == Value::TextList) {
        std::printf("%s =\n", c.Describe().c_str());
        for (const std::string& s : v.list) std::printf("  %s\n", s.c_str());
    } else {
        std::printf("%s = %s\n", c.Describe().c_str(), v.Show().c_str());
    }
    return true;
}

bool ScriptRunner::Show(const Line& l) {
    const std::vector<std::string>& w = l.w;
    if (w.size() >= 3 && w[1] == "events") {
        Condition c;
        std::string error;
        if (!evaluator.Parse(w, 1, true, &c, &error)) return ScriptError(error);
        // Prints the matching calls since the mark, oldest first.
        std::vector<KcEvent> chunk(1024);
        uint64_t seq = evaluator.MarkSeq() + 1;
        for (;;) {
            int count = core.kcEventRead(seq, chunk.data(), static_cast<int>(chunk.size()));
            for (int k = 0; k < count; ++k) {
                const KcEvent& e = chunk[static_cast<size_t>(k)];
                seq = e.seq + 1;
                if (c.args[0] != "*" && c.args[0] != e.op) continue;
                const std::string args = EventArgs(core, e);
                if (!ConditionEvaluator::EventMatches(c, e, args)) continue;
                std::printf("#%llu %s %s -> %d\n", static_cast<unsigned long long>(e.seq), e.op,
                            args.c_str(), e.result);
            }
            if (count < static_cast<int>(chunk.size())) break;
        }
        return true;
    }
    if (w.size() == 2 && w[1] == "log") {
        int count = core.kcLogCount();
        for (int i = 0; i < count; ++i) {
            KcLogEntry e;
            if (core.kcLogGet(i, &e) == KO_OK) {
                std::printf("[%s %d] %s\n", e.source, e.number, e.text);
            }
        }
        return true;
    }
    int n;
    if (w.size() == 3 && w[1] == "state" && Instance(w[2], &n)) {
        KcInstanceState st;
        if (core.kcGetInstanceState(n, &st) != KO_OK) return true;
        std::printf("instance %d: %s, error \"%s\", move %d, planner %d cycles queued\n", n,
                    st.enabled ? "enabled" : "disabled", st.lastError, st.moveId,
                    st.plannerPendingCycles);
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            KoMotorInfo info;
            core.kcMotorGetInfo(n, m, &info);
            std::printf("  motor %d: position %g velocity %g still %d\n", m, info.position,
                        info.velocity, info.stillCount);
        }
        return true;
    }
    return ScriptError(std::string("usage: ") + FindCommand("show")->usage);
}

}  // namespace korvohost
