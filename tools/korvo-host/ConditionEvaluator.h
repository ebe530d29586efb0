// ConditionEvaluator: reads host state for the script's expect, wait and print commands.
//
// A condition is always "QUANTITY ARGS... OP VALUE": one quantity (an error text, a register,
// a position, a count of plug-in calls ...) with its fixed arguments, compared with one value.
// Every quantity and its arguments live in one table here, which the help text lists, so the
// language stays regular: a new observable is a new table row, never new syntax.
//
// Counting plug-in calls ("events OP key=value ...") scans the core's event log from the
// script's mark. A wait keeps an EventScan between polls, so each poll only looks at the calls
// made since the previous one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/korvo-host/CoreBinding.h"

namespace korvohost {

struct Condition {
    std::string quantity;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> filters;  // events only: key=value
    std::string op;                                            // empty for print
    std::string expected;
    std::string Describe() const;
};

struct Value {
    enum Kind { Number, Text, TextList } kind = Number;
    double number = 0.0;
    std::string text;
    std::vector<std::string> list;
    std::string Show() const;
};

struct EventScan {
    uint64_t nextSeq = 0;  // 0: not started
    uint64_t count = 0;
    bool lostSome = false;
};

class ConditionEvaluator {
public:
    // Reads the script's `result`: the value, or false with a reason.
    using ResultReader = std::function<bool(int* result, std::string* error)>;
    // Reads a simulated board's value (the "board-..." quantities): board, quantity, its
    // numeric arguments after the board. False with a reason.
    using BoardReader =
        std::function<bool(int board, const std::string& quantity,
                           const std::vector<long long>& args, double* value, std::string* error)>;

    ConditionEvaluator(const CoreApi& api, ResultReader result)
        : api(api), readResult(std::move(result)) {}

    // Reads the part-program quantities ("program-state" ...) of instance n.
    using ProgramReader = std::function<bool(const std::string& quantity, int n, Value* out)>;
    void SetProgramReader(ProgramReader reader) { readProgram = std::move(reader); }
    // Reads the test-move and motor graph quantities ("graph-..." and "test-move-...").
    void SetBenchReader(ProgramReader reader) { readBench = std::move(reader); }

    // Reads "QUANTITY ARGS..." from words[first...]; with an operator and value unless
    // quantityOnly. False with a reason for an unknown quantity or a wrong word count.
    bool Parse(const std::vector<std::string>& words, size_t first, bool quantityOnly,
               Condition* out, std::string* error) const;

    // The quantity's present value. False (with a reason) when it cannot be read, for example
    // a register that the plug-in has not registered yet.
    bool Read(const Condition& c, EventScan* scan, Value* out, std::string* error);
    // True when the condition holds; *actual shows what was read.
    bool Holds(const Condition& c, EventScan* scan, std::string* actual, std::string* error);

    // True when a recorded call matches an "events" condition's operation and filters; the
    // arguments are the call's whole argument text (EventArgs).
    static bool EventMatches(const Condition& c, const KcEvent& e, const std::string& args);

    // Where the "board-..." quantities come from (without one they cannot be read).
    void SetBoardReader(BoardReader reader) { readBoard = std::move(reader); }

    // Later "events" counts only consider calls made after this.
    void Mark();
    uint64_t MarkSeq() const { return mark; }

    // Quantities and operators, for the help text.
    static std::string Table();

private:
    bool CountEvents(const Condition& c, EventScan* scan, std::string* error);

    const CoreApi& api;
    ResultReader readResult;
    ProgramReader readProgram;
    ProgramReader readBench;
    BoardReader readBoard;
    uint64_t mark = 0;
};

}  // namespace korvohost
