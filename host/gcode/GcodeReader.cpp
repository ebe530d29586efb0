// GcodeReader: a whole program text through the program reader (ProgramReader), the tool
// table, the M-code list, and the names of move kinds.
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
#include "host/gcode/ProgramReader.h"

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

}  // namespace

bool Interpret(const std::string& text, const Machine& machine, Program* out, std::string* error) {
    *out = Program{};
    Program program;
    ProgramReader reader(text, machine);
    if (!reader.Read(&program, error, false)) return false;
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

bool ReadToolTable(const std::string& text, std::map<int, double>* out, std::string* error,
                   std::map<int, double>* diameters) {
    out->clear();
    if (diameters != nullptr) diameters->clear();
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
        bool good = end != t.c_str() && end2 != end && tool >= 0;
        double diameter = 0.0;
        bool hasDiameter = false;
        if (good && !Trimmed(end2).empty()) {
            char* end3 = nullptr;
            diameter = std::strtod(end2, &end3);
            hasDiameter = true;
            good = end3 != end2 && Trimmed(end3).empty() && diameter >= 0.0;
        }
        if (!good) {
            *error = "line " + std::to_string(number) + ": expected \"TOOL LENGTH [DIAMETER]\"";
            return false;
        }
        (*out)[static_cast<int>(tool)] = length;
        if (hasDiameter && diameters != nullptr) (*diameters)[static_cast<int>(tool)] = diameter;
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
