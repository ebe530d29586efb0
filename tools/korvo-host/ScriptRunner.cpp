// ScriptRunner: the commands of the host script language (see the header and CommandTable).
#include "tools/korvo-host/ScriptRunner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/ScriptTokenizer.h"

namespace korvohost {

namespace {

struct CommandSpec {
    const char* usage;
    const char* help;
};

constexpr CommandSpec kCommands[] = {
    {"echo WORDS...", "print the words"},
    {"init N [PLUGIN_ID]", "koPluginInit for instance N (plug-in id defaults to N)"},
    {"start N", "host message MSG_START to instance N"},
    {"stop N", "host message MSG_STOP"},
    {"cleanup N", "koPluginCleanup"},
    {"config N", "koPluginConfig"},
    {"diag N", "koPluginDiag"},
    {"plugin-probe ARG", "koPluginProbe"},
    {"unload", "koPluginUnload (every run ends with one anyway)"},
    {"msg N MESSAGE [P1 [P2]]",
     "koPluginMsg now, on the script's thread; P1 may name an I/O or register"},
    {"amsg N MESSAGE [P1 [P2]]", "koPluginAsyncMsg, queued to the host's message thread"},
    {"enable N", "the operator enables the machine: MSG_ENABLE_CHANGED 1"},
    {"disable N", "the operator disables the machine: MSG_ENABLE_CHANGED 0"},
    {"home N AXIS", "the operator homes an axis: MSG_HOME_AXIS"},
    {"signal N SIGNAL STATE", "a host signal changes: MSG_SIGNAL_CHANGED"},
    {"map-signal N SIGNAL IONAME [low]", "enable a host signal and map it to an I/O"},
    {"unmap-signal N SIGNAL", "disable a host signal and unmap it"},
    {"output N IONAME STATE", "the host switches an output: MSG_OUTPUT_CHANGED"},
    {"reg N NAME VALUE", "the host writes a register: MSG_REGISTER_CHANGED"},
    {"profile N SECTION KEY VALUE", "the host writes a profile value"},
    {"profile-file N PATH", "bind instance N's profile to a file and load it"},
    {"var N NUMBER VALUE", "set numbered variable #NUMBER"},
    {"axis N AXIS enable|disable", "enable or disable a host axis"},
    {"axis N AXIS motors M0 [M1..M5]", "the axis's motor slots (slot 0 = master; -1 = none)"},
    {"axis N AXIS home OFFSET SPEED DIR", "home offset (units), speed (%), direction (-1/1)"},
    {"motor N MOTOR enable|disable", "enable or disable a host motor"},
    {"motor N MOTOR scale CPU VEL ACC", "counts per unit, counts/s, counts/s^2"},
    {"motor N MOTOR values A B FLAG", "the host motor values passed to the board"},
    {"spindle N range R", "current spindle range (pulley)"},
    {"spindle N max R RPM", "maximum RPM of range R"},
    {"spindle N rpm RPM", "the host commands a speed: MSG_SPINDLE_SPEED"},
    {"move N MOTOR=TARGET... ms=DURATION [id=ID] [sync=LINE]",
     "queue a straight move (counts) and its motor-stop cycle"},
    {"cycle N type=T [id=ID] [count=C] [sync=LINE] [MOTOR=POS...] [stop=MOTOR...]",
     "queue C planner cycles of motion type T"},
    {"rigid-tap N motor=M start=S end=E feed=F rpm=R [dir=D]", "the host's rigid-tap move"},
    {"sync-output N LINE IONAME STATE", "add an output to a synchronised-output line"},
    {"planner-fail N CODE [COUNT]", "the next COUNT planner calls (default 1) return CODE"},
    {"planner-clear N", "drop queued planner motion"},
    {"fail OP CODE [COUNT]", "the next COUNT calls of ko-operation OP return CODE (-1: always)"},
    {"foreign-io N NAME input|output WORD", "I/O of another plug-in, with its user data word"},
    {"status N [MS|off]",
     "print instance N's status line now; with MS every MS milliseconds until 'off' or the end"},
    {"sleep MS", "wait MS milliseconds"},
    {"mark", "later 'events' counts only calls made from now on"},
    {"wait MS QUANTITY ARGS... OP VALUE", "wait until the condition holds; fails after MS"},
    {"expect QUANTITY ARGS... OP VALUE", "the condition must hold now"},
    {"print QUANTITY ARGS...", "print a value"},
    {"show events OP [KEY=VALUE...] | show log | show state N", "print events, log or state"},
    {"flush [MS]", "wait until queued host messages are delivered (default 5000 ms)"},
    {"exit [CODE]", "stop the script here (the shutdown still runs)"},
};

const char* UsageOf(const std::string& name) {
    for (const CommandSpec& c : kCommands) {
        if (std::strncmp(c.usage, name.c_str(), name.size()) == 0 &&
            (c.usage[name.size()] == ' ' || c.usage[name.size()] == '\0')) {
            return c.usage;
        }
    }
    return nullptr;
}

// Splits "key=value".
bool KeyValue(const std::string& w, std::string* key, std::string* value) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = w.substr(0, eq);
    *value = w.substr(eq + 1);
    return true;
}

}  // namespace

std::string ScriptRunner::CommandTable() {
    std::string out;
    for (const CommandSpec& c : kCommands) {
        out += std::string("  ") + c.usage + "\n      " + c.help + "\n";
    }
    return out;
}

ScriptRunner::ScriptRunner(const CoreApi& core, const PluginApi& plugin, bool verbose)
    : core(core),
      plugin(plugin),
      verbose(verbose),
      evaluator(core, &lastResult),
      async(plugin.asyncMsg), status(core) {}

void ScriptRunner::Fail(const std::string& what) {
    ++failures;
    std::fprintf(stderr, "FAIL %s:%d: %s\n", scriptName.c_str(), lineNumber, what.c_str());
}

bool ScriptRunner::ScriptError(const std::string& what) {
    std::fprintf(stderr, "ERROR %s:%d: %s\n", scriptName.c_str(), lineNumber, what.c_str());
    return false;
}

bool ScriptRunner::Check(int status, const std::string& what) {
    if (status != KO_OK) Fail(what + ": host status " + std::to_string(status));
    return true;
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
    plugin.unload(0);
    unloaded = true;
}

bool ScriptRunner::Execute(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    const char* usage = UsageOf(cmd);
    if (usage == nullptr) return ScriptError("unknown command '" + cmd + "'");
    auto bad = [&]() { return ScriptError(std::string("usage: ") + usage); };
    const size_t argc = w.size() - 1;
    int n = 0;

    if (cmd == "echo") {
        std::string out;
        for (size_t i = 1; i < w.size(); ++i) out += (i > 1 ? " " : "") + w[i];
        std::printf("%s\n", out.c_str());
        return true;
    }
    if (cmd == "sleep") {
        int ms;
        if (argc != 1 || !Int(w[1], &ms) || ms < 0) return bad();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    if (cmd == "mark") {
        evaluator.Mark();
        return true;
    }
    if (cmd == "exit") {
        if (argc > 1) return bad();
        if (argc == 1 && !Int(w[1], &exitCode)) return false;
        exited = true;
        return true;
    }
    if (cmd == "wait") return Wait(w);
    if (cmd == "expect") return Expect(w);
    if (cmd == "print") return Print(w);
    if (cmd == "show") return Show(w);
    if (cmd == "flush") {
        int ms = 5000;
        if (argc > 1 || (argc == 1 && !Int(w[1], &ms))) return bad();
        if (!async.WaitIdle(ms) || core.kcWaitNotifications(ms) != KO_OK) {
            Fail("host messages still pending after " + std::to_string(ms) + " ms");
        }
        return true;
    }
    if (cmd == "fail") {
        int code, count = 1;
        if (argc < 2 || argc > 3 || !Int(w[2], &code) || (argc == 3 && !Int(w[3], &count))) {
            return bad();
        }
        return Check(core.kcFailOperation(w[1].c_str(), code, count), "fail " + w[1]);
    }
    if (cmd == "unload") {
        if (argc != 0) return bad();
        if (!RequirePlugin()) return false;
        Shutdown();
        return true;
    }
    if (cmd == "plugin-probe") {
        int arg;
        if (argc != 1 || !Int(w[1], &arg)) return bad();
        if (!RequirePlugin()) return false;
        lastResult = plugin.probe(arg);
        return true;
    }

    // Everything else names an instance first.
    if (argc < 1 || !Instance(w[1], &n)) return argc < 1 ? bad() : false;

    if (cmd == "init") {
        int id = n;
        if (argc > 2 || (argc == 2 && !Int(w[2], &id))) return bad();
        if (!RequirePlugin()) return false;
        lastResult = plugin.init(n, id);
        initialised.insert(n);
        return true;
    }
    if (cmd == "start" || cmd == "stop") {
        if (argc != 1) return bad();
        if (!RequirePlugin()) return false;
        lastResult = plugin.msg(n, cmd == "start" ? MSG_START : MSG_STOP, 0, 0);
        if (cmd == "start") {
            started.insert(n);
        } else {
            started.erase(n);
        }
        return true;
    }
    if (cmd == "status") {
        if (argc > 2) return bad();
        if (argc == 1) {
            std::printf("%s\n", status.Line(n).c_str());
        } else if (w[2] == "off") {
            status.Off(n);
        } else {
            int ms;
            if (!Int(w[2], &ms) || ms < StatusReporter::kMinPeriodMs) return bad();
            status.Every(n, ms);
        }
        return true;
    }
    if (cmd == "cleanup" || cmd == "config" || cmd == "diag") {
        if (argc != 1) return bad();
        if (!RequirePlugin()) return false;
        if (cmd == "cleanup") {
            lastResult = plugin.cleanup(n);
            initialised.erase(n);
            started.erase(n);
        } else {
            lastResult = cmd == "config" ? plugin.config(n) : plugin.diag(n);
        }
        return true;
    }
    if (cmd == "msg" || cmd == "amsg") {
        int message, p1 = 0, p2 = 0;
        if (argc < 2 || argc > 4 || !Int(w[2], &message)) return bad();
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
        if (cmd == "msg") {
            lastResult = plugin.msg(n, message, p1, p2);
        } else {
            async.Post(n, message, p1, p2);
        }
        return true;
    }
    if (cmd == "enable" || cmd == "disable") {
        if (argc != 1) return bad();
        return Check(core.kcCntlSetEnabled(n, cmd == "enable", KC_NOTIFY_SYNC), cmd);
    }
    if (cmd == "home") {
        int axis;
        if (argc != 2 || !Int(w[2], &axis)) return bad();
        return Check(core.kcAxisHomeRequest(n, axis, KC_NOTIFY_SYNC), "home");
    }
    if (cmd == "signal") {
        int sig, state;
        if (argc != 3 || !Int(w[2], &sig) || !Int(w[3], &state)) return bad();
        return Check(core.kcSignalSetState(n, sig, state, KC_NOTIFY_SYNC), "signal " + w[2]);
    }
    if (cmd == "map-signal") {
        int sig;
        if (argc < 3 || argc > 4 || !Int(w[2], &sig)) return bad();
        if (argc == 4 && w[4] != "low") return bad();
        KoHandle io;
        if (!FindIo(n, w[3], &io)) return true;
        return Check(core.kcSignalConfigure(n, sig, 1, argc == 4, io), "map-signal " + w[2]);
    }
    if (cmd == "unmap-signal") {
        int sig;
        if (argc != 2 || !Int(w[2], &sig)) return bad();
        return Check(core.kcSignalConfigure(n, sig, 0, 0, KO_HANDLE_NONE), "unmap-signal");
    }
    if (cmd == "output") {
        int state;
        if (argc != 3 || !Int(w[3], &state)) return bad();
        KoHandle io;
        if (!FindIo(n, w[2], &io)) return true;
        return Check(core.kcIoSetState(io, state, KC_NOTIFY_SYNC), "output " + w[2]);
    }
    if (cmd == "reg") {
        double v;
        if (argc != 3 || !Real(w[3], &v)) return bad();
        KoHandle reg;
        if (core.kcRegFind(n, w[2].c_str(), &reg) != KO_OK) {
            Fail("instance " + std::to_string(n) + " has no register \"" + w[2] + "\"");
            return true;
        }
        return Check(core.kcRegWrite(reg, v, KC_NOTIFY_SYNC), "reg " + w[2]);
    }
    if (cmd == "profile") {
        if (argc != 4) return bad();
        return Check(core.kcProfileSet(n, w[2].c_str(), w[3].c_str(), w[4].c_str()),
                     "profile [" + w[2] + "] " + w[3]);
    }
    if (cmd == "profile-file") {
        if (argc != 2) return bad();
        return Check(core.kcProfileSetPath(n, w[2].c_str()), "profile-file");
    }
    if (cmd == "var") {
        int number;
        double v;
        if (argc != 3 || !Int(w[2], &number) || !Real(w[3], &v)) return bad();
        return Check(core.kcPoundVarSet(n, number, v), "var");
    }
    if (cmd == "axis") return AxisCommand(w);
    if (cmd == "motor") return MotorCommand(w);
    if (cmd == "spindle") return SpindleCommand(w);
    if (cmd == "move") return Move(w);
    if (cmd == "cycle") return Cycle(w);
    if (cmd == "rigid-tap") return RigidTap(w);
    if (cmd == "sync-output") {
        int line, state;
        if (argc != 4 || !Int(w[2], &line) || !Int(w[4], &state)) return bad();
        KoHandle io;
        if (!FindIo(n, w[3], &io)) return true;
        return Check(core.kcSyncOutputAdd(n, line, io, state), "sync-output");
    }
    if (cmd == "planner-fail") {
        int code, count = 1;
        if (argc < 2 || argc > 3 || !Int(w[2], &code) || (argc == 3 && !Int(w[3], &count))) {
            return bad();
        }
        return Check(core.kcPlannerFail(n, code, count), "planner-fail");
    }
    if (cmd == "planner-clear") {
        if (argc != 1) return bad();
        return Check(core.kcPlannerClear(n), "planner-clear");
    }
    if (cmd == "foreign-io") {
        int word;
        if (argc != 4 || (w[3] != "input" && w[3] != "output") || !Int(w[4], &word)) return bad();
        KoHandle io;
        return Check(core.kcIoRegisterForeign(n, w[2].c_str(), "",
                                              w[3] == "input" ? KO_IO_INPUT : KO_IO_OUTPUT,
                                              static_cast<uint32_t>(word), &io),
                     "foreign-io");
    }
    return ScriptError("command '" + cmd + "' is not handled");
}

bool ScriptRunner::AxisCommand(const std::vector<std::string>& w) {
    const char* usage = "axis N AXIS enable|disable | motors M0 [M1..M5] | home OFFSET SPEED DIR";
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
    if (what == "home" && w.size() == 7) {
        double offset, speed;
        int dir;
        if (!Real(w[4], &offset) || !Real(w[5], &speed) || !Int(w[6], &dir)) return false;
        return Check(core.kcAxisSetHoming(n, axis, offset, speed, dir), "axis home");
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::MotorCommand(const std::vector<std::string>& w) {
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

bool ScriptRunner::SpindleCommand(const std::vector<std::string>& w) {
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
        return Check(core.kcSpindleSetCommandRPM(n, rpm, KC_NOTIFY_SYNC), "spindle rpm");
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::Move(const std::vector<std::string>& w) {
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + UsageOf("move"));
    }
    double target[KO_MAX_MOTORS] = {};
    uint32_t mask = 0;
    int ms = -1, id = 0, sync = -1;
    for (size_t i = 2; i < w.size(); ++i) {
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
    return Check(core.kcPlannerQueueMove(n, mask, target, ms, id, sync), "move");
}

bool ScriptRunner::Cycle(const std::vector<std::string>& w) {
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + UsageOf("cycle"));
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

bool ScriptRunner::RigidTap(const std::vector<std::string>& w) {
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + UsageOf("rigid-tap"));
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

bool ScriptRunner::Wait(const std::vector<std::string>& w) {
    int ms;
    Condition c;
    std::string error;
    if (w.size() < 2 || !Int(w[1], &ms) || ms < 0) {
        return ScriptError(std::string("usage: ") + UsageOf("wait"));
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

bool ScriptRunner::Expect(const std::vector<std::string>& w) {
    Condition c;
    std::string error, actual;
    if (!evaluator.Parse(w, 1, false, &c, &error)) return ScriptError(error);
    if (!evaluator.Holds(c, nullptr, &actual, &error)) {
        Fail("expect " + c.Describe() + ": " + (error.empty() ? "got " + actual : error));
    }
    return true;
}

bool ScriptRunner::Print(const std::vector<std::string>& w) {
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

bool ScriptRunner::Show(const std::vector<std::string>& w) {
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
                if (!ConditionEvaluator::EventMatches(c, e)) continue;
                std::printf("#%llu %s %s -> %d\n", static_cast<unsigned long long>(e.seq), e.op,
                            e.args, e.result);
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
    return ScriptError(std::string("usage: ") + UsageOf("show"));
}

}  // namespace korvohost
