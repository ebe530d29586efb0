// The run-independent part of a wire record; see WireStableText.h.
#include "sim/WireStableText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace sim {

namespace {

// Vectors #1..#50 of one board make one summary line, and #51 starts the next.
constexpr int VectorsPerChunk = 50;

// Removes " key=[...]" or " key=VALUE" from text.
void Drop(std::string& text, const std::string& key) {
    // The key is matched with its leading space and trailing '=', so only a whole field name
    // matches; only the first occurrence is removed.
    const size_t at = text.find(" " + key + "=");
    if (at == std::string::npos) return;
    // at points at the space before the key, so at + key.size() + 2 is the first character of the
    // value: for " a=1 b=2" and key "a", at is 0 and end is 3.
    size_t end = at + key.size() + 2;
    // A bracketed value runs through its ']' (to the end of the text if unclosed); a plain value
    // stops before the next space, which stays so the remaining fields keep their single
    // separator.
    if (end < text.size() && text[end] == '[') {
        end = text.find(']', end);
        end = end == std::string::npos ? text.size() : end + 1;
    } else {
        end = text.find(' ', end);
        if (end == std::string::npos) end = text.size();
    }
    text.erase(at, end - at);
}

class Chunks {
public:
    void Add(const std::string& board, uint32_t number, const int64_t (&position)[8]) {
        // A vector from another board closes the current chunk early, so a chunk never mixes
        // boards and its line then shows fewer than 50 vectors.
        if (count > 0 && board != chunkBoard) Close();
        // A new chunk records its board and first number and clears the sums; lastPosition needs
        // no reset because every Add overwrites it.
        if (count == 0) {
            chunkBoard = board;
            first = number;
            for (int64_t& s : sum) s = 0;
        }
        last = number;
        for (int i = 0; i < 8; ++i) {
            sum[i] += position[i];
            lastPosition[i] = position[i];
        }
        // The 50th vector closes the chunk at once, leaving count at 0 for the next Add.
        if (++count == VectorsPerChunk) Close();
    }
    void Close() {
        // With nothing pending Close writes nothing, so the final Close after a chunk that just
        // filled adds no empty line.
        if (count == 0) return;
        char text[512];
        // The line reads "BOARD:PORT vectors 50 #1..#50 last=[p0 .. p7] sum=[s0 .. s7]", the board
        // being the record's third column as given.
        int n = std::snprintf(text, sizeof text, "%s vectors %d #%u..#%u last=[",
                              chunkBoard.c_str(), count, first, last);
        for (int i = 0; i < 8 && n < static_cast<int>(sizeof text); ++i) {
            n += std::snprintf(text + n, sizeof text - n, "%s%" PRId64, i ? " " : "",
                               lastPosition[i]);
        }
        n += std::snprintf(text + n, sizeof text - n, "] sum=[");
        for (int i = 0; i < 8 && n < static_cast<int>(sizeof text); ++i)
            n += std::snprintf(text + n, sizeof text - n, "%s%" PRId64, i ? " " : "", sum[i]);
        std::snprintf(text + n, sizeof text - n, "]");
        lines.push_back(text);
        count = 0;
    }
    std::vector<std::string> lines;

private:
    std::string chunkBoard;
    int count = 0;
    uint32_t first = 0, last = 0;
    int64_t sum[8] = {};
    int64_t lastPosition[8] = {};
};

// The "name=value" fields of a line after its command name (a value may be a [list]).
std::vector<std::pair<std::string, std::string>> Fields(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    // Scanning starts at the first space, so the command name is skipped; each field name runs
    // from after a space to the next '='.
    size_t at = text.find(' ');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t equals = text.find('=', at + 1);
        if (equals == std::string::npos) break;
        size_t end = equals + 1;
        if (end < text.size() && text[end] == '[') {
            end = text.find(']', end);
            end = end == std::string::npos ? text.size() : end + 1;
        } else {
            end = text.find(' ', end);
            if (end == std::string::npos) end = text.size();
        }
        out.emplace_back(text.substr(at + 1, equals - at - 1),
                         text.substr(equals + 1, end - equals - 1));
        // at moves to the space that ends the value, and the next name starts after it: "CMD a=1
        // b=[2 3]" yields (a, 1) and (b, [2 3]).
        at = end < text.size() ? end : std::string::npos;
    }
    return out;
}

// A run of up to eight lines that comes twice in a row is kept once (repeated single lines are
// already gone): an exchange sent again with nothing in between, such as the disarm and its
// clean-up that a stop repeats after a disable has already disarmed the board.
void CollapseRepeats(std::vector<std::string>& lines) {
    // Each run length is applied across the whole list before the next longer one; after an erase
    // i stays put, so a third copy is removed too: A B A B A B with length 2 becomes A B.
    for (size_t length = 1; length <= 8; ++length) {
        for (size_t i = 0; i + 2 * length <= lines.size();) {
            if (std::equal(lines.begin() + i, lines.begin() + i + length,
                           lines.begin() + i + length)) {
                lines.erase(lines.begin() + i + length, lines.begin() + i + 2 * length);
            } else {
                ++i;
            }
        }
    }
}

}  // namespace

std::string StableWireText(const std::string& record) {
    std::istringstream in(record);
    std::string line;
    std::vector<std::string> commands;
    // Per board and field of the output packet, the values it took in turn.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> outputs;
    // Each distinct session id maps to its order of first appearance, counting from 1.
    std::map<std::string, int> sessions;
    Chunks chunks;
    std::map<std::string, std::vector<std::string>> cleanUps;  // per board and command
    // Whether the latest request to each board was a disarm, so that board's next answer to
    // ARM_DRIVES is sorted into the clean-up section.
    std::map<std::string, bool> lastWasDisarm;                 // per board
    // Only a line equal to the last one in the same list is dropped; equal lines further apart
    // both stay.
    auto keepIn = [](std::vector<std::string>& lines, const std::string& text) {
        if (lines.empty() || lines.back() != text) lines.push_back(text);
    };
    auto keep = [&](const std::string& text) { keepIn(commands, text); };
    // Each distinct value is kept once, in first-seen order: 1, 2, 1, 3 gives 1, 2, 3.
    auto keepNew = [](std::vector<std::string>& values, const std::string& value) {
        if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    };

    while (std::getline(in, line)) {
        // "TIME DIR BOARD:PORT TEXT"
        std::istringstream fields(line);
        std::string time, direction, board;
        // A line without three leading words or whose second word is not an arrow is kept whole,
        // time column included.
        if (!(fields >> time >> direction >> board) || (direction != "->" && direction != "<-")) {
            keep(line);
            continue;
        }
        std::string text;
        std::getline(fields, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        const std::string name = text.substr(0, text.find(' '));
        // Status reports are dropped in both directions.
        if (name == "STATUS_REPORT") continue;

        // Session ids in order of appearance.
        for (size_t at = text.find("sessionId=0x"); at != std::string::npos;
             at = text.find("sessionId=0x", at + 1)) {
            // start = at + 10 skips "sessionId=", so the id keeps its "0x": the first
            // "sessionId=0x1A2B" seen becomes "sessionId=S1".
            const size_t start = at + 10;
            size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            const std::string id = text.substr(start, end - start);
            if (id == "0x0") continue;  // no session (a disarm)
            // emplace keeps the number of an id already seen; the size is read before the insert,
            // so the first id gets 1.
            const auto found = sessions.emplace(id, static_cast<int>(sessions.size()) + 1).first;
            // Built in place: GCC 12 warns (-Werror=restrict) on "S" + std::to_string(...) at -O2.
            std::string label = std::to_string(found->second);
            label.insert(label.begin(), 'S');
            text.replace(start, end - start, label);
        }

        if (name == "OUTPUT_UPDATE" || name == "MOTION_DATA") {
            // The motion part begins at " sequence=" when its header was printed or " motion="
            // when it was too short; head is what precedes it, just the name for MOTION_DATA.
            size_t motion = text.find(" sequence=");
            if (motion == std::string::npos) motion = text.find(" motion=");
            std::string head = text.substr(0, motion);
            const std::string block = motion == std::string::npos ? "" : text.substr(motion);
            if (name == "OUTPUT_UPDATE") {
                Drop(head, "floatValues");
                auto& fields = outputs[direction + " " + board];
                for (const auto& [field, value] : Fields(head)) {
                    // Fields other than the control word keep their distinct values per field of
                    // this direction and board.
                    if (field != "controlWord") {
                        keepNew(fields[field], value);
                        continue;
                    }
                    // One sequence per bit: two flags raised for one tick each may share a
                    // tick or not.
                    const unsigned long word = std::strtoul(value.c_str(), nullptr, 16);
                    for (int bit = 0; bit < 32; ++bit) {
                        char name[32];
                        std::snprintf(name, sizeof name, "controlWord.0x%lX", 1ul << bit);
                        const bool set = (word >> bit) & 1ul;
                        // A bit gets a line only once it has been seen set: words 0x5 then 0x1
                        // give controlWord.0x1: 1 and controlWord.0x4: 1 0, and a bit that never
                        // rises gives no line.
                        if (!set && fields.find(name) == fields.end()) continue;  // not yet risen
                        keepNew(fields[name], set ? "1" : "0");
                    }
                }
            }
            // Vectors: " v#N move=M [p0 .. p7] sent=0x..."
            for (size_t at = block.find(" v#"); at != std::string::npos;
                 at = block.find(" v#", at + 1)) {
                const uint32_t number =
                    static_cast<uint32_t>(std::strtoul(block.c_str() + at + 3, nullptr, 10));
                const size_t open = block.find('[', at);
                // A vector with no bracket after it ends the scan of this block.
                if (open == std::string::npos) break;
                int64_t position[8] = {};
                const char* p = block.c_str() + open + 1;
                // Eight space-separated positions are read in turn; a missing one leaves the
                // pointer in place and reads 0.
                for (int i = 0; i < 8; ++i) {
                    char* end = nullptr;
                    position[i] = std::strtoll(p, &end, 10);
                    p = end;
                }
                chunks.Add(board, number, position);
            }
            // The board's findings stay.
            for (size_t at = block.find(" !"); at != std::string::npos;
                 at = block.find(" !", at + 2)) {
                // Everything from the first " !" to the end of the block is kept as one line under
                // direction, board and name, so all findings of a packet stay together.
                keep(direction + " " + board + " " + name + block.substr(at));
                break;
            }
            continue;
        }
        // The clean-up around a disarm, in a section of its own (see the header).
        const bool disarm = name == "ARM_DRIVES" && text.find(" armFlag=0") != std::string::npos;
        const bool answer = text.find(" accepted ") != std::string::npos ||
                            text.find(" refused ") != std::string::npos;
        // An answer to ARM_DRIVES counts as clean-up only while the latest request to that board
        // was a disarm.
        const bool cleanUp =
            disarm || name == "ABORT_SEQUENCES" || name == "SYNC_SLAVE_POSITION" ||
            (name == "THREADING_SYNC" && text.find(" enable=0") != std::string::npos) ||
            (answer && name == "ARM_DRIVES" && lastWasDisarm[board]);
        // Only requests update the flag, so the answer right after a disarm still sees it set and
        // the next request clears it unless it is another disarm.
        if (direction == "->") lastWasDisarm[board] = disarm;
        if (cleanUp) {
            // The text is filed under direction, board and command with the name cut off; keepIn
            // drops an immediate repeat within that list.
            keepIn(cleanUps[direction + " " + board + " " + name], text.substr(name.size() + 1));
            continue;
        }
        keep(direction + " " + board + " " + text);
    }
    // The last, partly filled chunk is written too.
    chunks.Close();
    // Runs are collapsed after keep has already dropped single repeated lines.
    CollapseRepeats(commands);

    std::string out;
    for (const std::string& c : commands) out += c + "\n";
    out += "-- disarms, aborts and slave synchronisation\n";
    // Both later sections come out in map key order, not in time order, so how the threads
    // interleaved cannot change them.
    for (auto& [command, texts] : cleanUps) {
        CollapseRepeats(texts);
        for (const std::string& t : texts) out += command + " " + t + "\n";
    }
    out += "-- output packet\n";
    for (auto& [board, fields] : outputs) {
        for (auto& [field, values] : fields) {
            out += board + " OUTPUT_UPDATE " + field + ":";
            for (const std::string& v : values) out += " " + v;
            out += "\n";
        }
    }
    out += "-- motion vectors\n";
    for (const std::string& c : chunks.lines) out += c + "\n";
    return out;
}

}  // namespace sim
