// ConditionEvaluator: reads host state for the script's expect, wait and print commands.
//
// A condition is always "QUANTITY ARGS... OP VALUE": one quantity (an error text, a register,
// a position, a count of plug-in calls ...) with its fixed arguments, compared with one value.
// Every quantity is one row of one table (ConditionEvaluator.cpp): its name, its arguments, its
// help text and its reader. The help text lists the table, so the language stays regular: a new
// observable is a new row, never new syntax. What lies outside the host core (the simulated
// boards, part programs, the test-move bench) comes in through Sources as plain views, and the
// rows read those views; no other file spells a quantity's name.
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

struct SimBoardView;
struct GraphReadout;
class ProgramRunner;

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
    // Where the quantities outside the host core are read. Each may be left empty: its
    // quantities then cannot be read, with a reason.
    struct Sources {
        // The script's `result`: the value, or false with a reason.
        std::function<bool(int* result, std::string* error)> result;
        // Simulated board `board` as it is now; false when there is no such board.
        std::function<bool(int board, SimBoardView* view)> board;
        // The datagrams with command code `code` board `board` holds in its record: how many,
        // and the bytes of the last one (empty when none). False when there is no such board.
        std::function<bool(int board, uint32_t code, size_t* count, std::vector<uint8_t>* last)>
            datagrams;
        // Instance n's part program, or null when none has run.
        std::function<const ProgramRunner*(int n)> program;
        // Instance n's test move and motor graph; false when no test move has run.
        std::function<bool(int n, GraphReadout* out)> bench;
    };

    ConditionEvaluator(const CoreApi& api, Sources sources)
        : api(api), sources(std::move(sources)) {}

    void SetSources(Sources s) { sources = std::move(s); }
    // The simulated boards, once the host program knows whether it has them.
    void SetBoardSources(decltype(Sources::board) board, decltype(Sources::datagrams) datagrams) {
        sources.board = std::move(board);
        sources.datagrams = std::move(datagrams);
    }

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

    // Later "events" counts only consider calls made after this.
    void Mark();
    uint64_t MarkSeq() const { return mark; }

    // Quantities and operators, for the help text.
    static std::string Table();

private:
    friend class QuantityReading;
    bool CountEvents(const Condition& c, EventScan* scan);

    const CoreApi& api;
    Sources sources;
    uint64_t mark = 0;
};

}  // namespace korvohost
