// EventLog: a ring of the latest calls plus complete per-operation counts (see the header).
#include "host/EventLog.h"

#include <algorithm>
#include <cstring>

namespace korvo {

namespace {

// Marks an entry whose text is kept in the entry itself.
constexpr uint64_t kNoSpill = UINT64_MAX;
constexpr char kCutMark[] = "\"cut\":true}";

// Copies at most size - 1 bytes and always terminates; a null source gives an empty string.
void CopyText(char* dst, size_t size, const char* src) {
    if (src == nullptr) src = "";
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The members of a flat JSON object text that fit an entry, closed with "cut":true.
void CutText(char* dst, std::string_view args) {
    // Scans at most room bytes for commas outside strings, skipping the character after a
    // backslash inside one, and keeps everything before the last such comma, so only whole members
    // stay. In {"a":1,"b":"x,y",...} the comma inside "x,y" is not a cut point.
    const size_t room = KC_EVENT_ARGS - sizeof kCutMark;  // for the text before ",\"cut\"..."
    size_t keep = 0;                                      // end of the last whole member
    bool inString = false;
    for (size_t i = 1; i < args.size() && i < room; ++i) {
        if (inString && args[i] == '\\') {
            ++i;
        } else if (args[i] == '"') {
            inString = !inString;
        } else if (!inString && args[i] == ',') {
            keep = i;
        }
    }
    // No member ended within room, so the entry becomes {"cut":true}.
    if (keep == 0) {
        std::memcpy(dst, "{", 1);
        keep = 1;
    } else {
        std::memcpy(dst, args.data(), keep);
        // keep < room, so keep bytes plus ',' plus the mark with its NUL fill at most
        // KC_EVENT_ARGS bytes.
        dst[keep++] = ',';
    }
    std::memcpy(dst + keep, kCutMark, sizeof kCutMark);  // with its NUL
}

}  // namespace

// At least 64 KiB, and 64 bytes per event once capacity reaches 1024 events.
size_t EventLog::SpillBytes(size_t events) { return std::max<size_t>(events * 64, 64 * 1024); }

EventLog::EventLog(size_t capacity) { SetCapacity(capacity); }

uint64_t EventLog::Reserve(size_t n) {
    const uint64_t size = spill.size();
    uint64_t start = spillHead;
    // With a 65536-byte ring, head 65000 and n 1000, the text would cross the end, so start moves
    // to 65536, offset 0 of the next lap.
    if (start % size + n > size) start += size - start % size;  // texts never wrap
    const uint64_t end = start + n;
    spillHead = end;
    // A held text starting before end - size has bytes under the new one: its call goes, and
    // with it every older call, so the log stays one unbroken run of calls.
    uint64_t lost = 0;
    // Texts of calls already gone from the entry ring are dropped; the loop stops at the first
    // held text that the new one does not overlap, since later texts start later.
    while (spillCount > 0) {
        const Spill& s = spills[spillFirst];
        if (s.seq >= OldestSeq() && s.start + size >= end) break;
        if (s.seq >= OldestSeq()) lost = s.seq;
        spillFirst = (spillFirst + 1) % spills.size();
        --spillCount;
    }
    // held becomes lastSeq - lost, so OldestSeq turns into lost + 1: the overwritten call and all
    // older ones drop out.
    if (lost != 0) held = static_cast<size_t>(std::min<uint64_t>(held, lastSeq - lost));
    return start;
}

void EventLog::Append(const char* op, int instance, int thread, int result, std::string_view args,
                      int64_t timeNs) {
    // Sequence numbers start at 1, so seq n lives in slot (n - 1) % capacity.
    ++lastSeq;
    const size_t slot = (lastSeq - 1) % ring.size();
    KcEvent& e = ring[slot];
    e.seq = lastSeq;
    e.timeNs = timeNs;
    e.thread = thread;
    e.instance = instance;
    e.result = result;
    e.argsLength = static_cast<uint32_t>(args.size());
    CopyText(e.op, sizeof e.op, op);
    if (held < ring.size()) ++held;
    // The slot may still carry an older call's spill position.
    spillAt[slot] = kNoSpill;
    if (args.size() < KC_EVENT_ARGS) {
        std::memcpy(e.args, args.data(), args.size());
        e.args[args.size()] = '\0';
    } else {
        CutText(e.args, args);
        // Texts over half the byte ring are not spilled; Text() then gives only the cut form.
        if (args.size() <= spill.size() / 2) {
            const uint64_t at = Reserve(args.size());
            // Reserve never lets a text wrap, so one memcpy suffices.
            std::memcpy(spill.data() + at % spill.size(), args.data(), args.size());
            spillAt[slot] = at;
            spills[(spillFirst + spillCount) % spills.size()] = Spill{lastSeq, at};
            ++spillCount;
        }
    }
    ++counts[std::string_view(op)];
}

// With lastSeq 100 and held 16, the oldest held call is 85.
uint64_t EventLog::OldestSeq() const { return held == 0 ? 0 : lastSeq - held + 1; }

int EventLog::Read(uint64_t fromSeq, KcEvent* out, int max) const {
    if (out == nullptr || max <= 0 || held == 0) return 0;
    // A fromSeq below the oldest held starts at the oldest; one above lastSeq copies nothing.
    uint64_t seq = std::max(fromSeq, OldestSeq());
    int n = 0;
    for (; seq <= lastSeq && n < max; ++seq, ++n) out[n] = At(seq);
    return n;
}

int EventLog::Text(uint64_t seq, char* out, int size) const {
    if (held == 0 || seq < OldestSeq() || seq > lastSeq) return KO_ERR_NOT_FOUND;
    const size_t slot = (seq - 1) % ring.size();
    const KcEvent& e = ring[slot];
    const char* text = e.args;
    size_t length = std::strlen(e.args);
    if (spillAt[slot] != kNoSpill) {
        text = spill.data() + spillAt[slot] % spill.size();
        length = e.argsLength;
    }
    if (out != nullptr && size > 0) {
        // The copy may be truncated, but the full length is returned so a caller can retry with a
        // big enough buffer.
        const size_t n = std::min(length, static_cast<size_t>(size) - 1);
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
    return static_cast<int>(length);
}

uint64_t EventLog::Count(const char* op) const {
    // lastSeq counts every call appended since the last Clear().
    if (op == nullptr) return lastSeq;
    auto it = counts.find(std::string_view(op));
    return it == counts.end() ? 0 : it->second;
}

void EventLog::SetCapacity(size_t capacity) {
    capacity = std::max<size_t>(capacity, 16);
    ring.assign(capacity, KcEvent{});
    spillAt.assign(capacity, kNoSpill);
    spill.assign(SpillBytes(capacity), '\0');
    // Reserve drops texts of calls no longer held before each push, so at most capacity texts are
    // listed at once.
    spills.assign(capacity, Spill{0, 0});
    spillFirst = spillCount = 0;
    spillHead = 0;
    held = 0;
}

void EventLog::Clear() {
    std::fill(ring.begin(), ring.end(), KcEvent{});
    std::fill(spillAt.begin(), spillAt.end(), kNoSpill);
    spillFirst = spillCount = 0;
    spillHead = 0;
    held = 0;
    // Unlike SetCapacity, Clear restarts the sequence and the per-operation counts.
    lastSeq = 0;
    counts.clear();
}

}  // namespace korvo
