// ostrel-sim: simulated OSTREL boards on a loopback subnet, as a program of its own.
//
// Machine builders point the plug-in (or the host program) at it to try a profile before
// touching the machine; end-to-end tests run it as a separate process. Everything the library
// can inject is reachable from flags, with times relative to the start, so a whole fault
// scenario is one command line. The program prints one "ready" line when every board listens,
// logs faults and protocol violations to standard error, and prints a summary per board on
// exit (SIGINT, SIGTERM or --run-for).
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "link/Protocol.h"
#include "platform/Clock.h"
#include "sim/BoardActions.h"
#include "sim/Simulator.h"

namespace {

std::atomic<bool> stopSignal{false};

extern "C" void OnSignal(int) { stopSignal = true; }

// Splits "a:b:c" into its parts.
std::vector<std::string> Split(const std::string& text, size_t maxParts) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos) break;
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool Number(const std::string& text, long long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0') return false;
    *out = value;
    return true;
}

// A number word of the command line (decimal, 0x-hex or 0-octal) for the board actions' rows.
bool CliNumber(const std::string& text, double* out) {
    long long value = 0;
    if (!Number(text, &value)) return false;
    *out = static_cast<double>(value);
    return true;
}

// One fault scheduled at a time after the start.
struct Scheduled {
    int64_t atMs;
    std::function<void(sim::SimBoard&)> action;
    bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "ostrel-sim: simulated OSTREL motion boards on a loopback subnet.\n"
        "Board i answers at 127.X.Y.(first-host + i) on UDP 62083 (commands) and 62097 (macro);\n"
        "discovery is answered from the subnet's broadcast address 127.X.Y.255:62095.\n"
        "Times of scheduled faults are milliseconds after start. Flags that take M:... name a "
        "motor 0..7."};

    std::string subnetText;
    int boardCount = 1;
    int firstHost = 2;
    std::string serialText = "0x1000";
    std::string boardIdText = "0x7762";
    std::string firmwareText = "0x0800";
    std::string fpgaText = "0x4711";
    uint32_t bufferWords = 2048;
    std::string trajectoryPath;
    uint32_t timeoutMs = 0;
    int estopInput = -1;
    std::vector<std::string> limits, homes, indexes, homingFaults, refusals, silences, reboots,
        messages, forceSyncs, ignoreds, estops, motionFaults;
    std::string probeText;
    double dropIn = 0, dropOut = 0, delayIn = 0, delayOut = 0;
    double dropReports = 0;
    uint32_t delayMs = 20;
    std::string answerDelayText;
    int onlyBoard = -1;
    uint32_t seed = 1;
    double runFor = 0;
    double statsEvery = 0;
    bool quiet = false;
    bool strict = false;

    app.add_option("--subnet", subnetText, "loopback /24 to simulate on, e.g. 127.20.5.0")
        ->required();
    app.add_option("--boards", boardCount, "number of boards (1..32)")->capture_default_str();
    app.add_option("--first-host", firstHost, "last octet of board 0's address")
        ->capture_default_str();
    app.add_option("--serial", serialText, "serial of board 0; board i has serial + i")
        ->capture_default_str();
    app.add_option("--board-id", boardIdText, "board id in the discovery reply")
        ->capture_default_str();
    app.add_option("--firmware", firmwareText, "firmware version (0x0203 shows as 2.03)")
        ->capture_default_str();
    app.add_option("--fpga", fpgaText, "FPGA version")->capture_default_str();
    app.add_option("--buffer-words", bufferWords, "motion buffer capacity in words")
        ->capture_default_str();
    app.add_option("--trajectory", trajectoryPath,
                   "FILE: one line per executed vector (time, number, commanded and actual "
                   "positions); with several boards FILE.0, FILE.1, ...");
    app.add_option("--timeout-ms", timeoutMs,
                   "board's own connection time-out (0: max(1000, 10 periods))");
    app.add_option("--estop-input", estopInput, "input 0..63 that shows the emergency stop");
    app.add_option("--limit", limits, "M:LOW:HIGH limit switches of motor M (counts)");
    app.add_option("--home", homes, "M:POSITION[:INPUT] home switch of motor M, shown on INPUT");
    app.add_option("--index", indexes,
                   "M:SPACING[:PHASE] index pulses of motor M every SPACING counts, at PHASE + "
                   "k x SPACING (4000:0)");
    app.add_option("--homing-fault", homingFaults,
                   "M:hang|fail homing of motor M stops at home and never reports itself "
                   "finished (hang), or ends there without home found (fail)");
    app.add_option("--probe", probeText,
                   "INPUT:MOTOR:SURFACE[:low] probe input active at or below SURFACE (low: reads 0 "
                   "on contact)");
    app.add_option("--drop-in", dropIn, "share 0..1 of received datagrams lost");
    app.add_option("--drop-out", dropOut, "share 0..1 of sent datagrams lost");
    app.add_option("--drop-reports", dropReports, "share 0..1 of status reports lost");
    app.add_option("--delay-in", delayIn, "share 0..1 of received datagrams delayed");
    app.add_option("--delay-out", delayOut, "share 0..1 of sent datagrams delayed");
    app.add_option("--delay-ms", delayMs, "delay of delayed datagrams")->capture_default_str();
    app.add_option("--answer-delay", answerDelayText,
                   "CODE:MS answer every request with this code MS ms late, e.g. 0xD027:50");
    app.add_option("--refuse", refusals, "CODE:STATUS[:TIMES] refuse a command, e.g. 0xD014:504");
    app.add_option("--motion-fault", motionFaults,
                   "AT:KIND[:COUNT[:STATUS]] from AT ms the next COUNT (1) motion blocks with "
                   "vectors are lost (drop), refused with STATUS (refuse) or overflow the buffer "
                   "(overflow)");
    app.add_option("--silent", silences, "AT:FOR go silent at AT ms for FOR ms");
    app.add_option("--reboot", reboots,
                   "AT[:OFFLINE] reboot at AT ms, off the network OFFLINE ms (1000)");
    app.add_option("--message", messages, "AT:TEXT send BOARD_MESSAGE TEXT at AT ms");
    app.add_option("--force-sync", forceSyncs, "AT send FORCE_SYNC at AT ms");
    app.add_option("--ignored-code", ignoreds, "AT send the ignored code 0xD050 at AT ms");
    app.add_option("--estop", estops,
                   "AT[:RELEASE] press the emergency stop at AT ms, release at RELEASE ms");
    app.add_option("--only-board", onlyBoard, "apply faults and switches to this board only");
    app.add_option("--seed", seed, "seed of the fault draws")->capture_default_str();
    app.add_option("--run-for", runFor, "seconds to run (0: until SIGINT/SIGTERM)");
    app.add_option("--stats-every", statsEvery, "seconds between status lines (0: none)");
    app.add_flag("--quiet", quiet, "do not log faults and violations");
    app.add_flag("--strict", strict, "exit with status 3 when any violation was seen");
    CLI11_PARSE(app, argc, argv);

    auto usage = [](const std::string& text) {
        std::fprintf(stderr, "ostrel-sim: %s\n", text.c_str());
        return 2;
    };

    sim::SimulatorOptions options;
    if (!sim::Simulator::ParseSubnet(subnetText, &options.subnet)) {
        return usage("--subnet must be a /24 inside 127.0.0.0/8, e.g. 127.20.5.0");
    }
    long long value = 0;
    options.boardCount = boardCount;
    options.firstHost = firstHost;
    if (!Number(serialText, &value)) return usage("bad --serial");
    options.firstSerial = static_cast<uint32_t>(value);
    if (!Number(boardIdText, &value)) return usage("bad --board-id");
    options.identity.boardId = static_cast<uint16_t>(value);
    if (!Number(firmwareText, &value)) return usage("bad --firmware");
    options.identity.firmwareVersion = static_cast<uint16_t>(value);
    if (!Number(fpgaText, &value)) return usage("bad --fpga");
    options.identity.fpgaVersion = static_cast<uint16_t>(value);
    options.seed = seed;
    options.recordCapacity = 4096;
    options.vectorCapacity = 65536;

    sim::MachineSettings& machine = options.machine;
    machine.bufferCapacityWords = bufferWords;
    options.trajectoryPath = trajectoryPath;
    machine.connectionTimeoutMs = timeoutMs;
    machine.emergencyStopInput = estopInput;
    for (const auto& text : limits) {
        const auto p = Split(text, 3);
        long long m = 0, low = 0, high = 0;
        if (p.size() != 3 || !Number(p[0], &m) || m < 0 || m > 7 || !Number(p[1], &low) ||
            !Number(p[2], &high)) {
            return usage("bad --limit " + text);
        }
        auto& model = machine.motors[m];
        model.limitsEnabled = true;
        model.lowLimit = static_cast<int32_t>(low);
        model.highLimit = static_cast<int32_t>(high);
    }
    // The faults the host program's scripts can set as well are the rows of the simulator's
    // table of board actions; the command line joins their words with colons and gives the
    // words it may leave out.
    auto machineAction = [&](const char* name, const std::string& text, size_t parts,
                             const char* lastDefault) {
        std::vector<std::string> words = Split(text, parts);
        if (lastDefault != nullptr && words.size() + 1 == parts) words.push_back(lastDefault);
        sim::ActionArgs args;
        std::string bad, error;
        const sim::BoardAction& action = *sim::FindBoardAction(name);
        return sim::ReadActionWords(action, words, &CliNumber, &args, &bad) ==
                   sim::ActionWords::Fit &&
               sim::ApplyAction(action, machine, args, &error);
    };
    for (const auto& text : homes) {
        if (!machineAction("home", text, 3, "-1")) return usage("bad --home " + text);
    }
    for (const auto& text : indexes) {
        if (!machineAction("index", text, 3, "0")) return usage("bad --index " + text);
    }
    for (const auto& text : homingFaults) {
        if (!machineAction("homing-fault", text, 2, nullptr)) {
            return usage("bad --homing-fault " + text);
        }
    }
    if (!probeText.empty() && !machineAction("probe", probeText, 4, nullptr)) {
        return usage("bad --probe " + probeText);
    }
    if (!quiet) {
        options.log = [](const std::string& line) {
            std::fprintf(stderr, "ostrel-sim %s\n", line.c_str());
            std::fflush(stderr);
        };
    }

    std::vector<Scheduled> schedule;
    for (const auto& text : silences) {
        const auto p = Split(text, 2);
        long long at = 0, length = 0;
        if (p.size() != 2 || !Number(p[0], &at) || !Number(p[1], &length) || length < 0) {
            return usage("bad --silent " + text);
        }
        schedule.push_back(
            {at, [length](sim::SimBoard& b) { b.GoSilent(static_cast<uint32_t>(length)); }});
    }
    for (const auto& text : reboots) {
        const auto p = Split(text, 2);
        long long at = 0, offline = 1000;
        if (!Number(p[0], &at) || (p.size() == 2 && (!Number(p[1], &offline) || offline < 0))) {
            return usage("bad --reboot " + text);
        }
        schedule.push_back(
            {at, [offline](sim::SimBoard& b) { b.Reboot(static_cast<uint32_t>(offline)); }});
    }
    for (const auto& text : messages) {
        const auto p = Split(text, 2);
        long long at = 0;
        if (p.size() != 2 || !Number(p[0], &at)) return usage("bad --message " + text);
        const std::string message = p[1];
        schedule.push_back({at, [message](sim::SimBoard& b) { b.SendBoardMessage(message); }});
    }
    for (const auto& text : forceSyncs) {
        long long at = 0;
        if (!Number(text, &at)) return usage("bad --force-sync " + text);
        schedule.push_back({at, [](sim::SimBoard& b) { b.SendForceSync(); }});
    }
    for (const auto& text : ignoreds) {
        long long at = 0;
        if (!Number(text, &at)) return usage("bad --ignored-code " + text);
        schedule.push_back({at, [](sim::SimBoard& b) { b.SendIgnoredCode(); }});
    }
    for (const auto& text : estops) {
        const auto p = Split(text, 2);
        long long at = 0, release = -1;
        if (!Number(p[0], &at) || (p.size() == 2 && !Number(p[1], &release)))
            return usage("bad --estop " + text);
        schedule.push_back({at, [](sim::SimBoard& b) { b.SetEmergencyStop(true); }});
        if (release >= 0)
            schedule.push_back({release, [](sim::SimBoard& b) { b.SetEmergencyStop(false); }});
    }
    for (const auto& text : motionFaults) {
        const auto p = Split(text, 4);
        long long at = 0, count = 1, status = 0;
        sim::MotionFault kind = sim::MotionFault::Drop;
        const std::string name = p.size() >= 2 ? p[1] : "";
        if (name == "drop") {
            kind = sim::MotionFault::Drop;
        } else if (name == "refuse") {
            kind = sim::MotionFault::Refuse;
        } else if (name == "overflow") {
            kind = sim::MotionFault::Overflow;
        } else {
            return usage("bad --motion-fault " + text + " (KIND: drop, refuse or overflow)");
        }
        if (!Number(p[0], &at) || (p.size() >= 3 && (!Number(p[2], &count) || count < 1)) ||
            (p.size() == 4 && !Number(p[3], &status))) {
            return usage("bad --motion-fault " + text);
        }
        schedule.push_back({at, [kind, count, status](sim::SimBoard& b) {
                                b.InjectMotionFault(kind, static_cast<int>(count),
                                                    static_cast<uint32_t>(status));
                            }});
    }
    // Refusals act on the running boards: read and checked now, applied after the start.
    const sim::BoardAction& refuse = *sim::FindBoardAction("refuse");
    std::vector<sim::ActionArgs> refusalRules;
    for (const auto& text : refusals) {
        std::vector<std::string> words = Split(text, 3);
        if (words.size() == 2) words.push_back("-1");  // every time
        sim::ActionArgs args;
        std::string bad, error;
        if (sim::ReadActionWords(refuse, words, &CliNumber, &args, &bad) != sim::ActionWords::Fit ||
            !refuse.check(args, &error)) {
            return usage("bad --refuse " + text);
        }
        refusalRules.push_back(args);
    }

    sim::Simulator simulator;
    std::string error;
    if (!simulator.Start(options, &error)) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.c_str());
        return 1;
    }
    auto selected = [&](int i) { return onlyBoard < 0 || onlyBoard == i; };
    sim::FaultSettings faults;
    faults.dropIncoming = dropIn;
    faults.dropOutgoing = dropOut;
    faults.dropReports = dropReports;
    faults.delayIncoming = delayIn;
    faults.delayOutgoing = delayOut;
    faults.delayMs = delayMs;
    if (!answerDelayText.empty()) {
        unsigned long code = 0;
        unsigned long ms = 0;
        char* end = nullptr;
        code = std::strtoul(answerDelayText.c_str(), &end, 0);
        if (end == nullptr || *end != ':') return usage("--answer-delay wants CODE:MS");
        const char* msText = end + 1;
        ms = std::strtoul(msText, &end, 0);
        if (end == msText || *end != '\0' || code == 0 || ms > 60000) {
            return usage("--answer-delay wants CODE:MS (MS at most 60000)");
        }
        faults.answerDelayCode = static_cast<uint32_t>(code);
        faults.answerDelayMs = static_cast<uint32_t>(ms);
    }
    for (int i = 0; i < simulator.BoardCount(); ++i) {
        if (!selected(i)) continue;
        simulator.Board(i).SetFaults(faults);
        for (const auto& args : refusalRules) {
            std::string error;
            sim::ApplyAction(refuse, simulator.Board(i), args, &error);
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    std::printf("ostrel-sim ready: %d board(s) on %s/24\n", simulator.BoardCount(),
                subnetText.c_str());
    for (int i = 0; i < simulator.BoardCount(); ++i) {
        const sim::BoardIdentity id = simulator.Board(i).Identity();
        std::printf("board %d: %s serial %X id %04X firmware %04X fpga %04X\n", i,
                    simulator.Board(i).AddressText().c_str(), id.serial, id.boardId,
                    id.firmwareVersion, id.fpgaVersion);
    }
    std::fflush(stdout);

    const int64_t start = platform::MonotonicNanoseconds();
    int64_t nextStats = statsEvery > 0 ? static_cast<int64_t>(statsEvery * 1e9) : -1;
    while (!stopSignal.load()) {
        platform::SleepMs(10);
        const int64_t elapsedNs = platform::MonotonicNanoseconds() - start;
        const int64_t elapsedMs = elapsedNs / 1000000;
        for (auto& s : schedule) {
            if (s.done || elapsedMs < s.atMs) continue;
            s.done = true;
            for (int i = 0; i < simulator.BoardCount(); ++i) {
                if (selected(i)) s.action(simulator.Board(i));
            }
        }
        if (nextStats >= 0 && elapsedNs >= nextStats) {
            nextStats += static_cast<int64_t>(statsEvery * 1e9);
            for (int i = 0; i < simulator.BoardCount(); ++i) {
                const sim::BoardSnapshot s = simulator.Board(i).Snapshot();
                std::printf(
                    "board %d: session %u %s, level %u, rx %llu, reports %llu, violations %llu\n",
                    i, s.sessionId, s.armed ? "armed" : "disarmed", s.report.vectorLevel,
                    static_cast<unsigned long long>(s.datagramsReceived),
                    static_cast<unsigned long long>(s.reportsSent),
                    static_cast<unsigned long long>(s.violations));
            }
            std::fflush(stdout);
        }
        if (runFor > 0 && static_cast<double>(elapsedNs) >= runFor * 1e9) break;
    }

    uint64_t violations = 0;
    for (int i = 0; i < simulator.BoardCount(); ++i) {
        const sim::BoardSnapshot s = simulator.Board(i).Snapshot();
        violations += s.violations;
        std::printf(
            "board %d summary: received %llu, dropped %llu, sent %llu, reports %llu, vectors %llu, "
            "faults %llu, violations %llu, underruns %llu\n",
            i, static_cast<unsigned long long>(s.datagramsReceived),
            static_cast<unsigned long long>(s.datagramsDropped),
            static_cast<unsigned long long>(s.datagramsSent),
            static_cast<unsigned long long>(s.reportsSent),
            static_cast<unsigned long long>(s.vectorsExecuted),
            static_cast<unsigned long long>(s.faults),
            static_cast<unsigned long long>(s.violations),
            static_cast<unsigned long long>(s.underruns));
    }
    std::fflush(stdout);
    simulator.Stop();
    return strict && violations > 0 ? 3 : 0;
}
