// BoardActions: the changes a script or an operator makes to a simulated board, as one table.
//
// The host program's "sim-..." commands and ostrel-sim's command-line faults (--home, --index,
// --homing-fault, --probe, --refuse) are the same actions spelled two ways: a script writes
// words after the board ("sim-home 0 2 -500 5"), the command line joins them with colons
// ("--home 2:-500:5"). Each action is one row here: its name, its script usage and help, the
// shape of its words, the checks on its numbers and what it changes, either in the machine
// around the board (switches, index pulses, the servo; before the start or live) or on the board
// itself. Both front ends read words through the row and apply the row, so an action's meaning
// and its limits exist once.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimBoard.h"
#include "sim/SimTypes.h"

namespace sim {

using ActionArgs = std::vector<double>;

// Reads one number word; false when it is none.
using NumberReader = bool (*)(const std::string& word, double* value);

// How an action's words fit.
enum class ActionWords { Fit, Shape, Number };

struct BoardAction {
    const char* name;   // the script's "sim-NAME"
    const char* usage;  // the script's whole usage line
    const char* help;
    // The shape of the words after the board: alternatives separated by " / ", each a list of
    // "#" (a number), "a|b|c" (a keyword, its value the keyword's place), "[word]" (an optional
    // flag, 1 when given), "[#=D]" (an optional number, D when missing) and literal words.
    const char* words;
    // The checks on the numbers, false with the reason.
    bool (*check)(const ActionArgs& args, std::string* error);
    // What the action changes: the machine around the board, or the board itself.
    void (*machine)(MachineSettings& machine, const ActionArgs& args);
    void (*board)(SimBoard& board, const ActionArgs& args);
};

std::span<const BoardAction> BoardActions();
const BoardAction* FindBoardAction(std::string_view name);

// Reads the words after the board. Shape when they fit no alternative of the row's words;
// Number with the word in *bad when a number does not read.
ActionWords ReadActionWords(const BoardAction& action, const std::vector<std::string>& words,
                            NumberReader number, ActionArgs* args, std::string* bad);

// Checks the numbers, then applies the action to a running board (a machine action through
// SimBoard::UpdateMachine), or to the machine settings before the boards start (machine
// actions only). False with the reason.
bool ApplyAction(const BoardAction& action, SimBoard& board, const ActionArgs& args,
                 std::string* error);
bool ApplyAction(const BoardAction& action, MachineSettings& machine, const ActionArgs& args,
                 std::string* error);

}  // namespace sim
