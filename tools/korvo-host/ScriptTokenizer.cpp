// ScriptTokenizer: blanks, double quotes with two escapes, and '#' comments (see the header).
#include "tools/korvo-host/ScriptTokenizer.h"

namespace korvohost {

namespace {
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        if (Blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        // One word: runs of plain characters and quoted parts, up to a blank outside quotes.
        std::string word;
        while (i < n && !Blank(line[i])) {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i;
            bool closed = false;
            while (i < n) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= n || (line[i] != '"' && line[i] != '\\')) {
                        *error = "unknown escape in quoted text (only \\\" and \\\\)";
                        return false;
                    }
                    d = line[i++];
                }
                word += d;
            }
            if (!closed) {
                *error = "quote not closed";
                return false;
            }
        }
        words->push_back(word);
    }
    return true;
}

}  // namespace korvohost
