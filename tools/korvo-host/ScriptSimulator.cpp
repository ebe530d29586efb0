// ScriptRunner's "sim-..." commands: the words after the board are read by the simulator's row
// of the action (sim/BoardActions.cpp), and the embedded simulator carries it out.
#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/ScriptRunner.h"
#include "tools/korvo-host/SimEmbedding.h"

namespace korvohost {

bool ScriptRunner::SimBoardCommand(const Line& l) {
    const std::string what = l.w[0].substr(4);  // "sim-input" -> "input"
    const std::vector<std::string> words(l.w.begin() + 2, l.w.end());
    std::vector<double> args;
    std::string bad;
    switch (SimEmbedding::ReadAction(what, words, &ParseReal, &args, &bad)) {
        case SimEmbedding::Words::Fit:
            break;
        case SimEmbedding::Words::Shape:
            return Usage(l);
        case SimEmbedding::Words::Number:
            return ScriptError("'" + bad + "' is not a number");
    }
    std::string error;
    if (!boardAction) {
        Fail(l.w[0] + ": no simulated board (run with --sim)");
        return true;
    }
    if (!boardAction(l.n, what, args, &error)) Fail(l.w[0] + ": " + error);
    return true;
}

}  // namespace korvohost
