// EventLog: the record of every host-core call a plug-in made.
//
// A plug-in at full rate calls the core some ten thousand times a second (every tick reads the
// axis, motor, I/O and register state), so the log is a ring of fixed-size entries that keeps
// the most recent calls, numbered by a sequence that never restarts until a reset. Readers
// (the host program's --events writer, a script waiting for an event) drain it by sequence
// number and can tell when they fell behind. Per-operation counts are kept apart from the
// ring, so counting calls never depends on the ring's size. Not locked: the core's mutex
// guards it.
#pragma once

#include <cstdint>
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
    void Append(const char* op, int instance, int thread, int result, const char* args,
                int64_t timeNs);
    // Events with seq >= fromSeq still held, oldest first; returns the number copied.
    int Read(uint64_t fromSeq, KcEvent* out, int max) const;
    uint64_t LastSeq() const { return lastSeq; }
    uint64_t OldestSeq() const;
    uint64_t Count(const char* op) const;  // null: all
    void SetCapacity(size_t capacity);     // drops the held events, keeps the counts
    void Clear();

private:
    std::vector<KcEvent> ring;
    uint64_t lastSeq = 0;
    size_t held = 0;
    std::unordered_map<std::string_view, uint64_t> counts;
};

}  // namespace korvo
