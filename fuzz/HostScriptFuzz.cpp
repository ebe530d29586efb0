// Fuzzes the host program's script language: any text as a script, run line by line by the
// host program's own runner against the real host core and a plug-in that answers every entry
// point with 0. Whatever the lines hold (unknown commands, quotes left open, numbers that do not
// read, instances, motors, axes and I/O names out of range, conditions of any shape), the
// runner stops at a line it cannot understand or goes on after a failed expectation, and the
// core stays usable; no crash, no undefined behaviour, no hang.
//
// Commands that name files or wait for a time the script gives (program-run FILE, wait MS,
// sleep, profile-file ...) and those that need a simulated board are left out: the fuzzer must
// neither touch the machine's files nor sleep. The rest, lifecycle, I/O, motion, registers,
// profile values, planner records, failures and every quantity of expect and print, run as
// written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "platform/Process.h"
#include "tools/korvo-host/CoreBinding.h"
#include "tools/korvo-host/MessageRelay.h"
#include "tools/korvo-host/PluginBinding.h"
#include "tools/korvo-host/ScriptRunner.h"
#include "tools/korvo-host/ScriptTokenizer.h"

#ifndef OSTREL_FUZZ_HOST_CORE
#error "the target needs the path of the host core library"
#endif

namespace {

const std::set<std::string> kAllowed = {
    "echo",      "init",          "start",        "stop",
    "cleanup",   "config",        "diag",         "plugin-probe",
    "unload",    "plugin-unload", "msg",          "amsg",
    "enable",    "disable",       "enable-echo",  "home",
    "signal",    "map-signal",    "unmap-signal", "output",
    "reg",       "profile",       "var",          "axis",
    "motor",     "spindle",       "move",         "cycle",
    "rigid-tap", "sync-output",   "planner-fail", "planner-clear",
    "fail",      "foreign-io",    "program-stop", "program-resume",
    "expect",    "print",         "show",         "mark",
    "exit"};

int Zero1(int) { return 0; }
int Zero2(int, int) { return 0; }
int Zero4(int, int, int, int) { return 0; }

// Keeps the lines whose first word is an allowed command (and blank or comment lines, which
// the runner skips itself).
std::string AllowedLines(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words;
        std::string error;
        if (korvohost::Tokenize(line, &words, &error) && !words.empty() &&
            kAllowed.count(words[0]) == 0)
            continue;
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    static korvohost::CoreBinding binding;
    static int (*coreStart)() = nullptr;
    static bool loaded = [] {
        std::string error;
        // The runner prints what the script asks for: keep the fuzzer's output readable.
        std::freopen("/dev/null", "w", stdout);
        if (!binding.Load(OSTREL_FUZZ_HOST_CORE, &error)) {
            std::fprintf(stderr, "fuzz_host_script: %s\n", error.c_str());
            return false;
        }
        // What the plug-in does at its load: start the core (the same library, loaded once).
        void* library = platform::LibraryLoad(OSTREL_FUZZ_HOST_CORE);
        coreStart = reinterpret_cast<int (*)()>(platform::LibrarySymbol(library, "core_start"));
        return coreStart != nullptr;
    }();
    if (!loaded) __builtin_trap();
    const korvohost::CoreApi& core = binding.Api();

    korvohost::PluginApi plugin;
    plugin.load = Zero1;
    plugin.init = Zero2;
    plugin.cleanup = Zero1;
    plugin.msg = Zero4;
    plugin.asyncMsg = Zero4;
    plugin.config = Zero1;
    plugin.diag = Zero1;
    plugin.probe = Zero1;
    plugin.unload = Zero1;

    core.kcReset();
    if (coreStart() != KO_OK) __builtin_trap();
    korvohost::MessageRelay::Install(core, plugin.msg);
    {
        korvohost::ScriptRunner runner(core, plugin, false);
        std::istringstream script(
            AllowedLines(std::string(reinterpret_cast<const char*>(data), size)));
        runner.Run(script, "fuzz");
        runner.Shutdown();
    }
    core.kcSetPluginMsg(nullptr);
    return 0;
}
