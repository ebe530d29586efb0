// tshark runs for the wire tests; see Tshark.h.
#include "tests/wire/Tshark.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/FileText.h"

namespace wiretest {

// Runs `command -v tshark` through the shell and keeps only the first line it prints, up to 511
// characters. It returns "" when popen fails or the shell prints nothing.
std::string FindTshark() {
    std::FILE* pipe = popen("command -v tshark 2>/dev/null", "r");
    if (pipe == nullptr) return "";
    char buffer[512] = {};
    const bool found = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    // fgets keeps the line's newline, so the loop below strips any trailing '\n' and '\r' to leave
    // a bare path.
    std::string path = found ? buffer : "";
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
}

std::vector<std::vector<std::string>> TsharkFields(const std::string& tshark,
                                                   const std::string& capture,
                                                   const std::vector<std::string>& fields,
                                                   const std::string& filter, std::string* errors) {
    // stderr goes to a file beside the capture so that it can be read apart from the field rows
    // once the pipe has closed.
    const std::string errorFile = capture + ".tshark-errors";
    std::string command = "'" + tshark + "' -n -X lua_script:" OSTREL_DISSECTOR " -r '" + capture +
                          "' -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    // The filter and the field names are pasted into the shell command as given. Only the filter
    // is quoted.
    if (!filter.empty()) command += " -Y '" + filter + "'";
    for (const std::string& f : fields) command += " -e " + f;
    command += " 2>'" + errorFile + "'";
    std::vector<std::vector<std::string>> rows;
    std::FILE* pipe = popen(command.c_str(), "r");
    // When popen fails, no rows come back and *errors is left untouched.
    if (pipe == nullptr) return rows;
    std::string out;
    char buffer[65536];
    // All of stdout is read before pclose, which waits for tshark to exit.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        size_t start = 0;
        // Each tab ends a cell and the rest of the line is the last cell. "a\t\tb" gives {"a", "",
        // "b"}, and an empty line gives one empty cell.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            row.push_back(line.substr(start, tab - start));
        row.push_back(line.substr(start));
        rows.push_back(row);
    }
    // tshark's own notice about running as root is not a problem of the dissector.
    std::istringstream err(testsupport::ReadFile(errorFile));
    // Empty lines are dropped, so a clean run leaves *errors unchanged.
    for (std::string line; std::getline(err, line);) {
        if (line.find("Running as user") == std::string::npos && !line.empty())
            *errors += line + "\n";
    }
    std::remove(errorFile.c_str());
    return rows;
}

// Brackets, commas and spaces are skipped. A "0x" prefix is read as an unsigned base-16 integer,
// and anything else goes through strtod. Reading stops at the first text that neither skips nor
// parses: "[1 2 -3]" gives {1, 2, -3} and "1,x" gives {1}.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p != '\0') {
        if (*p == '[' || *p == ']' || *p == ',' || *p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        // p[1] can be read because p[0] is not the terminator, so p[1] is at worst the '\0'.
        const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
        const double value =
            hex ? static_cast<double>(std::strtoull(p, &end, 16)) : std::strtod(p, &end);
        if (end == p) break;
        out.push_back(value);
        p = end;
    }
    return out;
}

// The search includes the leading space, so a name that only ends another field's name does not
// match.
std::string RecordField(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    // For "t position=[1 2] a=3" and "position", start lands just past '='. The value begins with
    // '[', so end is one past ']', giving "[1 2]".
    const size_t start = at + name.size() + 2;
    size_t end = start < line.size() && line[start] == '[' ? line.find(']', start) + 1
                                                           : line.find(' ', start);
    // A missing ']' makes npos + 1 wrap to 0, and a last field has no following space. Both take
    // the rest of the line.
    if (end == std::string::npos || end == 0) end = line.size();
    return line.substr(start, end - start);
}

}  // namespace wiretest
