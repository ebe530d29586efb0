// ScriptRunner's observing commands: conditions (wait, expect), values (print), the event log,
// host log and instance summary (show), the status line, and waiting for queued messages.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/korvo-host/ScriptRunner.h"

namespace korvohost {

bool ScriptRunner::MarkCmd(const Line&) {
    // Moves the evaluator's mark; "show events" lists only events after MarkSeq(), so this sets
    // where that listing starts.
    evaluator.Mark();
    return true;
}

bool ScriptRunner::Wait(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int ms;
    Condition c;
    std::string error;
    // The timeout comes first and the condition begins at w[2]; a negative timeout is a usage
    // error.
    if (w.size() < 2 || !Int(w[1], &ms) || ms < 0) {
        return ScriptError(std::string("usage: ") + FindCommand("wait")->usage);
    }
    if (!evaluator.Parse(w, 2, false, &c, &error)) return ScriptError(error);
    // One EventScan is reused across all polls, so the scan's progress and its lostSome flag carry
    // from one check to the next.
    EventScan scan;
    std::string actual, lastError;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // `error` is cleared before each poll while lastError keeps the last non-empty one, so the
        // failure message still shows a read error that a later poll did not repeat.
        error.clear();
        if (evaluator.Holds(c, &scan, &actual, &error)) return true;
        if (!error.empty()) lastError = error;
        // With ms 0 the condition is checked exactly once before the line times out.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A timeout is recorded with Fail and the line returns true; a malformed condition instead
    // returns through ScriptError.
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
    // Checks once with no event scan; the failure shows the evaluator's error if there is one,
    // otherwise the value it got.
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
    // A value that cannot be read is printed in parentheses and is not recorded as a failure.
    if (!evaluator.Read(c, nullptr, &v, &error)) {
        std::printf("%s = (%s)\n", c.Describe().c_str(), error.c_str());
        return true;
    }
    // A text list prints one indented entry per line under its heading; every other kind prints on
    // a single line through Show().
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
                // The first condition argument is either "*" for any operation or an operation
                // name compared with e.op, before the argument match is tried.
                if (c.args[0] != "*" && c.args[0] != e.op) continue;
                const std::string args = EventArgs(core, e);
                if (!ConditionEvaluator::EventMatches(c, e, args)) continue;
                std::printf("#%llu %s %s -> %d\n", static_cast<unsigned long long>(e.seq), e.op,
                            args.c_str(), e.result);
            }
            // A full chunk means more events may follow, so reading goes on from seq; a short
            // chunk ends the listing.
            if (count < static_cast<int>(chunk.size())) break;
        }
        return true;
    }
    if (w.size() == 2 && w[1] == "log") {
        // Entries that cannot be read are skipped silently.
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
        // An instance whose state cannot be read prints nothing and still returns true.
        if (core.kcGetInstanceState(n, &st) != KO_OK) return true;
        std::printf("instance %d: %s, error \"%s\", move %d, planner %d cycles queued\n", n,
                    st.enabled ? "enabled" : "disabled", st.lastError, st.moveId,
                    st.plannerPendingCycles);
        // Lists every motor slot up to KO_MAX_MOTORS, whether or not an axis uses it.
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

bool ScriptRunner::Status(const Line& l) {
    if (l.argc > 2) return Usage(l);
    // With no extra word the status line is printed once; "off" stops the periodic line; a number
    // sets its period.
    if (l.argc == 1) {
        std::printf("%s\n", status.Line(l.n).c_str());
    } else if (l.w[2] == "off") {
        status.Off(l.n);
    } else {
        int ms;
        // Periods below StatusReporter::kMinPeriodMs are usage errors.
        if (!Int(l.w[2], &ms) || ms < StatusReporter::kMinPeriodMs) return Usage(l);
        status.Every(l.n, ms);
    }
    return true;
}

bool ScriptRunner::Flush(const Line& l) {
    int ms = 5000;
    if (l.argc > 1 || (l.argc == 1 && !Int(l.w[1], &ms))) return Usage(l);
    // The core is only waited on once `async` has gone idle, and each wait may take up to ms, so
    // the whole flush can last up to twice ms.
    if (!async.WaitIdle(ms) || core.kcWaitNotifications(ms) != KO_OK) {
        Fail("host messages still pending after " + std::to_string(ms) + " ms");
    }
    return true;
}

bool ScriptRunner::FlushEvents(const Line& l) {
    if (l.argc != 0) return Usage(l);
    // With no flushEvents callback set, the command does nothing.
    if (flushEvents) flushEvents();
    return true;
}

}  // namespace korvohost
