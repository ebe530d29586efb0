// GcodeReader: a whole program text through the tokenizer and the interpreter, the tool table,
// and the names of move kinds.
//
// Line ends may be LF, CRLF or CR, and the last line needs none. A program may be framed by
// '%' lines, begin with an O program number, and end without M2/M30. A program ends at M2 or
// M30, at a closing '%' that is its last non-blank line, or at the end of the text; reading never
// stops anywhere else without saying so. A bare '%' with words still below it is refused (the
// rest of the program would silently go unread), and a '%' line carrying text ("% vfd enable",
// "%( START )", a final "%%", as some posts write them) is a comment: it is reported once as a
// notice and the program goes on. Lines are counted from 1 as an editor shows them, so every
// error names the line the operator will look at.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "host/gcode/GcodeInterpreter.h"
#include "host/gcode/GcodeProgram.h"
#include "host/gcode/GcodeTokenizer.h"

namespace gcode {

namespace {

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Splits on LF, CRLF and CR.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            out.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// "O1234" alone (a comment may follow) is a program number.
bool ProgramNumberLine(const std::string& t, bool* controlFlow) {
    *controlFlow = false;
    if (t.empty() || (t[0] != 'O' && t[0] != 'o')) return false;
    size_t i = 1;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == 1) return false;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i == t.size() || t[i] == '(' || t[i] == ';') return true;
    *controlFlow = true;
    return true;
}

}  // namespace

bool Interpret(const std::string& text, const Machine& machine, Program* out, std::string* error) {
    *out = Program{};
    Program program;
    GcodeInterpreter interpreter(machine, &program);
    const std::vector<std::string> lines = Lines(text);
    // The last line with anything on it: only there may a bare '%' close the program.
    int lastNonBlank = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!Trimmed(lines[i]).empty()) lastNonBlank = static_cast<int>(i) + 1;
    }
    bool framed = false;
    bool sawWords = false;
    bool percentTextNoticed = false;
    int number = 0;
    for (const std::string& raw : lines) {
        ++number;
        const std::string t = Trimmed(raw);
        if (!t.empty() && t[0] == '%') {
            if (!Trimmed(t.substr(1)).empty()) {
                if (!percentTextNoticed) {
                    program.notices.push_back("line " + std::to_string(number) +
                                              ": a '%' line with text is read as a comment");
                    percentTextNoticed = true;
                }
                continue;
            }
            // The opening '%', before any words.
            if (!framed && !sawWords) {
                framed = true;
                continue;
            }
            // The closing '%': nothing with words may follow it.
            if (number >= lastNonBlank) break;
            *error = "line " + std::to_string(number) + ": '%' ends the program here, but line " +
                     std::to_string(lastNonBlank) + " below it is not blank";
            return false;
        }
        bool controlFlow = false;
        if (ProgramNumberLine(t, &controlFlow)) {
            if (controlFlow) {
                *error =
                    "line " + std::to_string(number) + ": O-word control flow is not supported";
                return false;
            }
            continue;
        }
        Block block;
        if (!TokenizeLine(t, number, &block, error)) return false;
        if (!block.words.empty()) sawWords = true;
        if (!interpreter.Execute(block, error)) return false;
        if (interpreter.Ended()) break;
    }
    if (!interpreter.Finish(number, error)) return false;
    *out = std::move(program);
    return true;
}

bool ReadMCodeList(const std::string& text, std::set<int>* ignored, std::string* error) {
    ignored->clear();
    int number = 0;
    for (const std::string& raw : Lines(text)) {
        ++number;
        std::string t = Trimmed(raw.substr(0, raw.find_first_of("#;")));
        if (t.empty()) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        std::istringstream words(t);
        std::string code, verdict, extra;
        words >> code >> verdict >> extra;
        if (code[0] == 'M' || code[0] == 'm') code = code.substr(1);
        char* end = nullptr;
        const double value = std::strtod(code.c_str(), &end);
        const int tenths = code.empty() || *end != '\0' ? -1 : CodeTenths(value);
        if (tenths < 0 || (verdict != "ignore" && verdict != "refuse") || !extra.empty()) {
            *error = where + "expected \"M<code> ignore\" or \"M<code> refuse\"";
            return false;
        }
        // A code the reader acts on keeps its meaning: only unknown codes can be listed.
        Program probe;
        std::string refusal;
        const std::string mword = "M" + code;
        const bool unknown = !Interpret(mword, Machine{}, &probe, &refusal) &&
                             refusal == "line 1: " + mword + " is not supported";
        if (!unknown) {
            *error = where + mword + " is read by the reader and cannot be listed";
            return false;
        }
        if (verdict == "ignore") {
            ignored->insert(tenths);
        } else {
            ignored->erase(tenths);
        }
    }
    return true;
}

bool ReadToolTable(const std::string& text, std::map<int, double>* out, std::string* error) {
    out->clear();
    int number = 0;
    for (const std::string& raw : Lines(text)) {
        ++number;
        std::string t = raw.substr(0, raw.find_first_of("#;"));
        t = Trimmed(t);
        if (t.empty()) continue;
        char* end = nullptr;
        const long tool = std::strtol(t.c_str(), &end, 10);
        char* end2 = nullptr;
        const double length = std::strtod(end, &end2);
        if (end == t.c_str() || end2 == end || !Trimmed(end2).empty() || tool < 0) {
            *error = "line " + std::to_string(number) + ": expected \"TOOL LENGTH\"";
            return false;
        }
        (*out)[static_cast<int>(tool)] = length;
    }
    return true;
}

const char* MoveKindName(int kind) {
    switch (kind) {
        case KC_PATH_RAPID:
            return "RAPID";
        case KC_PATH_LINE:
            return "LINE";
        case KC_PATH_ARC_CW:
            return "ARC_CW";
        case KC_PATH_ARC_CCW:
            return "ARC_CCW";
        case KC_PATH_DWELL:
            return "DWELL";
        case KC_PATH_PAUSE:
            return "PAUSE";
        case KC_PATH_THREAD:
            return "THREAD";
        case KC_PATH_RIGID_TAP:
            return "RIGID_TAP";
        default:
            return "?";
    }
}

std::string NumberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

bool ReadTextFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

}  // namespace gcode
