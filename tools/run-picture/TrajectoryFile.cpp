// The trajectory file's reader; see TrajectoryFile.h.
#include "tools/run-picture/TrajectoryFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>

namespace runpicture {

namespace {

constexpr int kFields = 18;         // time_ms vector c0..c7 p0..p7
constexpr int kSpindleFields = 19;  // and the spindle's rpm

// The blank-separated words of a line, at most `max` + 1 (one more tells "too many").
int Split(std::string_view line, std::string_view* words, int max) {
    int count = 0;
    size_t i = 0;
    // Counting runs one word past max, so twenty words with max 19 return 20 while only nineteen
    // are stored.
    while (i < line.size() && count <= max) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Words past max are counted but not stored, so words needs room for max entries only.
        if (count < max) words[count] = line.substr(start, i - start);
        ++count;
    }
    return count;
}

template <typename T>
bool Number(std::string_view word, T* value) {
    // Serves the int64, int32 and double fields; the whole word must be consumed, and a value
    // outside the target type fails with result_out_of_range.
    auto result = std::from_chars(word.data(), word.data() + word.size(), *value);
    return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

}  // namespace

bool ParseTrajectory(std::istream& in, const std::string& name, Trajectory* out,
                     std::string* error) {
    auto fail = [&](long lineNumber, const std::string& reason) {
        if (error != nullptr) *error = name + ":" + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    // Cleared first, so after a failure out->lines holds the lines parsed before the bad one.
    out->lines.clear();
    std::string text;
    long lineNumber = 0;
    std::string_view words[kSpindleFields];
    int fields = 0;  // of every line, fixed by the first
    while (std::getline(in, text)) {
        ++lineNumber;
        std::string_view line(text);
        size_t first = line.find_first_not_of(" \t\r");
        // Only a '#' as the first non-blank character marks a comment; a '#' later in a data line
        // counts as a word.
        if (first == std::string_view::npos || line[first] == '#') continue;
        const int count = Split(line, words, kSpindleFields);
        // The width is fixed by the first line of 18 or 19 words; if that line has another count,
        // fields stays 0 and the line fails with the eighteen-number message.
        if (fields == 0 && (count == kFields || count == kSpindleFields)) fields = count;
        if (count != fields) {
            const int expected = fields == 0 ? kFields : fields;
            // Split stops counting at 20, so any longer line is reported as "more".
            return fail(lineNumber,
                        "expected " + std::to_string(expected) +
                            (expected == kFields ? " numbers (time_ms vector c0..c7 p0..p7)"
                                                 : " numbers (time_ms vector c0..c7 p0..p7 rpm)") +
                            ", found " + (count > kSpindleFields ? "more" : std::to_string(count)));
        }
        TrajectoryLine entry;
        bool ok = Number(words[0], &entry.timeMs) && Number(words[1], &entry.vector);
        for (int m = 0; ok && m < 8; ++m) ok = Number(words[2 + m], &entry.commanded[m]);
        // Commanded positions are integers; executed positions and rpm are doubles, for which
        // from_chars accepts "inf" and "nan", so they are checked for finiteness.
        for (int m = 0; ok && m < 8; ++m)
            ok = Number(words[10 + m], &entry.actual[m]) && std::isfinite(entry.actual[m]);
        if (ok && fields == kSpindleFields)
            ok = Number(words[18], &entry.spindleRpm) && std::isfinite(entry.spindleRpm);
        if (!ok) return fail(lineNumber, "not a number where one is expected: \"" + text + "\"");
        out->lines.push_back(entry);
    }
    // bad() tells a read error apart from the end of the file, on which getline also stops.
    if (in.bad()) return fail(lineNumber, "read error");
    // Set only once the whole file is read, from the width that every line shared.
    out->hasSpindle = fields == kSpindleFields;
    if (out->lines.empty()) {
        if (error != nullptr) *error = name + ": no motion vectors in the file";
        return false;
    }
    return true;
}

bool ReadTrajectory(const std::string& path, Trajectory* out, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        if (error != nullptr) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return ParseTrajectory(file, path, out, error);
}

}  // namespace runpicture
