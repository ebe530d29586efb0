// ScriptRunner: the test-move and motor graph commands (test-move, test-cancel, graph-stop,
// graph-wait, graph-export), run by a TestMoveBench per instance against its simulated board.
#include <cstdio>
#include <sstream>

#include "tools/korvo-host/ScriptRunner.h"

namespace korvohost {

namespace {

// How long test-move waits for the graph capture to end when the line gives no ms= word: 10000 ms,
// that is 10 s.
constexpr int kDefaultCaptureMs = 10000;

}  // namespace

// Benches are made lazily, one per instance n, and live in the benches map until StopBenches.
// Without a boardView callback nothing is built and nullptr comes back, but benches[n] has still
// added an empty entry, so a later call tries again. The lambda captures n, so each bench always
// reads board n's view.
TestMoveBench* ScriptRunner::BenchOf(int n) {
    std::unique_ptr<TestMoveBench>& bench = benches[n];
    if (!bench) {
        if (!boardView) return nullptr;
        bench = std::make_unique<TestMoveBench>(
            core, n, [this, n](SimBoardView* view) { return boardView(n, view); });
    }
    return bench.get();
}

// Line shape: motor, position, acceleration and velocity, then option words in any order.
// Position, acceleration and velocity stay text and go to the bench unparsed. A later option
// overrides an earlier one, so "relative absolute" ends up absolute. An unknown word gives the
// usage message.
bool ScriptRunner::TestMove(const Line& l) {
    const auto& w = l.w;
    if (l.argc < 5) return Usage(l);
    TestMoveBench::Request request;
    if (!Int(w[2], &request.motor)) return false;
    request.position = w[3];
    request.acceleration = w[4];
    request.velocity = w[5];
    bool wait = true;
    int ms = kDefaultCaptureMs;
    for (size_t i = 6; i < w.size(); ++i) {
        const std::string& word = w[i];
        if (word == "absolute") {
            request.absolute = true;
        } else if (word == "relative") {
            request.absolute = false;
        } else if (word == "reverse" || word == "forward") {
            request.reverse = word == "reverse";
        } else if (word == "auto-reverse") {
            request.autoReverse = true;
        } else if (word == "nowait") {
            wait = false;
        } else if (word.rfind("ms=", 0) == 0) {
            if (!Int(word.substr(3), &ms)) return false;
        } else if (word.rfind("pid=", 0) == 0) {
            // pid= needs exactly eight comma-separated items. A ninth item stops inside the loop
            // before texts would overflow, and seven are caught after it. getline yields empty
            // items between commas, so "1,,3,4,5,6,7,8" counts as eight, while a trailing comma
            // adds no item.
            std::array<std::string, 8> texts;
            std::stringstream list(word.substr(4));
            size_t k = 0;
            for (std::string item; std::getline(list, item, ',');) {
                if (k == texts.size()) return ScriptError("pid= takes eight values");
                texts[k++] = item;
            }
            if (k != texts.size()) return ScriptError("pid= takes eight values");
            request.pid = texts;
        } else {
            return Usage(l);
        }
    }
    // The bench is looked up only after the whole line has parsed, so a malformed line gets the
    // usage message even without --sim.
    TestMoveBench* bench = BenchOf(l.n);
    if (bench == nullptr) {
        Fail("test-move: no simulated board (run with --sim)");
        return true;
    }
    ostrel::testmotion::TestMoveResult result;
    std::string error;
    // A refused request is reported through Fail and the command still returns true, as does the
    // missing-board case above.
    if (!bench->Execute(request, &result, &error)) {
        Fail("test-move: " + error);
        return true;
    }
    // Only a move that Started has a capture to wait for. Other outcomes, or nowait, return at
    // once.
    if (result.outcome != ostrel::testmotion::TestMoveOutcome::Started || !wait) return true;
    if (!bench->WaitCaptureEnd(ms))
        Fail("test-move: the graph capture did not end within " + std::to_string(ms) + " ms");
    return true;
}

// Exactly one word after the board is taken: the motor.
bool ScriptRunner::TestCancel(const Line& l) {
    int motor;
    if (l.argc != 2 || !Int(l.w[2], &motor)) return Usage(l);
    TestMoveBench* bench = BenchOf(l.n);
    std::string error;
    if (bench == nullptr) {
        Fail("test-cancel: no simulated board (run with --sim)");
    } else if (!bench->Cancel(motor, &error)) {
        Fail("test-cancel: " + error);
    }
    return true;
}

// Every command that is neither graph-stop nor graph-wait is handled as graph-export. The bench is
// created on demand here too, even just to stop a graph.
bool ScriptRunner::GraphCommand(const Line& l) {
    const std::string& what = l.w[0];
    TestMoveBench* bench = BenchOf(l.n);
    if (bench == nullptr) {
        Fail(what + ": no simulated board (run with --sim)");
        return true;
    }
    if (what == "graph-stop") {
        if (l.argc != 1) return Usage(l);
        bench->StopGraph();
    } else if (what == "graph-wait") {
        int ms;
        if (l.argc != 2 || !Int(l.w[2], &ms)) return Usage(l);
        if (!bench->WaitCaptureEnd(ms))
            Fail("graph-wait: the graph capture did not end within " + l.w[2] + " ms");
    } else {
        if (l.argc != 2) return Usage(l);
        std::string error;
        if (!bench->Export(PathOf(l.w[2]), &error)) Fail("graph-export: " + error);
    }
    return true;
}

// Destroys every bench, so the next BenchOf builds a fresh one.
void ScriptRunner::StopBenches() { benches.clear(); }

}  // namespace korvohost
