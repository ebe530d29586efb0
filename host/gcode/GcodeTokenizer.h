// GcodeTokenizer: one program line into its words.
//
// A word is a letter and a number ("G1", "X-1.5", "F100"); words may be packed ("G1X1Y2F100")
// or spaced, and blanks may sit between a letter and its number. Comments in parentheses and
// everything after ';' are dropped, letters are case-insensitive. What the reader does not do
// (parameters '#', expressions '[...]') is refused here with the line's number, so a program
// never runs with a word silently read differently.
#pragma once

#include <string>
#include <vector>

namespace gcode {

struct Word {
    char letter = 0;  // upper case
    double value = 0.0;
    std::string text;  // as written, e.g. "G90.1", for messages
};

struct Block {
    int line = 0;
    std::vector<Word> words;
};

// Splits one line (without its line end). False with "line N: ..." in *error.
bool TokenizeLine(const std::string& text, int line, Block* out, std::string* error);

// A G or M number in tenths: G1 -> 10, G90.1 -> 901; -1 when it has finer digits.
int CodeTenths(double value);

}  // namespace gcode
