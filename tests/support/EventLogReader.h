// EventLogReader: the host core's record of plug-in calls, read as JSON, for tests.
//
// Two sources give the same records: the core itself, in-process (kcEventRead, with every
// argument text read whole through kcEventText), and the host program's --events file of JSON
// lines. Each call comes back with its arguments parsed by a real JSON reader, so a test asks
// for an argument by name and gets it exactly, escaped quotes and all.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedCall {
    uint64_t seq = 0;
    double t = 0.0;  // seconds since the core started
    int thread = 0;
    int instance = -1;
    std::string op;
    nlohmann::json args = nlohmann::json::object();
    int result = 0;

    // One argument as text: a string as it stands, anything else as JSON writes it ("59",
    // "0.001", "null"); "<missing>" when the call has no such argument.
    std::string Arg(const std::string& key) const;
    // One numeric argument; NaN when the call has no such argument or it is not a number.
    double Number(const std::string& key) const;
};

// The calls the core still holds from seq `fromSeq` on, oldest first; only those of `op` when
// it is given. In-process: the test links the host core.
std::vector<RecordedCall> CoreCalls(const char* op = nullptr, uint64_t fromSeq = 1);

// Every line of an --events file, parsed (calls and {"dropped":N} lines alike). A line that is
// not JSON becomes a discarded value (is_discarded()), so a test can say which line was bad.
std::vector<nlohmann::json> ReadJsonLines(const std::string& path);

// The calls of an --events file, oldest first; *dropped (when given) adds up its
// {"dropped":N} lines.
std::vector<RecordedCall> ReadEventsFile(const std::string& path, uint64_t* dropped = nullptr);

}  // namespace testsupport
