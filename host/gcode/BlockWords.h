// BlockWords: one block's words sorted by meaning, and the code tables the interpreter's files
// share (modal groups, code text, plane axes). Internal to the G-code reader.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "host/gcode/GcodeInterpreter.h"

namespace gcode {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMmPerInch = 25.4;

// Modal groups of the G codes the reader carries out, in tenths (G90.1 = 901).
enum Group {
    kNonModal,
    kMotion,
    kPlane,
    kDistance,
    kArcDistance,
    kFeedMode,
    kUnits,
    kCutter,
    kToolLength,
    kReturn,
    kWorkSystem,
    kPathMode,
    kGroupCount
};

// The group of a G code in tenths; -1 when the reader does not carry it out.
int GroupOf(int code);
// "G1", "G90.1", "M62".
std::string CodeText(char letter, int tenths);
// The plane's two axes (first, second) and its normal.
void PlaneAxes(int plane, int* first, int* second, int* normal);
// Centre word of an axis: X -> I, Y -> J, Z -> K.
inline char CentreLetter(int axis) { return static_cast<char>('I' + axis); }
inline bool IsCycle(int motion) {
    return motion == 810 || motion == 820 || motion == 830 || motion == 730 || motion == 840;
}

struct GcodeInterpreter::Words {
    std::vector<int> g;
    std::vector<int> m;
    bool has[26] = {};
    double value[26] = {};
    bool point[26] = {};  // written with a decimal point
    bool axis[kAxes] = {};
    double axisValue[kAxes] = {};
    int gIn[kGroupCount];
    bool cancelCycle = false;      // G80 written beside another motion code
    bool outputWordsUseP = false;  // M62..M65 took the P word
    bool Has(char c) const { return has[c - 'A']; }
    double Value(char c) const { return value[c - 'A']; }
    bool AnyAxis() const {
        for (bool b : axis)
            if (b) return true;
        return false;
    }
    bool HasG(int code) const { return std::find(g.begin(), g.end(), code) != g.end(); }
    bool HasM(int code) const { return std::find(m.begin(), m.end(), code) != m.end(); }
};

}  // namespace gcode
