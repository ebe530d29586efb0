// EventLog: the record of every host-core call a plug-in made.
//
// A plug-in at full rate calls the core some ten thousand times a second (every tick reads the
// axis, motor, I/O and register state), so the log is a ring of fixed-size entries that keeps
// the most recent calls, numbered by a sequence that never restarts until a reset. Readers
// (the host program's --events writer, a script waiting for an event) drain it by sequence
// number and can tell when they fell behind. Per-operation counts are kept apart from the
// ring, so counting calls never depends on the ring's size. Not locked: the core's mutex
// guards it.
//
// Argument texts are kept whole. One that fits the entry (KC_EVENT_ARGS) lives in it; a longer
// one goes to a byte ring allocated with the log, and its entry holds the members that fit
// with "cut":true (valid JSON, visibly incomplete) and the whole text's length; Text() gives
// the whole text. Appending never allocates. When the byte ring wraps over the text of a call
// still held, that call and every older one leave the log, exactly as when the entry ring
// wraps, so a reader sees the gap as dropped calls and never a record that lost arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/KorvoCoreControl.h"

namespace korvo {

class EventLog {
public:
    explicit EventLog(size_t capacity = KC_DEFAULT_EVENT_CAPACITY);

    // op must have static storage (the operation's name literal): the counts keep a view of it,
    // so counting a call never allocates.
    void Append(const char* op, int instance, int thread, int result, std::string_view args,
                int64_t timeNs);
    // Events with seq >= fromSeq still held, oldest first; returns the number copied.
    int Read(uint64_t fromSeq, KcEvent* out, int max) const;
    // The whole argument text of a held event: its length, with as much as fits copied into
    // out (NUL-terminated when size > 0); KO_ERR_NOT_FOUND when the event is not held.
    int Text(uint64_t seq, char* out, int size) const;
    uint64_t LastSeq() const { return lastSeq; }
    uint64_t OldestSeq() const;
    uint64_t Count(const char* op) const;  // null: all
    void SetCapacity(size_t capacity);     // drops the held events, keeps the counts
    void Clear();

    // Bytes of long argument text the log can hold for a capacity of `events` calls.
    static size_t SpillBytes(size_t events);

private:
    struct Spill {
        uint64_t seq;    // the call whose text it is
        uint64_t start;  // position in the byte stream (bytes written to the spill ring so far)
    };
    const KcEvent& At(uint64_t seq) const { return ring[(seq - 1) % ring.size()]; }
    // Room for n bytes of text in the byte ring; drops the calls whose texts it overwrites.
    uint64_t Reserve(size_t n);

    std::vector<KcEvent> ring;
    std::vector<uint64_t> spillAt;  // per entry: stream position of its long text
    std::vector<char> spill;        // byte ring of long texts
    std::vector<Spill> spills;      // ring of the long texts held, oldest first
    size_t spillFirst = 0, spillCount = 0;
    uint64_t spillHead = 0;
    uint64_t lastSeq = 0;
    size_t held = 0;
    std::unordered_map<std::string_view, uint64_t> counts;
};

}  // namespace korvo
