// ScriptRunner's lifecycle commands: the plug-in's entry points (init, start, stop, cleanup,
// config, diag, the messages, the unloads), the operator's enable, and the run itself (echo,
// sleep, exit, fail). Which instances were initialised and started is kept here for the
// shutdown.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/ScriptRunner.h"

namespace korvohost {

bool ScriptRunner::Echo(const Line& l) {
    std::string out;
    // Joins the words after the command with single spaces, so a bare "echo" prints an empty line.
    for (size_t i = 1; i < l.w.size(); ++i) out += (i > 1 ? " " : "") + l.w[i];
    std::printf("%s\n", out.c_str());
    return true;
}

bool ScriptRunner::Sleep(const Line& l) {
    int ms;
    // A negative or non-integer duration is a usage error; the script thread blocks for the whole
    // sleep.
    if (l.argc != 1 || !Int(l.w[1], &ms) || ms < 0) return Usage(l);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

bool ScriptRunner::Exit(const Line& l) {
    if (l.argc > 1) return Usage(l);
    // With no word, exitCode keeps whatever value it already holds; a non-integer code returns
    // false and leaves `exited` unset.
    if (l.argc == 1 && !Int(l.w[1], &exitCode)) return false;
    exited = true;
    return true;
}

bool ScriptRunner::FailCmd(const Line& l) {
    const auto& w = l.w;
    int code, count = 1;
    // Here w[1] names the operation rather than an instance; the code is required and the count
    // defaults to 1.
    if (l.argc < 2 || l.argc > 3 || !Int(w[2], &code) || (l.argc == 3 && !Int(w[3], &count))) {
        return Usage(l);
    }
    return Check(core.kcFailOperation(w[1].c_str(), code, count), "fail " + w[1]);
}

bool ScriptRunner::Unload(const Line& l) {
    if (l.argc != 0) return Usage(l);
    if (!RequirePlugin()) return false;
    // Shutdown does the stop, cleanup and unload work, guided by the started and initialised sets
    // that the other commands here keep up to date.
    Shutdown();
    return true;
}

bool ScriptRunner::PluginUnload(const Line& l) {
    int arg = 0;
    // The argument defaults to 0, so "plugin-unload" calls unload(0).
    if (l.argc > 1 || (l.argc == 1 && !Int(l.w[1], &arg))) return Usage(l);
    if (!RequirePlugin()) return false;
    SetResult(plugin.unload(arg));
    // The plug-in has let go of its instances: nothing is left to stop, clean up or unload.
    started.clear();
    initialised.clear();
    // The sets and the flag are cleared whatever unload returned.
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

bool ScriptRunner::Init(const Line& l) {
    int id = l.n;
    // The id defaults to the instance number: "init 2" calls init(2, 2) and "init 2 7" calls
    // init(2, 7).
    if (l.argc > 2 || (l.argc == 2 && !Int(l.w[2], &id))) return Usage(l);
    if (!RequirePlugin()) return false;
    SetResult(plugin.init(l.n, id));
    // The instance is recorded as initialised whatever the plug-in returned, so the shutdown still
    // cleans it up.
    initialised.insert(l.n);
    return true;
}

// Keeps `started` in step with the start and stop messages; other message numbers leave it
// unchanged. It always returns true, so callers can return its result directly.
bool ScriptRunner::StartedOrStopped(int n, int message) {
    if (message == MSG_START) started.insert(n);
    if (message == MSG_STOP) started.erase(n);
    return true;
}

bool ScriptRunner::StartStop(const Line& l) {
    if (l.argc != 1) return Usage(l);
    if (!RequirePlugin()) return false;
    // Any command routed here other than "start" sends MSG_STOP; both messages carry 0, 0 as
    // parameters.
    const int message = l.w[0] == "start" ? MSG_START : MSG_STOP;
    SetResult(plugin.msg(l.n, message, 0, 0));
    return StartedOrStopped(l.n, message);
}

bool ScriptRunner::InstanceCall(const Line& l) {
    if (l.argc != 1) return Usage(l);
    if (!RequirePlugin()) return false;
    const std::string& cmd = l.w[0];
    // Cleanup drops the instance from both sets so that the shutdown does not stop or clean it up
    // again.
    if (cmd == "cleanup") {
        SetResult(plugin.cleanup(l.n));
        initialised.erase(l.n);
        started.erase(l.n);
    } else {
        // Any command other than cleanup and config reaches diag.
        SetResult(cmd == "config" ? plugin.config(l.n) : plugin.diag(l.n));
    }
    return true;
}

bool ScriptRunner::Msg(const Line& l) {
    const auto& w = l.w;
    const size_t argc = l.argc;
    const int n = l.n;
    int message, p1 = 0, p2 = 0;
    // Takes a message number and up to two parameters, both 0 when they are left out.
    if (argc < 2 || argc > 4 || !Int(w[2], &message)) return Usage(l);
    if (argc >= 3) {
        long long v;
        KoHandle h;
        // A number is taken as given; otherwise the name is tried as an I/O first and then as a
        // register, so an I/O wins when both share a name.
        if (ParseInt(w[3], &v)) {
            p1 = static_cast<int>(v);
        } else if (core.kcIoFind(n, w[3].c_str(), &h) == KO_OK ||
                   core.kcRegFind(n, w[3].c_str(), &h) == KO_OK) {
            p1 = h;  // a handle named by its I/O or register name
        } else {
            return ScriptError("'" + w[3] + "' is neither a number nor an I/O or register");
        }
    }
    // A non-integer second parameter returns false without the message that a bad first parameter
    // gets.
    if (argc == 4 && !Int(w[4], &p2)) return false;
    if (!RequirePlugin()) return false;
    // "msg" calls the plug-in on this thread and records its result; the other command posts the
    // message through `async` and sets lastResult to 0, since no result exists yet.
    if (w[0] == "msg") {
        SetResult(plugin.msg(n, message, p1, p2));
    } else {
        lastResult = 0;
        pendingAsync = async.Post(n, message, p1, p2);
    }
    // `started` is updated as soon as a start or stop is posted, before the plug-in has handled
    // it.
    return StartedOrStopped(n, message);
}

bool ScriptRunner::EnableDisable(const Line& l) {
    if (l.argc != 1) return Usage(l);
    const std::string& cmd = l.w[0];
    // "enable" passes true and any other command routed here passes false.
    return Notified(cmd,
                    [&] { return core.kcCntlSetEnabled(l.n, cmd == "enable", KC_NOTIFY_SYNC); });
}

}  // namespace korvohost
