// EventWriter: streams the core's event log to a JSON-lines file while the host program runs.
//
// The core keeps only the latest calls, so a writer thread drains the log every few
// milliseconds and appends one JSON object per call: {"seq","t" (seconds since the core
// started),"thread","op","instance","args","result"}. If the writer ever falls behind the log,
// a {"dropped":N} line says how many calls were lost there, rather than leaving a silent gap.
// Every line carries the call's whole argument text. A script's "flush-events" drains at once
// (Flush), so a harness reading the file meanwhile sees every call made so far.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "tools/korvo-host/CoreBinding.h"

namespace korvohost {

class EventWriter {
public:
    explicit EventWriter(const CoreApi& api) : api(api) {}
    ~EventWriter() { Stop(); }

    bool Start(const std::string& path, std::string* error);
    // Drains what is left and closes the file.
    void Stop();
    // Writes every call recorded so far and flushes the file; nothing without a file.
    void Flush();

private:
    void Drain();  // mutex held
    void Run();

    const CoreApi& api;
    std::mutex mutex;  // the file and nextSeq: the writer thread and Flush
    FILE* file = nullptr;
    std::thread worker;
    std::atomic<bool> stopping{false};
    uint64_t nextSeq = 1;
};

}  // namespace korvohost
