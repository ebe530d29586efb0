// ProgramReader: a program's text read block by block, with its parameters and O-word control.
//
// The reader walks the program's lines with a program counter: plain blocks go through the
// tokenizer (which evaluates parameters and expressions) to the interpreter; O-word lines steer
// the counter. What it does with them:
//   O100 sub ... O100 endsub        a subroutine: skipped where it stands, run by a call
//   O100 call [1.5] [2]             runs it with #1, #2 .. set (#1..#30 are the call's own)
//   O100 return                     leaves it early
//   O101 if [..] / elseif [..] / else / endif
//   O102 while [..] ... O102 endwhile
//   O103 do ... O103 while [..]
//   O104 repeat [n] ... O104 endrepeat
//   O102 break / O102 continue      inside the loop of that name
// Names are numbers (O100, leading zeros ignored) or <names>. The pairs are matched before the
// program runs, so an unclosed or crossed block is refused at once with its line. Bounds keep a
// program from hanging the reader: calls nest at most kCallDepth deep, one loop runs at most
// kLoopLimit times, and at most kBlockLimit blocks are carried out in all; beyond them the
// program is refused naming the line.
//
// A probing move (G38.2/G38.3) writes its result into #5061..#5066 and #5070, which the blocks
// after it may read. The dry run (Interpret) reads on as if the probe had touched at the move's
// end. A real run asks the reader to stop after each probing move (Read with stopAtProbe),
// carries out what was read, probes, hands the result in (ProbeResult) and reads on: the same
// reader and the same rules, only the probe's numbers differ.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gcode/GcodeInterpreter.h"
#include "host/gcode/GcodeProgram.h"
#include "host/gcode/Parameters.h"

namespace gcode {

class ProgramReader : private Parameters::System {
public:
    static constexpr int kCallDepth = 50;
    static constexpr long kLoopLimit = 100000;
    static constexpr long kBlockLimit = 10000000;

    ProgramReader(std::string text, const Machine& machine);
    ~ProgramReader() override;
    ProgramReader(const ProgramReader&) = delete;
    ProgramReader& operator=(const ProgramReader&) = delete;

    // Reads on into *out (its steps, sync groups and notices are appended; move ids continue
    // the reader's count). With stopAtProbe it returns after a block that probes, and
    // AtProbe() is true. False with "line N: ..." in *error.
    bool Read(Program* out, std::string* error, bool stopAtProbe);
    bool AtProbe() const { return atProbe; }
    bool Done() const { return done; }
    // The probe's result: touched or not, where it touched (machine units, used when touched)
    // and where the machine stands now; the following moves start there.
    void ProbeResult(bool touched, const double touchedAt[kAxes], const double standing[kAxes]);

    // The modal state in force after the given lines were read (the dry run's --modal-at):
    // one text per time the line was read, "line N: ..." ; a line never read says so.
    void WatchModal(const std::vector<int>& lines);
    std::vector<std::string> ModalTexts() const;

private:
    enum class OKind {
        Sub,
        EndSub,
        Call,
        Return,
        If,
        ElseIf,
        Else,
        EndIf,
        While,
        EndWhile,
        Do,
        DoWhile,
        Repeat,
        EndRepeat,
        Break,
        Continue,
        Number,  // "O1000" alone: the program's number
    };
    struct OLine {
        OKind kind = OKind::Sub;
        std::string name;   // "100" or "<name>"
        size_t restAt = 0;  // where the words after the keyword begin in the line's text
        int partner = -1;   // sub <-> endsub, while <-> endwhile, do <-> its while, repeat <->
                            // endrepeat; if/elseif/else: the next branch; break/continue/return:
                            // the loop's or sub's opening line
        int end = -1;       // if's branches: their endif
    };
    struct Frame {
        int returnTo = 0;  // line index
        std::string name;
    };

    bool Scan(std::string* error);
    bool ReadLine(int index, bool* probed, std::string* error);
    bool ControlLine(int index, const OLine& o, std::string* error);
    bool Condition(int index, const OLine& o, double* out, std::string* error);
    bool CountLoop(int index, const OLine& o, std::string* error);
    std::string LineText(int index) const;
    std::string TrimmedLine(int index) const;
    double ProgramCoordinate(int axis) const override;
    int WorkSystem() const override;

    std::string text;
    const Machine machine;  // a copy: a run reads on after the caller's own is gone
    std::vector<std::pair<uint32_t, uint32_t>> lines;  // offset and length of each line
    std::map<int, OLine> oLines;                       // by line index
    std::map<std::string, int> subs;                   // name -> the sub's line index
    int lastNonBlank = 0;

    Program* program = nullptr;
    std::unique_ptr<GcodeInterpreter> interpreter;
    Parameters parameters;
    std::vector<Frame> frames;
    std::map<int, long> loopCounts;   // by the loop's opening line
    std::map<int, long> repeatsLeft;  // by the repeat line
    int pc = 0;
    int backTo = -1;  // the while line an endwhile or continue jumped back to
    long blocks = 0;
    int lastRead = 0;  // line number
    int closedAt = 0;  // the closing '%' line
    bool scanned = false;
    bool framed = false;
    bool sawWords = false;
    bool percentTextNoticed = false;
    bool atProbe = false;
    bool done = false;

    std::map<int, std::vector<std::string>> watched;  // line -> modal texts
};

}  // namespace gcode
