// GcodeTokenizer: splits a program line into words (see the header).
#include "host/gcode/GcodeTokenizer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace gcode {

namespace {

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

// Scales to tenths and accepts only a non-negative value within 1e-6 of a whole tenth: 90.1 gives
// 901, while 1.25 gives 12.5, which is 0.5 from 13, so the result is -1.
int CodeTenths(double value) {
    const double tenths = value * 10.0;
    const double rounded = std::round(tenths);
    // No code reaches 100000; a larger number (or one that is not finite) names none, and is
    // never converted.
    if (!std::isfinite(tenths) || std::fabs(tenths - rounded) > 1e-6 || rounded < 0 ||
        rounded > 1e6)
        return -1;
    return static_cast<int>(rounded);
}

// Clears every field of *out first, then scans once with i. Each branch consumes its own part and
// continues. On failure, *out keeps the words read before the error.
bool TokenizeLine(const std::string& text, int line, Block* out, std::string* error,
                  const Parameters* params) {
    out->line = line;
    out->words.clear();
    out->messages.clear();
    out->assignments.clear();
    size_t i = 0;
    const size_t n = text.size();
    auto fail = [&](const std::string& what) {
        *error = LinePrefix(line) + what;
        return false;
    };
    while (i < n) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '(') {
            // The comment ends at the first ')': in "(a (b) c)" the text " c)" is then read as
            // words and fails.
            const size_t close = text.find(')', i);
            if (close == std::string::npos) return fail("a comment '(' is not closed");
            std::string comment = text.substr(i + 1, close - i - 1);
            size_t a = 0;
            while (a < comment.size() && std::isspace(static_cast<unsigned char>(comment[a]))) ++a;
            // Only "MSG" in any case, followed at once by a comma, qualifies. Blanks after the
            // comma are dropped and trailing ones are kept: "( msg, Hi )" yields "Hi ".
            if (comment.size() >= a + 4 &&
                std::toupper(static_cast<unsigned char>(comment[a])) == 'M' &&
                std::toupper(static_cast<unsigned char>(comment[a + 1])) == 'S' &&
                std::toupper(static_cast<unsigned char>(comment[a + 2])) == 'G' &&
                comment[a + 3] == ',') {
                a += 4;
                while (a < comment.size() && std::isspace(static_cast<unsigned char>(comment[a])))
                    ++a;
                out->messages.push_back(comment.substr(a));
            }
            i = close + 1;
            continue;
        }
        // A ';' outside a comment ends the line; a ';' inside parentheses was already skipped with
        // its comment.
        if (c == ';') break;
        // Block delete: the switch is off, the block runs.
        if (c == '/' &&
            (out->words.empty() || (out->words.size() == 1 && out->words[0].letter == 'N'))) {
            // A '/' elsewhere, as in "G1 /X1", is not skipped and is refused below as not a word.
            ++i;
            continue;
        }
        if (c == '#') {
            if (params == nullptr) return fail("parameters (#) are not supported");
            std::string why;
            ParameterRef ref;
            if (!ReadParameterRef(text, &i, *params, &ref, &why)) return fail(why);
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
            if (i >= n || text[i] != '=')
                return fail("a parameter here must be set: '#... = value'");
            ++i;
            double value;
            // The value is one signed primary, not a sum. "#1 = 2 + 3" stops after 2 and the '+'
            // is then refused, so a sum needs brackets: "#1 = [2 + 3]".
            if (!ReadValue(text, &i, *params, &value, &why)) return fail(why);
            // params is const here, so the value is only recorded; the caller applies the list.
            out->assignments.emplace_back(ref, value);
            continue;
        }
        if (c == '[') return fail("an expression '[...]' must follow a word's letter");
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return fail(std::string("'") + c + "' is not a word");
        }
        Word w;
        w.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ++i;
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < n && params == nullptr && text[i] == '#') {
            return fail("parameters (#) are not supported");
        }
        if (i < n && params == nullptr && text[i] == '[') {
            return fail("expressions ([...]) are not supported");
        }
        if (params != nullptr && i < n) {
            // A parameter, an expression or a function, perhaps after a sign.
            size_t k = i;
            if (text[k] == '-' || text[k] == '+') ++k;
            while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
            // A letter counts too, as a function name. With parameters, "G X1" is read as a
            // function X and fails with "'[' expected"; without them it fails as a word with no
            // number.
            if (k < n && (text[k] == '#' || text[k] == '[' ||
                          std::isalpha(static_cast<unsigned char>(text[k])))) {
                const size_t from = i;
                std::string why;
                if (!ReadValue(text, &i, *params, &w.value, &why)) {
                    // The message becomes "X: <reason>" before fail adds the line prefix.
                    why.insert(0, ": ");
                    why.insert(why.begin(), w.letter);
                    return fail(why);
                }
                w.text.assign(1, w.letter);
                // Blanks after the letter were skipped, but those after a sign are kept: "Y- #2"
                // gives the text "Y- #2".
                w.text.append(text, from, i - from);
                w.point = true;  // a computed value is a value, never a count of milliseconds
                out->words.push_back(w);
                continue;
            }
        }
        // The number: sign, digits, one point, digits.
        const size_t from = i;
        // The sign must touch the digits, so "X- 1" has no digits and fails. A second point ends
        // the number: "X1.2.3" reads X1.2 and then refuses the '.'.
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        bool digits = false, point = false;
        while (i < n) {
            if (std::isdigit(static_cast<unsigned char>(text[i]))) {
                digits = true;
            } else if (text[i] == '.' && !point) {
                point = true;
            } else {
                break;
            }
            ++i;
        }
        if (!digits) {
            if (w.letter == 'O') return fail("O-word control flow is not supported");
            return fail(std::string("the word '") + w.letter + "' has no number");
        }
        const std::string number = text.substr(from, i - from);
        // The slice was checked above, so strtod reads all of it: "-.25" gives -0.25 and "15."
        // gives 15.
        w.value = std::strtod(number.c_str(), nullptr);
        w.text = std::string(1, w.letter) + number;
        w.point = point;
        out->words.push_back(w);
    }
    return true;
}

}  // namespace gcode
