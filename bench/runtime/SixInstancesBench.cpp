// Six instances driving six simulated boards at 250 Hz for a minute: the most the plug-in is
// built for (six host instances, the fastest poll rate). Each board sits on a loopback network
// of its own (127.50.211.0/24 to 127.50.216.0/24, board at .2, adapter at .1); every instance
// sees all six adapters and looks for its own board by serial number, connects, and then runs
// its update cycle on its own timer thread while the boards report every 4 ms. (On one shared
// network the six boards would answer each discovery broadcast twice: twelve replies, of which
// a connection attempt examines at most ten.)
//
// Once all six sessions run, the measurement starts: for OSTREL_BENCH_SECONDS (default 60)
// seconds the traces are watched for rate warnings, time-outs and disconnects, and every second
// each instance's received packets per second is sampled. The program prints the figures and
// exits 1 if any warning, time-out or disconnect happened. It runs against the substitute host
// core from the bin folder, as the plug-in would run in the host program.
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "host/KorvoCoreControl.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/UpdateCycle.h"
#include "sim/Simulator.h"

namespace {

constexpr int kInstances = 6;
constexpr uint32_t kFirstSerial = 0x2000;

// The process's threads (kernel thread ids) at this moment.
std::vector<int> Threads() {
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ids.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    return ids;
}

// Real-time priority for the simulated boards' threads (0: leave them ordinary).
int BoardPriority() {
    const char* text = std::getenv("OSTREL_BENCH_BOARD_PRIORITY");
    return text != nullptr ? std::atoi(text) : 70;
}

int Seconds() {
    const char* text = std::getenv("OSTREL_BENCH_SECONDS");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 60;
}

std::string ReadFrom(const std::string& path, size_t offset) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    return offset < all.size() ? all.substr(offset) : std::string();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool SessionRuns(const ControllerInstance& instance) {
    const uint32_t id = instance.sessionId.load();
    return instance.connected.load() && id != 0 && instance.lastReport.Load().sessionId == id;
}

}  // namespace

int main() {
    const int seconds = Seconds();
    if (!platform::SetWorkingDirectory(OSTREL_BENCH_BIN_DIR)) {
        std::fprintf(stderr, "cannot enter %s\n", OSTREL_BENCH_BIN_DIR);
        return 2;
    }
    const std::string traces = "/tmp/ostrel-six-instances-" + std::to_string(getpid()) + ".txt";
    std::remove(traces.c_str());
    setenv("OSTREL_CONSOLE_FILE", traces.c_str(), 1);
    setenv("OSTREL_ADAPTERS",
           "127.50.211.1/24,127.50.212.1/24,127.50.213.1/24,127.50.214.1/24,127.50.215.1/24,"
           "127.50.216.1/24",
           1);
    DebugConsole::SetEnabled(true);
    DebugConsole::Create();

    kcReset();
    kcSetEnableEcho(0);
    kcEventSetCapacity(1024);  // the host's call record is not what is measured here
    if (core_start() != KO_OK) return 2;

    const std::vector<int> before = Threads();
    std::vector<std::unique_ptr<sim::Simulator>> simulators;
    for (int i = 0; i < kInstances; ++i) {
        sim::SimulatorOptions options;
        const std::string subnet = "127.50." + std::to_string(211 + i) + ".0";
        platform::ParseIPv4(subnet.c_str(), &options.subnet);
        options.boardCount = 1;
        options.firstSerial = kFirstSerial + static_cast<uint32_t>(i);
        simulators.push_back(std::make_unique<sim::Simulator>());
        std::string error;
        if (!simulators.back()->Start(options, &error)) {
            std::fprintf(stderr, "simulator %d: %s\n", i, error.c_str());
            return 2;
        }
    }

    // A real board reports on its own hardware clock. The simulated ones share two processors
    // with everything else, so their threads run at a real-time priority below the update
    // timers' (80); without it the measured jitter is the simulator's, not the plug-in's.
    const int boardPriority = BoardPriority();
    int raised = 0;
    if (boardPriority > 0) {
        for (int id : Threads()) {
            if (std::find(before.begin(), before.end(), id) != before.end()) continue;
            sched_param param{};
            param.sched_priority = boardPriority;
            if (sched_setscheduler(id, SCHED_FIFO, &param) == 0) ++raised;
        }
    }
    std::printf("simulated board threads at SCHED_FIFO %d: %d\n", boardPriority, raised);

    std::vector<std::unique_ptr<ControllerInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<ControllerInstance>(i, 0));
        instances.back()->config->serialNumber = kFirstSerial + static_cast<uint32_t>(i);
        instances.back()->config->pollFrequency = 250;
    }
    DebugConsole::SetEnabled(true);  // loading the profiles set the switch from them
    {
        // Start sleeps a second before its timer runs: start all six together.
        std::vector<std::thread> starters;
        for (auto& instance : instances) starters.emplace_back([&instance] { instance->Start(); });
        for (auto& t : starters) t.join();
    }
    const auto connectDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::all_of(instances.begin(), instances.end(),
                        [](const auto& i) { return SessionRuns(*i); })) {
        if (std::chrono::steady_clock::now() > connectDeadline) {
            std::fprintf(stderr, "not every instance connected within 60 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The first measured second of each instance starts at its first connected tick; let each
    // close one second before watching.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t mark = ReadFrom(traces, 0).size();
    // What each board receives from its instance (nothing but output packets while connected
    // and idle) gives the instances' transmit rates.
    std::vector<uint64_t> receivedBefore;
    for (auto& simulator : simulators) {
        simulator->Board(0).ResetTiming();
        receivedBefore.push_back(simulator->Board(0).Snapshot().datagramsReceived);
    }
    std::printf("six instances connected at 250 Hz; measuring %d s\n", seconds);
    std::fflush(stdout);

    std::vector<double> lowest(kInstances, 1e9);
    std::vector<double> sum(kInstances, 0.0);
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int i = 0; i < kInstances; ++i) {
            const double rx = instances[static_cast<size_t>(i)]->receivedPacketsPerSecond.load();
            lowest[static_cast<size_t>(i)] = std::min(lowest[static_cast<size_t>(i)], rx);
            sum[static_cast<size_t>(i)] += rx;
        }
    }
    const std::string watched = ReadFrom(traces, mark);
    const size_t warnings = Count(watched, "###WARNING");
    const size_t timeouts = Count(watched, "has timed out");
    const size_t disconnects = Count(watched, "ERROR: OSTREL disconnected");
    int stillConnected = 0;
    for (auto& instance : instances) stillConnected += SessionRuns(*instance) ? 1 : 0;

    for (int i = 0; i < kInstances; ++i) {
        const auto& instance = *instances[static_cast<size_t>(i)];
        sim::SimBoard& board = simulators[static_cast<size_t>(i)]->Board(0);
        const sim::ReportTiming timing = board.Timing();
        const double sent = static_cast<double>(board.Snapshot().datagramsReceived -
                                                receivedBefore[static_cast<size_t>(i)]) /
                            seconds;
        std::printf(
            "instance %d: received packets/s mean %.1f, lowest %.0f; sent packets/s mean %.1f; "
            "reports/s %.1f; board report spacing p99 %.0f us, max %.0f us\n",
            i, sum[static_cast<size_t>(i)] / seconds, lowest[static_cast<size_t>(i)], sent,
            instance.statusProcessor.ReportsPerSecond(), timing.p99Micros, timing.maxMicros);
    }
    std::printf(
        "over %d s: rate warnings %zu, time-outs %zu, disconnects %zu, connected at the end %d/6\n",
        seconds, warnings, timeouts, disconnects, stillConnected);
    if (warnings > 0) {
        std::istringstream lines(watched);
        std::string line;
        int shown = 0;
        while (std::getline(lines, line) && shown < 10) {
            if (line.find("###WARNING") != std::string::npos) {
                std::printf("  %s\n", line.c_str());
                ++shown;
            }
        }
    }
    std::fflush(stdout);

    for (auto& instance : instances) instance->Stop();
    instances.clear();
    simulators.clear();
    kcReset();
    std::remove(traces.c_str());
    return (warnings == 0 && timeouts == 0 && disconnects == 0 && stillConnected == kInstances) ? 0
                                                                                                : 1;
}
