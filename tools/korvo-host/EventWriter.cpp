// EventWriter: the --events file (see the header).
#include "tools/korvo-host/EventWriter.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

namespace korvohost {

bool EventWriter::Start(const std::string& path, std::string* error) {
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *error = "cannot write the events file " + path;
        return false;
    }
    nextSeq = api.kcEventLastSeq() + 1;
    worker = std::thread([this] { Run(); });
    return true;
}

void EventWriter::Stop() {
    if (worker.joinable()) {
        stopping = true;
        worker.join();
    }
    if (file != nullptr) {
        Drain();
        std::fclose(file);
        file = nullptr;
    }
}

void EventWriter::Run() {
    while (!stopping) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void EventWriter::Drain() {
    std::vector<KcEvent> chunk(1024);
    for (;;) {
        const uint64_t oldest = api.kcEventOldestSeq();
        if (oldest > nextSeq) {
            std::fprintf(file, "{\"dropped\":%llu}\n",
                         static_cast<unsigned long long>(oldest - nextSeq));
            nextSeq = oldest;
        }
        int n = api.kcEventRead(nextSeq, chunk.data(), static_cast<int>(chunk.size()));
        for (int k = 0; k < n; ++k) {
            const KcEvent& e = chunk[static_cast<size_t>(k)];
            nlohmann::ordered_json line;
            line["seq"] = e.seq;
            line["t"] = static_cast<double>(e.timeNs) / 1e9;
            line["thread"] = e.thread;
            line["op"] = e.op;
            line["instance"] = e.instance;
            nlohmann::json args = nlohmann::json::parse(e.args, nullptr, false);
            line["args"] = args.is_discarded() ? nlohmann::json(e.args) : args;
            line["result"] = e.result;
            std::fprintf(file, "%s\n", line.dump().c_str());
            nextSeq = e.seq + 1;
        }
        if (n < static_cast<int>(chunk.size())) break;
    }
    std::fflush(file);
}

}  // namespace korvohost
