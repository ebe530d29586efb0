// The fault matrix: one row per fault injected into the simulated example mill while a part
// program streams, with the end state the plug-in must reach.
//
// Every row runs the same program (tests/faults/FaultMatrixTest.cpp) on its own loopback
// subnet and checks its end state: whether the program ran to its end or stopped naming its
// line, whether the host is left disabled and the board disarmed, which errors the host was
// given (each exactly once: never lost, never repeated every tick), whether the plug-in
// connects again when the board comes back (and keeps the drives disarmed until the operator
// enables), and that a later enable arms and runs a program. docs/fault-matrix.md is this table
// as text; FaultMatrixDoc.TheCheckedInTableIsTheRows keeps the two equal.
#pragma once

#include <string>
#include <vector>

namespace faultmatrix {

struct FaultRow {
    std::string name;   // the test's name
    std::string fault;  // what happens, for the table
    int pollHz;         // the update cycle's rate (PollFrequency)
    // Host-program script lines that inject the fault while the program streams (at its third
    // line), and lines that end it once the program has ended (before the later enable).
    std::string inject;
    std::string end;
    bool runsToEnd;  // the program is done, the host still enabled and the board armed;
                     // otherwise it stopped naming its line, host disabled, board disarmed
    // The errors the host is given after the fault, in order, each exactly once; the last is
    // the host's error text at the end. Empty: none.
    std::vector<std::string> errors;
    bool reconnects;  // the plug-in loses the board and connects again when it is back
    // Whether the row checks that a later enable arms the board and runs a program (rows that
    // stop); false where that is still open (the table says so).
    bool laterEnableChecked = true;
};

// The rows, in the table's order.
const std::vector<FaultRow>& FaultRows();

// The table as docs/fault-matrix.md holds it.
std::string FaultMatrixMarkdown();

}  // namespace faultmatrix
