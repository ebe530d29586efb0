// EventLogReader: the core's call record as JSON (see the header).
#include "tests/support/EventLogReader.h"

#include <limits>
#include <sstream>

#include "host/KorvoCoreControl.h"
#include "tests/support/FileText.h"

namespace testsupport {

// args comes from a parse that may have produced a discarded or non-object value, so is_object is
// checked before contains. Non-strings go through dump(), so the number 59 gives "59" and an
// object gives its compact JSON text.
std::string RecordedCall::Arg(const std::string& key) const {
    if (!args.is_object() || !args.contains(key)) return "<missing>";
    const nlohmann::json& v = args.at(key);
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// get<double> also converts integer arguments, so 59 gives 59.0. Any absent or non-number value
// gives NaN, which never compares equal.
double RecordedCall::Number(const std::string& key) const {
    if (!args.is_object() || !args.contains(key) || !args.at(key).is_number()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return args.at(key).get<double>();
}

std::vector<RecordedCall> CoreCalls(const char* op, uint64_t fromSeq) {
    std::vector<RecordedCall> out;
    // Events are read in chunks of up to 1024 into a reused buffer.
    std::vector<KcEvent> chunk(1024);
    uint64_t seq = fromSeq;
    for (;;) {
        const int n = kcEventRead(seq, chunk.data(), static_cast<int>(chunk.size()));
        for (int k = 0; k < n; ++k) {
            const KcEvent& e = chunk[static_cast<size_t>(k)];
            // seq advances past every event read, including those skipped by the op filter below,
            // so the next kcEventRead starts right after the last one and no event is read twice.
            seq = e.seq + 1;
            if (op != nullptr && std::string(e.op) != op) continue;
            RecordedCall call;
            call.seq = e.seq;
            call.t = static_cast<double>(e.timeNs) / 1e9;
            call.thread = e.thread;
            call.instance = e.instance;
            call.op = e.op;
            call.result = e.result;
            std::string text = e.args;
            // e.args holds only a fixed-size prefix. When argsLength reaches KC_EVENT_ARGS, the
            // whole text is fetched into a buffer one byte longer than the length and trimmed back
            // to argsLength. If kcEventText fails (negative), the prefix is used instead.
            if (e.argsLength >= KC_EVENT_ARGS) {
                text.assign(e.argsLength + 1, '\0');
                const int length = kcEventText(e.seq, text.data(), static_cast<int>(text.size()));
                text = length < 0 ? std::string(e.args) : text.substr(0, e.argsLength);
            }
            // With allow_exceptions false, malformed text yields a discarded value instead of
            // throwing, so Arg and Number report such arguments as missing.
            call.args = nlohmann::json::parse(text, nullptr, false);
            out.push_back(std::move(call));
        }
        // A chunk that is not full means the core has nothing more. A full chunk loops again, so
        // exactly 1024 remaining events cost one extra, empty read.
        if (n < static_cast<int>(chunk.size())) break;
    }
    return out;
}

std::vector<nlohmann::json> ReadJsonLines(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines are skipped, including the one a trailing newline would leave.
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return out;
}

std::vector<RecordedCall> ReadEventsFile(const std::string& path, uint64_t* dropped) {
    std::vector<RecordedCall> out;
    for (const nlohmann::json& line : ReadJsonLines(path)) {
        if (!line.is_object()) continue;
        // {"dropped":N} lines are added to *dropped, not assigned, so the caller starts the
        // counter at zero. They are not returned as calls.
        if (line.contains("dropped")) {
            if (dropped != nullptr) *dropped += line.value("dropped", uint64_t{0});
            continue;
        }
        RecordedCall call;
        // Missing keys take the same defaults that RecordedCall's own members have.
        call.seq = line.value("seq", uint64_t{0});
        call.t = line.value("t", 0.0);
        call.thread = line.value("thread", 0);
        call.instance = line.value("instance", -1);
        call.op = line.value("op", std::string());
        call.result = line.value("result", 0);
        if (line.contains("args")) call.args = line.at("args");
        out.push_back(std::move(call));
    }
    return out;
}

}  // namespace testsupport
