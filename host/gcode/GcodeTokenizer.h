// GcodeTokenizer: one program line into its words.
//
// A word is a letter and a number ("G1", "X-1.5", "F100"); words may be packed ("G1X1Y2F100")
// or spaced, and blanks may sit between a letter and its number; numbers may drop the digits
// before or after the point ("15.", ".5", "-.25"). Comments in parentheses and everything after
// ';' are dropped (a "(MSG, text)" comment's text is kept for the operator), letters are
// case-insensitive. A '/' at the start of the block or right after its N number is block
// delete, with the switch off: the block runs. Given the program's parameters, a word's number
// may be a parameter or an expression ("X#1", "Z[#<depth> - 1]", "Y-#2", "R SQRT[#3]"), and
// "#1 = ..." / "#<name> = ..." assign: the assignments are collected and take effect after the
// whole line was read, so every word of the line reads the values from before it. Without
// parameters '#' and '[' are refused with the line's number.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/gcode/Parameters.h"

namespace gcode {

struct Word {
    char letter = 0;  // upper case
    double value = 0.0;
    std::string text;    // as written, e.g. "G90.1", for messages
    bool point = false;  // the number was written with a decimal point ("P500" vs "P0.5")
};

struct Block {
    int line = 0;
    std::vector<Word> words;
    std::vector<std::string> messages;                         // texts of (MSG, ...) comments
    std::vector<std::pair<ParameterRef, double>> assignments;  // in the order written
};

// Splits one line (without its line end). False with "line N: ..." in *error.
bool TokenizeLine(const std::string& text, int line, Block* out, std::string* error,
                  const Parameters* parameters = nullptr);

// A G or M number in tenths: G1 -> 10, G90.1 -> 901; -1 when it has finer digits.
int CodeTenths(double value);

}  // namespace gcode
