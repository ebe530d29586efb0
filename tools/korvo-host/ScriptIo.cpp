// ScriptRunner's I/O commands: the host's signals and outputs, the plug-in's registers, profile
// values, numbered variables, synchronised outputs and the I/O of other plug-ins.
#include "tools/korvo-host/ScriptRunner.h"

namespace korvohost {

// Sets host signal `sig` to `state` through Notified, which runs the core call with
// KC_NOTIFY_SYNC; "signal 4 1" drives signal 4 to 1 and labels the result "signal 4".
bool ScriptRunner::Signal(const Line& l) {
    int sig, state;
    if (l.argc != 3 || !Int(l.w[2], &sig) || !Int(l.w[3], &state)) return Usage(l);
    return Notified("signal " + l.w[2],
                    [&] { return core.kcSignalSetState(l.n, sig, state, KC_NOTIFY_SYNC); });
}

// The optional last word must be exactly "low", and its presence is passed as a true flag;
// "map-signal 3 spindle-on low" maps signal 3 to the I/O found by name with that flag set.
bool ScriptRunner::MapSignal(const Line& l) {
    int sig;
    if (l.argc < 3 || l.argc > 4 || !Int(l.w[2], &sig)) return Usage(l);
    if (l.argc == 4 && l.w[4] != "low") return Usage(l);
    KoHandle io;
    // An unknown I/O name is left for FindIo to report; the line still returns true rather than
    // the false a bad argument gives.
    if (!FindIo(l.n, l.w[3], &io)) return true;
    return Check(core.kcSignalConfigure(l.n, sig, 1, l.argc == 4, io), "map-signal " + l.w[2]);
}

bool ScriptRunner::UnmapSignal(const Line& l) {
    int sig;
    if (l.argc != 2 || !Int(l.w[2], &sig)) return Usage(l);
    // Unmapping passes 0, 0 and KO_HANDLE_NONE where map-signal passes 1, the low flag and the
    // found handle.
    return Check(core.kcSignalConfigure(l.n, sig, 0, 0, KO_HANDLE_NONE), "unmap-signal");
}

bool ScriptRunner::Output(const Line& l) {
    int state;
    if (l.argc != 3 || !Int(l.w[3], &state)) return Usage(l);
    KoHandle io;
    // The I/O is looked up by name on the line's instance before its state is set.
    if (!FindIo(l.n, l.w[2], &io)) return true;
    return Notified("output " + l.w[2],
                    [&] { return core.kcIoSetState(io, state, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::Reg(const Line& l) {
    double v;
    if (l.argc != 3 || !Real(l.w[3], &v)) return Usage(l);
    KoHandle reg;
    // The register is looked up by name on this instance; a missing one is recorded with Fail and
    // the line still returns true, not treated as a usage error.
    if (core.kcRegFind(l.n, l.w[2].c_str(), &reg) != KO_OK) {
        Fail("instance " + std::to_string(l.n) + " has no register \"" + l.w[2] + "\"");
        return true;
    }
    return Notified("reg " + l.w[2], [&] { return core.kcRegWrite(reg, v, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::Profile(const Line& l) {
    const auto& w = l.w;
    // Takes exactly three words after the instance (section, key, value); they are passed to the
    // core as C strings, and the label reads "profile [section] key".
    if (l.argc != 4) return Usage(l);
    return Check(core.kcProfileSet(l.n, w[2].c_str(), w[3].c_str(), w[4].c_str()),
                 "profile [" + w[2] + "] " + w[3]);
}

bool ScriptRunner::ProfileFile(const Line& l) {
    if (l.argc != 2) return Usage(l);
    // Points the instance's profile at the file named in w[2]; the path is passed as written,
    // without PathOf.
    return Check(core.kcProfileSetPath(l.n, l.w[2].c_str()), "profile-file");
}

bool ScriptRunner::Var(const Line& l) {
    int number;
    double v;
    // The variable number must be an integer and the value may be any real, so "var 5 2.5" sets
    // variable 5 to 2.5.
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

bool ScriptRunner::ForeignIo(const Line& l) {
    const auto& w = l.w;
    int word;
    // The third word must be exactly "input" or "output", and the fourth is the I/O word number.
    if (l.argc != 4 || (w[3] != "input" && w[3] != "output") || !Int(w[4], &word)) {
        return Usage(l);
    }
    KoHandle io;
    // Registers an I/O of the plug-in named in w[2], with an empty second name, as input or
    // output; the word number is cast to uint32_t.
    return Check(core.kcIoRegisterForeign(l.n, w[2].c_str(), "",
                                          w[3] == "input" ? KO_IO_INPUT : KO_IO_OUTPUT,
                                          static_cast<uint32_t>(word), &io),
                 "foreign-io");
}

}  // namespace korvohost
