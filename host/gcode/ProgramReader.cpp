// ProgramReader: the program counter over a program's lines, its O-word control and its
// parameters (see the header).
#include "host/gcode/ProgramReader.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "host/gcode/GcodeTokenizer.h"

namespace gcode {

namespace {

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string At(int index) { return "line " + std::to_string(index + 1) + ": "; }

// Only space and tab count as blank, narrower than isspace.
bool Blank(char c) { return c == ' ' || c == '\t'; }

// Nothing but blanks and comments from i on.
bool RestIsEmpty(const std::string& t, size_t i) {
    // A ';' ends the line as a comment and '(' skips to its ')'. An unclosed '(' makes the rest
    // count as not empty.
    while (i < t.size()) {
        if (Blank(t[i])) {
            ++i;
        } else if (t[i] == ';') {
            return true;
        } else if (t[i] == '(') {
            const size_t close = t.find(')', i);
            if (close == std::string::npos) return false;
            i = close + 1;
        } else {
            return false;
        }
    }
    return true;
}

// Scan casts these kinds straight to OKind, so they must match its enumerator values; no word maps
// to 11.
const struct {
    const char* word;
    int kind;
} kKeywords[] = {{"sub", 0},    {"endsub", 1},  {"call", 2},       {"return", 3}, {"if", 4},
                 {"elseif", 5}, {"else", 6},    {"endif", 7},      {"while", 8},  {"endwhile", 9},
                 {"do", 10},    {"repeat", 12}, {"endrepeat", 13}, {"break", 14}, {"continue", 15}};

}  // namespace

// Each line is kept as an offset and a length into `text`. "G0\r\nG1" gives (0,2) and (4,2). Empty
// lines between breaks stay as zero-length entries, so indices keep matching line numbers, and a
// final break adds no empty line.
ProgramReader::ProgramReader(std::string programText, const Machine& description)
    : text(std::move(programText)), machine(description), parameters(description) {
    // Lines split on LF, CRLF and CR; a last line without an end counts when it has text.
    uint32_t start = 0;
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (uint32_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.emplace_back(start, i - start);
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < n) lines.emplace_back(start, n - start);
    // The reader answers the system parameters through the interpreter; until Read creates one,
    // they read as 0.
    parameters.SetSystem(this);
}

ProgramReader::~ProgramReader() = default;

std::string ProgramReader::TrimmedLine(int index) const {
    const auto& l = lines[static_cast<size_t>(index)];
    const char* a = text.data() + l.first;
    const char* b = a + l.second;
    while (a < b && std::isspace(static_cast<unsigned char>(*a))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(b[-1]))) --b;
    return std::string(a, b);
}

std::string ProgramReader::LineText(int index) const {
    const auto& l = lines[static_cast<size_t>(index)];
    return text.substr(l.first, l.second);
}

double ProgramReader::ProgramCoordinate(int axis) const {
    return interpreter ? interpreter->ProgramCoordinate(axis) : 0.0;
}

int ProgramReader::WorkSystem() const { return interpreter ? interpreter->Modal().workSystem : 0; }

void ProgramReader::WatchModal(const std::vector<int>& watch) {
    // operator[] creates an empty entry for each watched line number (one-based, as Read looks
    // them up); duplicates fold into one.
    for (int l : watch) watched[l];
}

// The map keeps watched lines in number order; a watched line never reached reports "not read",
// and a line read several times, as in a loop, gives one text per visit.
std::vector<std::string> ProgramReader::ModalTexts() const {
    std::vector<std::string> out;
    for (const auto& [number, texts] : watched) {
        if (texts.empty()) out.push_back("line " + std::to_string(number) + ": not read");
        for (const std::string& t : texts) out.push_back(t);
    }
    return out;
}

// Finds every O-word line and pairs the blocks: sub/endsub, if/elseif/else/endif, while/
// endwhile, do/while, repeat/endrepeat; break, continue and return find their block.
bool ProgramReader::Scan(std::string* error) {
    struct Open {
        int index;
    };
    std::vector<Open> stack;
    auto name = [&](int index) { return oLines[index].name; };
    auto kindName = [](OKind k) -> std::string {
        switch (k) {
            case OKind::Sub:
                return "sub";
            case OKind::If:
            case OKind::ElseIf:
            case OKind::Else:
                return "if";
            case OKind::While:
                return "while";
            case OKind::Do:
                return "do";
            case OKind::Repeat:
                return "repeat";
            default:
                return "?";
        }
    };
    for (size_t index = 0; index < lines.size(); ++index) {
        const int ix = static_cast<int>(index);
        const auto& l = lines[index];
        if (l.second == 0) continue;
        // Most lines are no O-word: look at their text where it stands before copying one.
        {
            const char* at = text.data() + l.first;
            const char* end = at + l.second;
            while (at < end && std::isspace(static_cast<unsigned char>(*at))) ++at;
            if (at < end && *at == '/') ++at;
            while (at < end && Blank(*at)) ++at;
            if (at < end && (*at == 'N' || *at == 'n')) {
                const char* k = at + 1;
                while (k < end && std::isdigit(static_cast<unsigned char>(*k))) ++k;
                if (k > at + 1) {
                    at = k;
                    while (at < end && Blank(*at)) ++at;
                }
            }
            if (at >= end || (*at != 'O' && *at != 'o')) continue;
        }
        const std::string t = LineText(ix);
        size_t i = 0;
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        if (i < t.size() && t[i] == '/') ++i;
        while (i < t.size() && Blank(t[i])) ++i;
        if (i < t.size() && (t[i] == 'N' || t[i] == 'n')) {
            size_t k = i + 1;
            while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
            if (k > i + 1) {
                i = k;
                while (i < t.size() && Blank(t[i])) ++i;
            }
        }
        // Steps over the 'O' that the check above found.
        ++i;
        while (i < t.size() && Blank(t[i])) ++i;
        OLine o;
        bool numbered = false;
        if (i < t.size() && t[i] == '<') {
            const size_t close = t.find('>', i);
            if (close == std::string::npos) {
                *error = At(ix) + "an O name '<' is not closed with '>'";
                return false;
            }
            // Names are lower-cased, lose their blanks and keep their brackets: "O<My Sub>"
            // becomes "<mysub>".
            o.name = "<";
            for (size_t k = i + 1; k < close; ++k) {
                if (!Blank(t[k])) {
                    o.name += static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
                }
            }
            o.name += ">";
            i = close + 1;
        } else {
            const size_t from = i;
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
            if (i == from) {
                *error = At(ix) + "an O word needs a number or a <name>";
                return false;
            }
            std::string digits = t.substr(from, i - from);
            // Strips leading zeros but keeps one digit: "0010" becomes "10" and "000" becomes "0",
            // since npos is capped at size - 1.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            o.name = digits;
            numbered = true;
        }
        while (i < t.size() && Blank(t[i])) ++i;
        // A bare O number is a program number line; a bare name is refused.
        if (RestIsEmpty(t, i)) {
            if (!numbered) {
                *error = At(ix) + "O" + o.name + " needs a word such as sub, call or if";
                return false;
            }
            o.kind = OKind::Number;
            oLines[ix] = o;
            continue;
        }
        std::string word;
        while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
            ++i;
        }
        int kind = -1;
        // An unknown word is reported by itself, or, when no letters follow, by the rest of the
        // line.
        for (const auto& k : kKeywords) {
            if (word == k.word) kind = k.kind;
        }
        if (kind < 0) {
            *error = At(ix) + "O" + o.name + " " + (word.empty() ? t.substr(i) : word) +
                     ": not an O-word control word";
            return false;
        }
        o.kind = static_cast<OKind>(kind);
        // Where Condition and the call and return readers start reading, just past the control
        // word.
        o.restAt = i;
        // Only conditions, counts, arguments and return values follow the word.
        const bool takesWords = o.kind == OKind::If || o.kind == OKind::ElseIf ||
                                o.kind == OKind::While || o.kind == OKind::Repeat ||
                                o.kind == OKind::Call || o.kind == OKind::EndSub ||
                                o.kind == OKind::Return;
        if (!takesWords && !RestIsEmpty(t, i)) {
            *error = At(ix) + "words after O" + o.name + " " + word;
            return false;
        }
        oLines[ix] = o;
        // A reference into the map; std::map keeps it valid as later lines are inserted.
        OLine& me = oLines[ix];
        // Looks only at the top of the stack; it returns the opener's index, or -1 with *error
        // set.
        auto closes = [&](std::initializer_list<OKind> kinds, const char* what) {
            if (stack.empty()) {
                *error = At(ix) + "O" + me.name + " " + what + " closes nothing";
                return -1;
            }
            const int top = stack.back().index;
            const OLine& open = oLines[top];
            bool kindOk = false;
            for (OKind k : kinds) kindOk = kindOk || open.kind == k;
            if (!kindOk || open.name != me.name) {
                *error = At(ix) + "O" + me.name + " " + what + " does not close O" + open.name +
                         " " + kindName(open.kind) + " (line " + std::to_string(top + 1) + ")";
                return -1;
            }
            return top;
        };
        switch (me.kind) {
            case OKind::Sub:
                // Any sub anywhere on the stack refuses a new one, not just the innermost block.
                for (const Open& open : stack) {
                    if (oLines[open.index].kind == OKind::Sub) {
                        *error = At(ix) + "O" + me.name + " sub inside O" + name(open.index) +
                                 " sub: subroutines do not nest";
                        return false;
                    }
                }
                if (subs.count(me.name) != 0) {
                    *error = At(ix) + "O" + me.name + " sub is defined twice (line " +
                             std::to_string(subs[me.name] + 1) + ")";
                    return false;
                }
                subs[me.name] = ix;
                stack.push_back({ix});
                break;
            case OKind::If:
            case OKind::While:
            case OKind::Repeat:
            case OKind::Do: {
                // A while whose innermost open block is a do of the same name closes that do as
                // its test; any other while opens a loop.
                if (me.kind == OKind::While && !stack.empty() &&
                    oLines[stack.back().index].kind == OKind::Do &&
                    oLines[stack.back().index].name == me.name) {
                    // The while that ends a do.
                    me.kind = OKind::DoWhile;
                    me.partner = stack.back().index;
                    oLines[stack.back().index].partner = ix;
                    stack.pop_back();
                    break;
                }
                stack.push_back({ix});
                break;
            }
            case OKind::EndSub:
            case OKind::EndWhile:
            case OKind::EndRepeat: {
                const OKind opener = me.kind == OKind::EndSub     ? OKind::Sub
                                     : me.kind == OKind::EndWhile ? OKind::While
                                                                  : OKind::Repeat;
                const int top = closes({opener}, me.kind == OKind::EndSub     ? "endsub"
                                                 : me.kind == OKind::EndWhile ? "endwhile"
                                                                              : "endrepeat");
                if (top < 0) return false;
                me.partner = top;
                oLines[top].partner = ix;
                stack.pop_back();
                break;
            }
            case OKind::ElseIf:
            case OKind::Else:
            case OKind::EndIf: {
                const char* what = me.kind == OKind::ElseIf ? "elseif"
                                   : me.kind == OKind::Else ? "else"
                                                            : "endif";
                if (stack.empty()) {
                    *error = At(ix) + "O" + me.name + " " + what + " closes nothing";
                    return false;
                }
                const int top = stack.back().index;
                const OLine& open = oLines[top];
                const bool fits = open.kind == OKind::If || open.kind == OKind::ElseIf ||
                                  (open.kind == OKind::Else && me.kind == OKind::EndIf);
                if (open.name != me.name || !fits) {
                    *error = At(ix) + "O" + me.name + " " + what +
                             (open.kind == OKind::Else && open.name == me.name
                                  ? " after its else"
                                  : " does not close O" + open.name + " " + kindName(open.kind) +
                                        " (line " + std::to_string(top + 1) + ")");
                    return false;
                }
                // Branches chain through `partner`; until the endif, `end` holds the if's line.
                const int head = open.kind == OKind::If ? top : open.end;
                oLines[top].partner = ix;
                stack.pop_back();
                if (me.kind == OKind::EndIf) {
                    for (int b = head; b != ix; b = oLines[b].partner) oLines[b].end = ix;
                } else {
                    me.end = head;
                    stack.push_back({ix});
                }
                break;
            }
            case OKind::Break:
            case OKind::Continue:
            case OKind::Return: {
                // break and continue take the innermost enclosing loop of the same name, and
                // return the enclosing sub of that name; partner becomes that opener's index.
                const bool loop = me.kind != OKind::Return;
                for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                    const OLine& open = oLines[it->index];
                    const bool fits = loop ? (open.kind == OKind::While || open.kind == OKind::Do ||
                                              open.kind == OKind::Repeat)
                                           : open.kind == OKind::Sub;
                    if (fits && open.name == me.name) {
                        me.partner = it->index;
                        break;
                    }
                }
                if (me.partner < 0) {
                    *error = At(ix) + "O" + me.name + " " + word + " is outside any O" + me.name +
                             (loop ? " loop" : " sub");
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    // The block reported is the innermost one still open.
    if (!stack.empty()) {
        const int open = stack.back().index;
        const OLine& o = oLines[open];
        const char* closer = o.kind == OKind::Sub      ? "endsub"
                             : o.kind == OKind::While  ? "endwhile"
                             : o.kind == OKind::Do     ? "while"
                             : o.kind == OKind::Repeat ? "endrepeat"
                                                       : "endif";
        *error = At(open) + "O" + o.name + " " + kindName(o.kind) + " has no " + closer;
        return false;
    }
    return true;
}

// Reads the one bracketed expression after the control word, refusing anything else that follows;
// if, elseif, while, a do's while and repeat all use it.
bool ProgramReader::Condition(int index, const OLine& o, double* out, std::string* error) {
    const std::string t = LineText(index);
    size_t i = o.restAt;
    while (i < t.size() && Blank(t[i])) ++i;
    std::string why;
    if (i >= t.size() || t[i] != '[') {
        *error = At(index) + "O" + o.name + " needs its condition in brackets";
        return false;
    }
    if (!ReadBracketed(t, &i, parameters, out, &why)) {
        *error = At(index) + why;
        return false;
    }
    if (!RestIsEmpty(t, i)) {
        *error = At(index) + "words after O" + o.name + "'s condition";
        return false;
    }
    return true;
}

// Counts turns per opener index; the count that passes kLoopLimit fails the read.
bool ProgramReader::CountLoop(int opener, const OLine& o, std::string* error) {
    if (++loopCounts[opener] > kLoopLimit) {
        *error = At(opener) + "O" + o.name + " has looped " + std::to_string(kLoopLimit) +
                 " times without ending: refused as a loop that does not end";
        return false;
    }
    return true;
}

// Every branch sets pc, the index of the next line to read.
bool ProgramReader::ControlLine(int index, const OLine& o, std::string* error) {
    const std::string t = LineText(index);
    double v = 0.0;
    switch (o.kind) {
        case OKind::Number:
            pc = index + 1;
            return true;
        case OKind::Sub:
            // Reached in the flow, a sub definition is skipped past its endsub.
            pc = o.partner + 1;  // defined here, run by a call
            return true;
        case OKind::EndSub:
        case OKind::Return: {
            if (frames.empty()) {
                *error = At(index) + "O" + o.name + " returns without a call";
                return false;
            }
            // An optional bracketed value is stored in the global _value before Return restores
            // the caller's locals, so the caller can read it.
            size_t i = o.restAt;
            while (i < t.size() && Blank(t[i])) ++i;
            if (i < t.size() && t[i] == '[') {
                std::string why;
                if (!ReadBracketed(t, &i, parameters, &v, &why)) {
                    *error = At(index) + why;
                    return false;
                }
                parameters.WriteNamed("_value", v);
            }
            // returnTo is the line after the call.
            pc = frames.back().returnTo;
            frames.pop_back();
            parameters.Return();
            return true;
        }
        case OKind::Call: {
            const auto sub = subs.find(o.name);
            if (sub == subs.end()) {
                *error = At(index) + "O" + o.name + " call: no O" + o.name + " sub in the program";
                return false;
            }
            if (static_cast<int>(frames.size()) >= kCallDepth) {
                *error = At(index) + "O" + o.name + " call: calls nest deeper than " +
                         std::to_string(kCallDepth) + " (a recursion that does not end?)";
                return false;
            }
            // Arguments are evaluated in the caller's scope, before Call below switches the
            // locals.
            std::vector<double> arguments;
            size_t i = o.restAt;
            for (;;) {
                while (i < t.size() && Blank(t[i])) ++i;
                if (i >= t.size() || t[i] != '[') break;
                std::string why;
                if (!ReadBracketed(t, &i, parameters, &v, &why)) {
                    *error = At(index) + why;
                    return false;
                }
                arguments.push_back(v);
            }
            if (!RestIsEmpty(t, i)) {
                *error = At(index) + "a call takes its arguments in brackets: [1.5] [2]";
                return false;
            }
            // Arguments fill #1..#30, so a call can take at most kLocals of them.
            if (arguments.size() > static_cast<size_t>(Parameters::kLocals)) {
                *error = At(index) + "a call takes at most 30 arguments";
                return false;
            }
            parameters.Call(arguments);
            frames.push_back({index + 1, o.name});
            pc = sub->second + 1;
            return true;
        }
        case OKind::If:
        case OKind::ElseIf: {
            // Reached in the flow, an elseif ends the branch before it.
            if (o.kind == OKind::ElseIf) {
                pc = o.end + 1;
                return true;
            }
            // Tests each branch's condition along the chain: the first nonzero enters its branch,
            // an else is entered without a test, and reaching the endif means no branch ran.
            // Conditions after the chosen branch are never evaluated.
            int branch = index;
            for (;;) {
                const OLine& b = oLines[branch];
                if (b.kind == OKind::EndIf) {
                    pc = branch + 1;
                    return true;
                }
                if (b.kind == OKind::Else) {
                    pc = branch + 1;
                    return true;
                }
                if (!Condition(branch, b, &v, error)) return false;
                if (v != 0.0) {
                    pc = branch + 1;
                    return true;
                }
                branch = b.partner;
            }
        }
        case OKind::Else:
            pc = o.end + 1;
            return true;
        case OKind::EndIf:
            pc = index + 1;
            return true;
        case OKind::While: {
            // Reached from above, the loop starts counting afresh; from its end, it counts a turn.
            const bool again = backTo == index;
            backTo = -1;
            if (!again) loopCounts.erase(index);
            if (!Condition(index, o, &v, error)) return false;
            if (v != 0.0) {
                if (again && !CountLoop(index, o, error)) return false;
                pc = index + 1;
            } else {
                // A false test clears the count and leaves past the endwhile.
                loopCounts.erase(index);
                pc = o.partner + 1;
            }
            return true;
        }
        case OKind::EndWhile:
            backTo = o.partner;
            pc = o.partner;
            return true;
        case OKind::Do:
            loopCounts.erase(index);
            pc = index + 1;
            return true;
        case OKind::DoWhile:
            if (!Condition(index, o, &v, error)) return false;
            if (v != 0.0) {
                // A do's while counts on the do's index, whose count the do clears when entered
                // from above.
                if (!CountLoop(o.partner, oLines[o.partner], error)) return false;
                pc = o.partner + 1;
            } else {
                pc = index + 1;
            }
            return true;
        case OKind::Repeat: {
            if (!Condition(index, o, &v, error)) return false;
            // lround rounds half away from zero: a count of 2.5 runs 3 times. A count of 0 or less
            // skips the body.
            const long count = std::lround(v);
            if (count > kLoopLimit) {
                *error = At(index) + "O" + o.name + " repeat " + std::to_string(count) +
                         ": more than " + std::to_string(kLoopLimit) + " times";
                return false;
            }
            if (count <= 0) {
                pc = o.partner + 1;
            } else {
                // The endrepeat counts down from here: with count 3 it leaves 2 and 1 and jumps
                // back each time, then falls through at 0, so the body runs 3 times.
                repeatsLeft[index] = count;
                pc = index + 1;
            }
            return true;
        }
        case OKind::EndRepeat: {
            long& left = repeatsLeft[o.partner];
            if (--left > 0) {
                pc = o.partner + 1;
            } else {
                repeatsLeft.erase(o.partner);
                pc = index + 1;
            }
            return true;
        }
        // The loop's partner is its closer (endwhile, the do's while or endrepeat). The flow jumps
        // past it, and the counters are cleared so the next entry starts afresh.
        case OKind::Break: {
            const OLine& loop = oLines[o.partner];
            loopCounts.erase(o.partner);
            repeatsLeft.erase(o.partner);
            pc = loop.partner + 1;
            return true;
        }
        case OKind::Continue: {
            const OLine& loop = oLines[o.partner];
            // A while tests again; a do's while tests; a repeat counts one off.
            if (loop.kind == OKind::While) backTo = o.partner;
            // A while is re-tested at its head. For a do or a repeat the flow goes to the closer,
            // which tests or counts one off.
            pc = loop.kind == OKind::While ? o.partner : loop.partner;
            return true;
        }
    }
    return true;
}

// pc defaults to the next line, and every line read counts toward kBlockLimit, control lines and
// comments included.
bool ProgramReader::ReadLine(int index, bool* probed, std::string* error) {
    const int number = index + 1;
    const std::string t = TrimmedLine(index);
    pc = index + 1;
    if (++blocks > kBlockLimit) {
        *error = At(index) + "the program has carried out " + std::to_string(kBlockLimit) +
                 " blocks: refused as a loop that does not end";
        return false;
    }
    // A '%' with text is a comment, noticed once. A bare '%' before any words opens the program. A
    // later bare '%' closes it only when no non-blank line follows it (number >= lastNonBlank); pc
    // then jumps to the end.
    if (!t.empty() && t[0] == '%') {
        if (!Trimmed(t.substr(1)).empty()) {
            if (!percentTextNoticed) {
                program->notices.push_back("line " + std::to_string(number) +
                                           ": a '%' line with text is read as a comment");
                percentTextNoticed = true;
            }
            return true;
        }
        // The opening '%', before any words.
        if (!framed && !sawWords) {
            framed = true;
            return true;
        }
        // The closing '%': nothing with words may follow it.
        if (number >= lastNonBlank) {
            closedAt = number;
            pc = static_cast<int>(lines.size());
            return true;
        }
        *error = "line " + std::to_string(number) + ": '%' ends the program here, but line " +
                 std::to_string(lastNonBlank) + " below it is not blank";
        return false;
    }
    const auto o = oLines.find(index);
    if (o != oLines.end()) {
        // A program number line does not count as words, so it may stand before the opening '%'.
        if (o->second.kind != OKind::Number) sawWords = true;
        return ControlLine(index, o->second, error);
    }
    Block block;
    if (!TokenizeLine(t, number, &block, error, &parameters)) return false;
    if (!block.words.empty()) sawWords = true;
    // What the line sets takes effect once the whole line was read.
    for (const auto& [ref, value] : block.assignments) {
        std::string why;
        if (ref.named) {
            parameters.WriteNamed(ref.name, value);
        } else if (!parameters.Write(ref.number, value, &why)) {
            *error = At(index) + why;
            return false;
        }
    }
    // Only the steps this line appended are searched for probes.
    const size_t before = program->steps.size();
    if (!interpreter->Execute(block, error)) return false;
    for (size_t k = before; k < program->steps.size(); ++k) {
        const Step& s = program->steps[k];
        if (!s.isMove && s.action.kind == ActionKind::Probe) {
            *probed = true;
            // Until a real probe says otherwise (the dry run): touched at the move's end.
            ProbeResult(true, s.action.end, s.action.end);
        }
    }
    return true;
}

void ProgramReader::ProbeResult(bool touched, const double touchedAt[kAxes],
                                const double standing[kAxes]) {
    // #5061.. keep their old values on a miss; only #5070 changes. The interpreter is placed where
    // the machine stands, so the moves that follow start from there.
    parameters.SetSystemValue(5070, touched ? 1.0 : 0.0);
    if (touched) {
        for (int a = 0; a < kLetteredAxes; ++a) parameters.SetSystemValue(5061 + a, touchedAt[a]);
    }
    if (interpreter) interpreter->SetPosition(standing);
}

// May be called again and again. The first call scans and creates the interpreter; with
// stopAtProbe it returns after a line with a probe, so the caller can report the result through
// ProbeResult and call again to continue from pc.
bool ProgramReader::Read(Program* out, std::string* error, bool stopAtProbe) {
    atProbe = false;
    program = out;
    if (!scanned) {
        scanned = true;
        size_t withText = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const char* a = text.data() + lines[i].first;
            const char* b = a + lines[i].second;
            while (a < b && std::isspace(static_cast<unsigned char>(*a))) ++a;
            if (a < b) {
                lastNonBlank = static_cast<int>(i) + 1;
                ++withText;
            }
        }
        // About a step a line: grown once, not by doubling through a large program.
        out->steps.reserve(out->steps.size() + withText);
        if (!Scan(error)) return false;
        interpreter = std::make_unique<GcodeInterpreter>(machine, out);
    }
    // Set on every call, since each call may pass a different Program.
    interpreter->SetProgram(out);
    // Once finished, further calls succeed without reading.
    if (done) return true;
    const int count = static_cast<int>(lines.size());
    while (pc < count && !interpreter->Ended()) {
        const int index = pc;
        bool probed = false;
        if (!ReadLine(index, &probed, error)) return false;
        lastRead = index + 1;
        if (!watched.empty()) {
            const auto w = watched.find(index + 1);
            if (w != watched.end()) {
                w->second.push_back("line " + std::to_string(index + 1) + ": " +
                                    interpreter->Modal().Text());
            }
        }
        // A probe is a stop only when lines remain and the program has not ended; one on the last
        // line runs through to Finish.
        if (probed && stopAtProbe && pc < count && !interpreter->Ended()) {
            atProbe = true;
            return true;
        }
    }
    // The last line read: M2/M30's, a closing '%', or the file's last.
    const int lastLine = interpreter->Ended() ? lastRead : closedAt > 0 ? closedAt : count;
    done = true;
    return interpreter->Finish(lastLine, error);
}

}  // namespace gcode
