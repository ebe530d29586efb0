// Parameters: the numbered (#1) and named (#<depth>, #<_global>) parameters of a program, and
// the expressions ([#1 * 2], SIN[30], ATAN[1]/[2]) that read them.
//
// Numbered parameters #1..#4999 hold what a program assigns (0 until then); #1..#30 are local
// to a subroutine call, which gets its arguments there. #5000 and above are the system's and
// read-only to a program: the probe's result (#5061..#5066 X..C, #5070 1 touched / 0 not), the
// G28 home (#5161..), the work offsets (#5221.., 20 a system), the work system in force (#5220,
// 1 G54 .. 6 G59) and the current position in program coordinates (#5420..#5425). A named
// parameter whose name begins with '_' is global; any other is local to the call it was set in.
// Reading a named parameter never set is refused (EXISTS[#<name>] asks without refusing).
//
// Expressions follow the common dialect: binary operators by precedence, highest first,
// ** / * MOD / + - / EQ NE GT GE LT LE / AND OR XOR (left to right within a level), unary minus,
// the functions ABS ACOS ASIN ATAN[a]/[b] COS EXP FIX FUP ROUND LN SIN SQRT TAN EXISTS, angles
// in degrees. Every failure says what it found ("division by zero", "#<depth> is not set").
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"

namespace gcode {

class Parameters {
public:
    static constexpr int kLocals = 30;
    static constexpr int kWritable = 5000;  // #1 .. #4999
    static constexpr int kCount = 5600;

    // What the program cannot write but reads: filled by the reader.
    struct System {
        virtual ~System() = default;
        // The program coordinate of axis a now (#5420..).
        virtual double ProgramCoordinate(int axis) const = 0;
        virtual int WorkSystem() const = 0;  // 0 G54 .. 5 G59
    };

    explicit Parameters(const Machine& machine);
    void SetSystem(const System* s) { system = s; }
    // The reader's own writes: the probe's result.
    void SetSystemValue(int number, double v) { numbered[static_cast<size_t>(number)] = v; }

    bool Read(int number, double* out, std::string* why) const;
    bool ReadNamed(const std::string& name, double* out, std::string* why) const;
    bool ExistsNamed(const std::string& name) const;
    bool Write(int number, double v, std::string* why);
    void WriteNamed(const std::string& name, double v);

    // A subroutine call: #1..#30 become the arguments (the rest 0), named locals start empty;
    // Return gives the caller's back.
    void Call(const std::vector<double>& arguments);
    void Return();
    int Depth() const { return static_cast<int>(frames.size()); }

private:
    struct Frame {
        std::array<double, kLocals> locals{};
        std::map<std::string, double> named;
    };
    std::vector<double> numbered;
    std::map<std::string, double> globals;
    std::map<std::string, double> named;  // the current call's locals
    std::vector<Frame> frames;            // callers' saved locals
    const System* system = nullptr;
};

// A parameter named by a program: #n or #<name>.
struct ParameterRef {
    bool named = false;
    int number = 0;
    std::string name;  // lower case, blanks removed
};

// Reads a value where a word's number stands: a number, a parameter (#1, #<x>, ##2), an
// expression in brackets, a unary function (SIN[30]) or any of these after a sign. `i` moves
// past it. False with the reason in *why.
bool ReadValue(const std::string& text, size_t* i, const Parameters& p, double* out,
               std::string* why);
// Reads "#..." at text[*i] as a reference (for an assignment or EXISTS).
bool ReadParameterRef(const std::string& text, size_t* i, const Parameters& p, ParameterRef* out,
                      std::string* why);
// Reads "[ ... ]" at text[*i].
bool ReadBracketed(const std::string& text, size_t* i, const Parameters& p, double* out,
                   std::string* why);

}  // namespace gcode
