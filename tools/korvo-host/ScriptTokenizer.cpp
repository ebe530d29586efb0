// ScriptTokenizer: blanks, double quotes with two escapes, and '#' comments (see the header).
#include "tools/korvo-host/ScriptTokenizer.h"

namespace korvohost {

bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '#') break;
        std::string word;
        if (c == '"') {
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
                        *error = "unknown escape in quoted word (only \\\" and \\\\)";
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
            if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                *error = "text right after a closing quote";
                return false;
            }
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') {
                if (line[i] == '"') {
                    *error = "quote inside a word";
                    return false;
                }
                word += line[i++];
            }
        }
        words->push_back(word);
    }
    return true;
}

}  // namespace korvohost
