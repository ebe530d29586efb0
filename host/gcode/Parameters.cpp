// Parameters: the parameter store and the expression reader (see the header).
#include "host/gcode/Parameters.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace gcode {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;
constexpr double kEqual = 1e-6;  // EQ, NE, GE, LE: numbers this close are equal
// The constructor places axis a's home value at kHome + a, and the work offset of system ws at
// kWorkOffsets + kWorkStride * ws + a. System 1, axis 1 is therefore 5221 + 20 + 1 = 5242.
constexpr int kHome = 5161;
constexpr int kWorkOffsets = 5221;
constexpr int kWorkStride = 20;
constexpr int kWorkSystemNumber = 5220;
// When a coordinate system is attached, Read answers kPosition + axis and kWorkSystemNumber from
// it rather than from the table.
constexpr int kPosition = 5420;

// "#12" and the rest of a message, joined by appending (a '#' literal joined to a temporary
// trips GCC 12's overlap warning).
std::string Numbered(const std::string& number, const char* rest) {
    std::string s(1, '#');
    s.append(number);
    s.append(rest);
    return s;
}

// Only spaces and tabs count as blanks here.
void SkipBlanks(const std::string& t, size_t* i) {
    while (*i < t.size() && (t[*i] == ' ' || t[*i] == '\t')) ++*i;
}

// The upper-case letters at text[*i] (an operator or a function name); *i moves past them.
std::string ReadName(const std::string& t, size_t* i) {
    std::string name;
    while (*i < t.size() && std::isalpha(static_cast<unsigned char>(t[*i]))) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(t[*i])));
        ++*i;
    }
    return name;
}

// No sign is read here; Unary handles signs. With no digit, *i is put back and false returned, so
// a lone '.' fails while ".5" and "5." pass.
bool ReadNumber(const std::string& t, size_t* i, double* out) {
    const size_t from = *i;
    bool digits = false, point = false;
    while (*i < t.size()) {
        const char c = t[*i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++*i;
    }
    if (!digits) {
        *i = from;
        return false;
    }
    *out = std::strtod(t.substr(from, *i - from).c_str(), nullptr);
    return true;
}

// A recursive-descent reader that shares the caller's index. Each method starts at *i and leaves
// it just past what it read. Errors go through Fail, so the innermost message is kept.
class ExpressionReader {
public:
    ExpressionReader(const std::string& text, size_t* at, const Parameters& p, std::string* why)
        : t(text), i(at), params(p), why(why) {}

    // Binary operators of precedence minLevel and above, left to right.
    bool Binary(int minLevel, double* out) {
        if (!Unary(out)) return false;
        for (;;) {
            SkipBlanks(t, i);
            const size_t mark = *i;
            int op = 0;
            const int level = PeekOperator(&op);
            // -2 means an unknown word, and Fail has already set the message.
            if (level == -2) return false;
            if (level < 0 || level < minLevel) {
                *i = mark;
                return true;
            }
            double rhs;
            // The right side is read one level higher, so operators of equal level group left: 8 -
            // 2 - 1 is 5, and 2 ** 3 ** 2 is (2 ** 3) ** 2 = 64.
            if (!Binary(level + 1, &rhs)) return false;
            if (!Apply(op, *out, rhs, out)) return false;
        }
    }

    // Signs nest and bind tighter than any operator: "--3" is 3, and "-2 ** 2" is (-2) ** 2 = 4.
    bool Unary(double* out) {
        SkipBlanks(t, i);
        if (*i < t.size() && (t[*i] == '-' || t[*i] == '+')) {
            const bool minus = t[*i] == '-';
            ++*i;
            if (!Unary(out)) return false;
            if (minus) *out = -*out;
            return true;
        }
        return Primary(out);
    }

    bool Primary(double* out) {
        SkipBlanks(t, i);
        if (*i >= t.size()) return Fail("an expression ends too soon");
        const char c = t[*i];
        if (c == '[') return Bracketed(out);
        if (c == '#') {
            ParameterRef ref;
            if (!ReadParameterRef(t, i, params, &ref, why)) return false;
            // A named parameter that was never set is an error, not zero.
            return ref.named ? params.ReadNamed(ref.name, out, why)
                             : params.Read(ref.number, out, why);
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            if (!ReadNumber(t, i, out)) return Fail("'.' is not a number");
            return true;
        }
        // A letter starts a function name such as SIN or EXISTS.
        if (std::isalpha(static_cast<unsigned char>(c))) return Function(out);
        return Fail(std::string("'") + c + "' is not understood in an expression");
    }

    bool Bracketed(double* out) {
        SkipBlanks(t, i);
        if (*i >= t.size() || t[*i] != '[') return Fail("'[' expected");
        ++*i;
        // The inside starts again at level 0, so brackets reset precedence.
        if (!Binary(0, out)) return false;
        SkipBlanks(t, i);
        if (*i >= t.size() || t[*i] != ']') return Fail("']' expected");
        ++*i;
        return true;
    }

private:
    // Levels: 0 AND OR XOR, 1 comparisons, 2 + -, 3 * / MOD, 4 **.
    int PeekOperator(int* op) {
        if (*i >= t.size()) return -1;
        const char c = t[*i];
        // '**' is tested before '*' so that a power is not read as two multiplications.
        if (c == '*' && *i + 1 < t.size() && t[*i + 1] == '*') {
            *i += 2;
            *op = 'P';
            return 4;
        }
        if (c == '*' || c == '/') {
            ++*i;
            *op = c;
            return 3;
        }
        if (c == '+' || c == '-') {
            ++*i;
            *op = c;
            return 2;
        }
        // Any other non-letter ends the expression without being consumed.
        if (!std::isalpha(static_cast<unsigned char>(c))) return -1;
        // Names are read in upper case, so "mod" and "MOD" match alike. A run of letters that is
        // not listed, as in "[1 Y]", is an error.
        const std::string name = ReadName(t, i);
        static const struct {
            const char* name;
            int op;
            int level;
        } kWords[] = {{"MOD", 'M', 3}, {"EQ", 'e', 1}, {"NE", 'n', 1}, {"GT", 'g', 1},
                      {"GE", 'G', 1},  {"LT", 'l', 1}, {"LE", 'L', 1}, {"AND", '&', 0},
                      {"OR", '|', 0},  {"XOR", '^', 0}};
        for (const auto& w : kWords) {
            if (name == w.name) {
                *op = w.op;
                return w.level;
            }
        }
        Fail("'" + name + "' is not an operator");
        return -2;
    }

    bool Apply(int op, double a, double b, double* out) {
        switch (op) {
            case 'P':
                // A negative base is allowed only with an exponent within 1e-12 of a whole number:
                // -2 ** 3 is -8, but -8 ** 0.5 is refused.
                if (a < 0 && std::fabs(b - std::round(b)) > 1e-12) {
                    return Fail("a negative number to a fractional power");
                }
                *out = std::pow(a, b);
                break;
            case '*':
                *out = a * b;
                break;
            case '/':
                if (b == 0.0) return Fail("division by zero");
                *out = a / b;
                break;
            case 'M': {
                if (b == 0.0) return Fail("MOD by zero");
                double r = std::fmod(a, b);
                // The remainder is moved into 0..|b|: -7 MOD 3 has an fmod of -1, giving 2.
                if (r < 0) r += std::fabs(b);
                *out = r;
                break;
            }
            case '+':
                *out = a + b;
                break;
            case '-':
                *out = a - b;
                break;
            // Comparisons give 1 or 0, and values within kEqual count as equal: 1.0000005 EQ 1 is
            // 1, and 1.0000005 GT 1 is 0.
            case 'e':
                *out = std::fabs(a - b) < kEqual;
                break;
            case 'n':
                *out = std::fabs(a - b) >= kEqual;
                break;
            case 'g':
                *out = a > b && std::fabs(a - b) >= kEqual;
                break;
            case 'G':
                *out = a > b || std::fabs(a - b) < kEqual;
                break;
            case 'l':
                *out = a < b && std::fabs(a - b) >= kEqual;
                break;
            case 'L':
                *out = a < b || std::fabs(a - b) < kEqual;
                break;
            // Any nonzero value is true, and the result is 1 or 0.
            case '&':
                *out = (a != 0.0) && (b != 0.0);
                break;
            case '|':
                *out = (a != 0.0) || (b != 0.0);
                break;
            case '^':
                *out = (a != 0.0) != (b != 0.0);
                break;
            default:
                return Fail("an unknown operator");
        }
        // Overflow is refused: 10 ** 400 is infinite and fails here.
        if (!std::isfinite(*out)) return Fail("the result is not a finite number");
        return true;
    }

    // The name is read first. EXISTS takes a parameter reference inside brackets; every other
    // function takes a bracketed expression.
    bool Function(double* out) {
        const std::string name = ReadName(t, i);
        if (name == "EXISTS") {
            SkipBlanks(t, i);
            if (*i >= t.size() || t[*i] != '[') return Fail("EXISTS needs [#<name>]");
            ++*i;
            SkipBlanks(t, i);
            ParameterRef ref;
            if (*i >= t.size() || t[*i] != '#' || !ReadParameterRef(t, i, params, &ref, why)) {
                // A message already set by ReadParameterRef is kept; otherwise the general one is
                // given.
                return why->empty() ? Fail("EXISTS needs [#<name>]") : false;
            }
            SkipBlanks(t, i);
            if (*i >= t.size() || t[*i] != ']') return Fail("']' expected");
            ++*i;
            *out = ref.named ? params.ExistsNamed(ref.name) : 1.0;
            return true;
        }
        double a;
        if (!Bracketed(&a)) return false;
        // ATAN takes two bracketed values and gives degrees through atan2, so ATAN[1]/[-1] is 135.
        if (name == "ATAN") {
            SkipBlanks(t, i);
            if (*i >= t.size() || t[*i] != '/') return Fail("ATAN takes two: ATAN[y]/[x]");
            ++*i;
            double b;
            if (!Bracketed(&b)) return false;
            *out = std::atan2(a, b) * kDegrees;
            return true;
        }
        // Angles are in degrees both ways, so SIN[90] is 1. ROUND rounds halves away from zero,
        // FIX is floor (FIX[-1.5] is -2) and FUP is ceiling.
        if (name == "SIN") {
            *out = std::sin(a / kDegrees);
        } else if (name == "COS") {
            *out = std::cos(a / kDegrees);
        } else if (name == "TAN") {
            *out = std::tan(a / kDegrees);
        } else if (name == "ASIN" || name == "ACOS") {
            if (a < -1.0 || a > 1.0) return Fail(name + " of " + NumberText(a) + ": outside -1..1");
            *out = (name == "ASIN" ? std::asin(a) : std::acos(a)) * kDegrees;
        } else if (name == "SQRT") {
            if (a < 0.0) return Fail("SQRT of a negative number");
            *out = std::sqrt(a);
        } else if (name == "ABS") {
            *out = std::fabs(a);
        } else if (name == "ROUND") {
            *out = std::round(a);
        } else if (name == "FIX") {
            *out = std::floor(a);
        } else if (name == "FUP") {
            *out = std::ceil(a);
        } else if (name == "EXP") {
            *out = std::exp(a);
        } else if (name == "LN") {
            if (a <= 0.0) return Fail("LN of a number not above 0");
            *out = std::log(a);
        } else {
            return Fail("'" + name + "' is not a function");
        }
        // Results that overflow, such as EXP[1000], are refused.
        if (!std::isfinite(*out)) return Fail(name + " gives no finite number");
        return true;
    }

    bool Fail(const std::string& what) {
        // Only the first failure is recorded, so an inner error is not replaced by the outer one
        // it causes.
        if (why->empty()) *why = what;
        return false;
    }

    // The text and the index belong to the caller, and the reader must not outlive them.
    const std::string& t;
    size_t* i;
    const Parameters& params;
    std::string* why;
};

}  // namespace

// All kCount entries start at 0; then the home and work offsets of each lettered axis are copied
// in.
Parameters::Parameters(const Machine& machine) : numbered(kCount, 0.0) {
    for (int a = 0; a < kLetteredAxes; ++a) {
        numbered[kHome + a] = machine.home[a];
        for (int ws = 0; ws < kWorkSystems; ++ws) {
            numbered[static_cast<size_t>(kWorkOffsets + kWorkStride * ws + a)] =
                machine.workOffsets[ws][a];
        }
    }
}

bool Parameters::Read(int number, double* out, std::string* why) const {
    if (number < 0 || number >= kCount) {
        *why = Numbered(std::to_string(number), " is not a parameter");
        return false;
    }
    // With a coordinate system attached, the position parameters come from ProgramCoordinate. The
    // work-system number is 0-based there, so G54 reads as 1.
    if (system != nullptr && number >= kPosition && number < kPosition + kLetteredAxes) {
        *out = system->ProgramCoordinate(number - kPosition);
    } else if (system != nullptr && number == kWorkSystemNumber) {
        *out = system->WorkSystem() + 1;
    } else {
        *out = numbered[static_cast<size_t>(number)];
    }
    return true;
}

bool Parameters::ReadNamed(const std::string& name, double* out, std::string* why) const {
    // Names beginning with '_' live in globals and all others in named, which Call and Return swap
    // per frame.
    const auto& table = !name.empty() && name[0] == '_' ? globals : named;
    const auto it = table.find(name);
    if (it == table.end()) {
        *why = "#<" + name + "> is not set";
        return false;
    }
    *out = it->second;
    return true;
}

bool Parameters::ExistsNamed(const std::string& name) const {
    const auto& table = !name.empty() && name[0] == '_' ? globals : named;
    return table.count(name) != 0;
}

// #0 can be read but never written, and numbers from kWritable up belong to the system.
bool Parameters::Write(int number, double v, std::string* why) {
    if (number < 1 || number >= kCount) {
        *why = Numbered(std::to_string(number), " is not a parameter");
        return false;
    }
    if (number >= kWritable) {
        *why = Numbered(std::to_string(number), " is the system's and cannot be set by a program");
        return false;
    }
    numbered[static_cast<size_t>(number)] = v;
    return true;
}

// Creates or overwrites the entry; a name beginning with '_' goes to globals.
void Parameters::WriteNamed(const std::string& name, double v) {
    (!name.empty() && name[0] == '_' ? globals : named)[name] = v;
}

// Saves #1..#kLocals and moves the named locals into a new frame, then loads the arguments from #1
// on. Missing arguments become 0, and any beyond kLocals are dropped. Globals stay shared across
// calls.
void Parameters::Call(const std::vector<double>& arguments) {
    Frame f;
    std::copy(numbered.begin() + 1, numbered.begin() + 1 + kLocals, f.locals.begin());
    f.named.swap(named);
    frames.push_back(std::move(f));
    for (int k = 0; k < kLocals; ++k) {
        numbered[static_cast<size_t>(k + 1)] =
            k < static_cast<int>(arguments.size()) ? arguments[static_cast<size_t>(k)] : 0.0;
    }
}

void Parameters::Return() {
    // A Return with no open frame does nothing.
    if (frames.empty()) return;
    Frame& f = frames.back();
    std::copy(f.locals.begin(), f.locals.end(), numbered.begin() + 1);
    named.swap(f.named);
    frames.pop_back();
}

// Expects *i on the '#', reads either <name> or a number, and leaves *i past it. No range check is
// made here; Read and Write do that.
bool ReadParameterRef(const std::string& t, size_t* i, const Parameters& p, ParameterRef* out,
                      std::string* why) {
    ++*i;  // '#'
    SkipBlanks(t, i);
    *out = ParameterRef{};
    if (*i < t.size() && t[*i] == '<') {
        const size_t close = t.find('>', *i);
        if (close == std::string::npos) {
            *why = "a parameter name '#<' is not closed with '>'";
            return false;
        }
        for (size_t k = *i + 1; k < close; ++k) {
            const char c = t[k];
            if (c == ' ' || c == '\t') continue;
            // Blanks inside the name are dropped and letters lowered: "#<Tool Depth>" names
            // "tooldepth".
            out->name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        *i = close + 1;
        if (out->name.empty()) {
            *why = "an empty parameter name #<>";
            return false;
        }
        out->named = true;
        return true;
    }
    double number;
    // A '#' or '[' here is indirect: "##2" uses the value of #2 as the number. A sign is not
    // accepted, so "#-1" fails.
    if (*i < t.size() && (t[*i] == '#' || t[*i] == '[')) {
        ExpressionReader r(t, i, p, why);
        if (!r.Primary(&number)) return false;
    } else if (!ReadNumber(t, i, &number)) {
        *why = "'#' needs a parameter number or <name>";
        return false;
    }
    // The number must be within 1e-6 of a whole number, so #[1.5] is refused.
    if (std::fabs(number - std::round(number)) > 1e-6) {
        *why = Numbered(NumberText(number), ": a parameter number is a whole number");
        return false;
    }
    out->number = static_cast<int>(std::round(number));
    return true;
}

// Reads one signed primary, with no operators outside brackets: "#1+2" stops before the '+'.
bool ReadValue(const std::string& t, size_t* i, const Parameters& p, double* out,
               std::string* why) {
    ExpressionReader r(t, i, p, why);
    return r.Unary(out);
}

// Requires a '[' at *i after blanks.
bool ReadBracketed(const std::string& t, size_t* i, const Parameters& p, double* out,
                   std::string* why) {
    ExpressionReader r(t, i, p, why);
    return r.Bracketed(out);
}

}  // namespace gcode
