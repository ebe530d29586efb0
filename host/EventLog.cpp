// EventLog: a ring of the latest calls plus complete per-operation counts (see the header).
#include "host/EventLog.h"

#include <algorithm>
#include <cstring>

namespace korvo {

namespace {
void CopyText(char* dst, size_t size, const char* src) {
    if (src == nullptr) src = "";
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
}  // namespace

EventLog::EventLog(size_t capacity) : ring(std::max<size_t>(capacity, 16)) {}

void EventLog::Append(const char* op, int instance, int thread, int result, const char* args,
                      int64_t timeNs) {
    ++lastSeq;
    KcEvent& e = ring[(lastSeq - 1) % ring.size()];
    e.seq = lastSeq;
    e.timeNs = timeNs;
    e.thread = thread;
    e.instance = instance;
    e.result = result;
    CopyText(e.op, sizeof e.op, op);
    CopyText(e.args, sizeof e.args, args);
    if (held < ring.size()) ++held;
    ++counts[std::string_view(op)];
}

uint64_t EventLog::OldestSeq() const { return held == 0 ? 0 : lastSeq - held + 1; }

int EventLog::Read(uint64_t fromSeq, KcEvent* out, int max) const {
    if (out == nullptr || max <= 0 || held == 0) return 0;
    uint64_t seq = std::max(fromSeq, OldestSeq());
    int n = 0;
    for (; seq <= lastSeq && n < max; ++seq, ++n) out[n] = ring[(seq - 1) % ring.size()];
    return n;
}

uint64_t EventLog::Count(const char* op) const {
    if (op == nullptr) return lastSeq;
    auto it = counts.find(std::string_view(op));
    return it == counts.end() ? 0 : it->second;
}

void EventLog::SetCapacity(size_t capacity) {
    ring.assign(std::max<size_t>(capacity, 16), KcEvent{});
    held = 0;
}

void EventLog::Clear() {
    std::fill(ring.begin(), ring.end(), KcEvent{});
    held = 0;
    lastSeq = 0;
    counts.clear();
}

}  // namespace korvo
