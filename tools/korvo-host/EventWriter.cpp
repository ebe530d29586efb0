// EventWriter: the --events file (see the header).
#include "tools/korvo-host/EventWriter.h"

#include <chrono>
#include <vector>

namespace korvohost {

bool EventWriter::Start(const std::string& path, std::string* error) {
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *error = "cannot write the events file " + path;
        return false;
    }
    // The file begins with the calls made after Start; calls already in the log when it opens are
    // never written.
    nextSeq = api.kcEventLastSeq() + 1;
    worker = std::thread([this] { Run(); });
    return true;
}

void EventWriter::Stop() {
    if (worker.joinable()) {
        // Setting the flag before the join lets Run leave its loop after its current sleep; the
        // Drain below then writes whatever was recorded after the thread's last pass.
        stopping = true;
        worker.join();
    }
    std::lock_guard lock(mutex);
    if (file != nullptr) {
        Drain();
        std::fclose(file);
        file = nullptr;
    }
}

void EventWriter::Flush() {
    std::lock_guard lock(mutex);
    if (file != nullptr) Drain();
}

void EventWriter::Run() {
    while (!stopping) {
        {
            std::lock_guard lock(mutex);
            Drain();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void EventWriter::Drain() {
    std::vector<KcEvent> chunk(1024);
    for (;;) {
        const uint64_t oldest = api.kcEventOldestSeq();
        // When the log has already discarded calls the writer had not reached, for example oldest
        // 150 with nextSeq 120, one {"dropped":30} line stands for them and reading resumes at
        // 150.
        if (oldest > nextSeq) {
            std::fprintf(file, "{\"dropped\":%llu}\n",
                         static_cast<unsigned long long>(oldest - nextSeq));
            nextSeq = oldest;
        }
        int n = api.kcEventRead(nextSeq, chunk.data(), static_cast<int>(chunk.size()));
        for (int k = 0; k < n; ++k) {
            const KcEvent& e = chunk[static_cast<size_t>(k)];
            const std::string args = EventArgs(api, e);
            // The core writes the arguments as a JSON object already and operation names are
            // plain identifiers, so the line is assembled without parsing anything.
            std::fprintf(file,
                         "{\"seq\":%llu,\"t\":%.9f,\"thread\":%d,\"op\":\"%s\",\"instance\":%d,"
                         "\"args\":%s,\"result\":%d}\n",
                         static_cast<unsigned long long>(e.seq),
                         static_cast<double>(e.timeNs) / 1e9, e.thread, e.op, e.instance,
                         args[0] == '{' ? args.c_str() : "{}", e.result);
            // Following the event's own seq, not counting lines, keeps the next read right after
            // the last call written.
            nextSeq = e.seq + 1;
        }
        // A chunk shorter than 1024 means the log was read to its end; a full one may have more
        // behind it.
        if (n < static_cast<int>(chunk.size())) break;
    }
    std::fflush(file);
}

}  // namespace korvohost
