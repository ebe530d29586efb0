// ostrel-sim: simulated OSTREL boards on a loopback subnet, as a program of its own.
//
// Machine builders point the plug-in (or the host program) at it to try a profile before
// touching the machine; end-to-end tests run it as a separate process. Everything the library
// can inject is reachable from flags, with times relative to the start, so a whole fault
// scenario is one command line. The program prints one "ready" line when every board listens,
// logs faults and protocol violations to standard error, and prints a summary per board on
// exit (SIGINT, SIGTERM or --run-for).
//
// The flags are one table (Flags below): each row names a flag, its help, and either the
// setting its value goes to or the reader that turns each of its texts into the run's plan.
// The faults a host program's script can set as well (--home, --index, --homing-fault, --probe,
// --refuse) are read and applied by the rows of the simulator's table of board actions
// (sim/BoardActions.h).
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "link/Protocol.h"
#include "platform/Clock.h"
#include "sim/BoardActions.h"
#include "sim/Simulator.h"

namespace {

// Set from the signal handler and polled by Run's loop about every 10 ms; it is atomic so the
// handler's store is seen by the loop.
std::atomic<bool> stopSignal{false};

// It has C linkage and only stores the flag, so it can be handed to std::signal and does nothing
// more inside a handler.
extern "C" void OnSignal(int) { stopSignal = true; }

// Splits "a:b:c" into its parts.
std::vector<std::string> Split(const std::string& text, size_t maxParts) {
    // The loop keeps one slot free for the remainder, so the last part keeps its colons: "5:a:b:c"
    // with maxParts 2 gives "5" and "a:b:c". With maxParts 4, "100:drop:3" gives "100", "drop",
    // "3". Text without a colon, including empty text, gives one part, so parts[0] always exists.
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
    // strtoll consumes nothing on an empty text and leaves end at its terminator, so without this
    // check "" would read as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and a leading 0 as octal: "0x10" is 16, "010" is 8, and "08"
    // fails because it stops at the 8.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // The whole text must be consumed, so "12ms" or "1.5" is refused rather than read as 12 or 1.
    if (end == nullptr || *end != '\0') return false;
    *out = value;
    return true;
}

// A number word of the command line (decimal, 0x-hex or 0-octal) for the board actions' rows.
bool CliNumber(const std::string& text, double* out) {
    // Only whole numbers get through, converted to double for the action rows; "2.5" fails in
    // Number.
    long long value = 0;
    if (!Number(text, &value)) return false;
    *out = static_cast<double>(value);
    return true;
}

// One fault scheduled at a time after the start.
struct Scheduled {
    // Milliseconds after the run's start, compared with whole elapsed milliseconds in Run's loop.
    int64_t atMs;
    // Called once for each selected board when the entry fires.
    std::function<void(sim::SimBoard&)> action;
    // Set when the entry fires, so each entry runs once even though the loop scans the whole
    // schedule on every wake.
    bool done = false;
};

// What the command line asks for: the boards to start, the faults they get once started, what
// happens when, and how the run reports.
struct Plan {
    // The --subnet text; main parses it into options.subnet after the command line is read.
    std::string subnet;
    sim::SimulatorOptions options;
    sim::FaultSettings faults;
    std::vector<sim::ActionArgs> refusals;  // the board action "refuse", after the start
    std::vector<Scheduled> schedule;
    // -1 applies faults and scheduled actions to every board, otherwise only the board with this
    // index.
    int onlyBoard = -1;
    // Seconds; 0 runs until SIGINT or SIGTERM.
    double runFor = 0;
    // Seconds between status lines; 0 prints none.
    double statsEvery = 0;
    bool quiet = false;
    // Makes Run return 3 when the boards saw any violation.
    bool strict = false;
};

// Reads one text of a flag into the plan; false with the reason (empty: "bad FLAG TEXT").
using Reader = bool (*)(const std::string& text, Plan& plan, std::string* why);

// A flag's words joined with colons, read and applied by the row of the board action `name`
// (a machine action: to the settings every board starts with). `lastDefault`: the last word
// when the flag leaves it out.
bool MachineAction(const char* name, const std::string& text, size_t parts, const char* lastDefault,
                   Plan& plan) {
    // When the text has exactly one word fewer than `parts`, the default is appended: --home
    // "0:5000" with parts 3 becomes "0", "5000", "-1".
    std::vector<std::string> words = Split(text, parts);
    if (lastDefault != nullptr && words.size() + 1 == parts) words.push_back(lastDefault);
    sim::ActionArgs args;
    std::string bad, error;
    const sim::BoardAction& action = *sim::FindBoardAction(name);
    // The action goes to plan.options.machine, the settings every board starts with. `bad` and
    // `error` are dropped, so the caller's reason stays empty and main prints "bad FLAG TEXT".
    return sim::ReadActionWords(action, words, &CliNumber, &args, &bad) == sim::ActionWords::Fit &&
           sim::ApplyAction(action, plan.options.machine, args, &error);
}

bool ReadIdentity(const std::string& text, long long* value, const char* flag, std::string* why) {
    // Unlike most readers, this one fills the reason with the flag's name.
    if (Number(text, value)) return true;
    *why = std::string("bad ") + flag;
    return false;
}

bool ReadLimit(const std::string& text, Plan& plan, std::string*) {
    // Exactly three numbers: "2:-5000:5000" enables motor 2's switches at -5000 and 5000 counts.
    const auto p = Split(text, 3);
    long long m = 0, low = 0, high = 0;
    // M is checked to be 0..7 before it indexes motors.
    if (p.size() != 3 || !Number(p[0], &m) || m < 0 || m > 7 || !Number(p[1], &low) ||
        !Number(p[2], &high)) {
        return false;
    }
    sim::MotorModel& model = plan.options.machine.motors[m];
    model.limitsEnabled = true;
    // The counts are narrowed to 32 bits by the cast.
    model.lowLimit = static_cast<int32_t>(low);
    model.highLimit = static_cast<int32_t>(high);
    return true;
}

bool ReadRefusal(const std::string& text, Plan& plan, std::string*) {
    const sim::BoardAction& refuse = *sim::FindBoardAction("refuse");
    std::vector<std::string> words = Split(text, 3);
    // A missing TIMES becomes -1, the "every time" count.
    if (words.size() == 2) words.push_back("-1");  // every time
    sim::ActionArgs args;
    std::string bad, error;
    // The words are read and checked by the refuse row now, so a bad text stops the start.
    // Applying them waits for Run, because a refusal is set on a running board, not in the machine
    // settings.
    if (sim::ReadActionWords(refuse, words, &CliNumber, &args, &bad) != sim::ActionWords::Fit ||
        !refuse.check(args, &error)) {
        return false;
    }
    plan.refusals.push_back(args);
    return true;
}

bool ReadAnswerDelay(const std::string& text, Plan& plan, std::string* why) {
    char* end = nullptr;
    // Base 0 as in Number. The code must be followed directly by ':', so an empty text or "0xD027"
    // alone fails here.
    const unsigned long code = std::strtoul(text.c_str(), &end, 0);
    if (end == nullptr || *end != ':') {
        *why = "--answer-delay wants CODE:MS";
        return false;
    }
    const char* msText = end + 1;
    const unsigned long ms = std::strtoul(msText, &end, 0);
    // An empty MS (end == msText), trailing text, code 0 or more than 60000 ms is refused.
    // "0xD027:50" gives code 0xD027 and 50 ms.
    if (end == msText || *end != '\0' || code == 0 || ms > 60000) {
        *why = "--answer-delay wants CODE:MS (MS at most 60000)";
        return false;
    }
    // The plan holds one code and delay, so a later --answer-delay replaces an earlier one. Run
    // copies faults to each selected board.
    plan.faults.answerDelayCode = static_cast<uint32_t>(code);
    plan.faults.answerDelayMs = static_cast<uint32_t>(ms);
    return true;
}

// Schedules the board action `name` at `at` ms, its words read and checked by the action's
// row now; false when they do not fit.
bool ScheduleAction(Plan& plan, long long at, const char* name,
                    const std::vector<std::string>& words) {
    // Unknown names are caught here as well as by ReadAt.
    const sim::BoardAction* action = sim::FindBoardAction(name);
    sim::ActionArgs args;
    std::string bad, error;
    // Words are checked when the command line is read, so a bad scheduled fault fails at start
    // with exit 2 instead of failing silently when it fires.
    if (action == nullptr ||
        sim::ReadActionWords(*action, words, &CliNumber, &args, &bad) != sim::ActionWords::Fit ||
        !action->check(args, &error)) {
        return false;
    }
    // The row pointer and the parsed args are captured by value; the error of ApplyAction when the
    // entry fires is discarded.
    plan.schedule.push_back({at, [action, args](sim::SimBoard& b) {
                                 std::string ignored;
                                 sim::ApplyAction(*action, b, args, &ignored);
                             }});
    return true;
}

bool ReadMotionFault(const std::string& text, Plan& plan, std::string* why) {
    // "500:refuse:2:351" gives at 500 and the words "refuse", "2", "351" for the motion-fault row;
    // COUNT and STATUS are left to that row.
    std::vector<std::string> p = Split(text, 4);
    long long at = 0;
    if (p.size() < 2 || !Number(p[0], &at)) return false;
    // KIND is checked here so the message can list the three kinds.
    if (p[1] != "drop" && p[1] != "refuse" && p[1] != "overflow") {
        *why = "bad --motion-fault " + text + " (KIND: drop, refuse or overflow)";
        return false;
    }
    return ScheduleAction(plan, at, "motion-fault", {p.begin() + 1, p.end()});
}

bool ReadSilence(const std::string& text, Plan& plan, std::string*) {
    const auto p = Split(text, 2);
    long long at = 0;
    // Exactly "AT:FOR"; FOR is passed as the silent action's only word.
    return p.size() == 2 && Number(p[0], &at) && ScheduleAction(plan, at, "silent", {p[1]});
}

bool ReadReboot(const std::string& text, Plan& plan, std::string*) {
    const auto p = Split(text, 2);
    long long at = 0;
    // Split always yields at least p[0]. "3000" alone passes no words, leaving OFFLINE to the
    // reboot row.
    return Number(p[0], &at) && ScheduleAction(plan, at, "reboot", {p.begin() + 1, p.end()});
}

// AT:ACTION[:WORD...]: any board action of the table at AT ms, its words joined by colons.
bool ReadAt(const std::string& text, Plan& plan, std::string* why) {
    // Up to 64 parts: "2000:delay:1:200" gives at 2000, action "delay", words "1" and "200".
    const auto p = Split(text, 64);
    long long at = 0;
    if (p.size() < 2 || !Number(p[0], &at)) return false;
    if (sim::FindBoardAction(p[1]) == nullptr) {
        *why = "--at: no board action " + p[1];
        return false;
    }
    // The action's words are everything after AT and ACTION.
    return ScheduleAction(plan, at, p[1].c_str(), {p.begin() + 2, p.end()});
}

bool ReadMessage(const std::string& text, Plan& plan, std::string*) {
    // Two parts at most, so the text may contain colons: "100:a:b" sends "a:b" at 100 ms.
    const auto p = Split(text, 2);
    long long at = 0;
    if (p.size() != 2 || !Number(p[0], &at)) return false;
    // Copied so the lambda owns its text after p goes away.
    const std::string message = p[1];
    plan.schedule.push_back({at, [message](sim::SimBoard& b) { b.SendBoardMessage(message); }});
    return true;
}

bool ReadEstop(const std::string& text, Plan& plan, std::string*) {
    const auto p = Split(text, 2);
    // release stays -1 when only AT is given, and then no release is scheduled.
    long long at = 0, release = -1;
    if (!Number(p[0], &at) || (p.size() == 2 && !Number(p[1], &release))) return false;
    // "1000:3000" schedules "on" at 1000 ms and "off" at 3000 ms. A negative RELEASE schedules no
    // release.
    return ScheduleAction(plan, at, "estop", {"on"}) &&
           (release < 0 || ScheduleAction(plan, release, "estop", {"off"}));
}

// One flag of the command line. A flag either sets one value of the plan (`value`) or is read
// text by text into it (`read`, for flags with a syntax of their own; they may be given more
// than once).
struct Flag {
    // Passed to CLI11 as the option's name.
    const char* name;
    const char* help;
    // Empty (monostate) for read flags; a bool target becomes a switch that takes no value.
    std::variant<std::monostate, std::string*, int*, uint32_t*, double*, bool*> value;
    // Non-null for flags with their own syntax; main calls it on each text in `given` after
    // parsing.
    Reader read = nullptr;
    // Only shown in the help; the value the run starts with is whatever the plan already holds.
    const char* shownDefault = nullptr;  // the default the help shows
    bool required = false;
    // CLI11 collects every occurrence of a read flag here, in command-line order.
    std::vector<std::string> given = {};  // the texts of a read flag
};

// Each row keeps pointers into `plan`, so the plan must stay where it is while CLI11 parses.
std::vector<Flag> Flags(Plan& plan) {
    sim::MachineSettings& machine = plan.options.machine;
    sim::FaultSettings& faults = plan.faults;
    return {
        {"--subnet", "loopback /24 to simulate on, e.g. 127.20.5.0", &plan.subnet, nullptr, nullptr,
         true},
        {"--boards", "number of boards (1..32)", &plan.options.boardCount, nullptr, "1"},
        {"--first-host", "last octet of board 0's address", &plan.options.firstHost, nullptr, "2"},
        {"--serial",
         "serial of board 0; board i has serial + i",
         {},
         [](const std::string& t, Plan& p, std::string* why) {
             // The cast keeps the low bits: a serial of 0x1000 gives board i serial 0x1000 + i.
             long long v;
             if (!ReadIdentity(t, &v, "--serial", why)) return false;
             p.options.firstSerial = static_cast<uint32_t>(v);
             return true;
         },
         "0x1000"},
        {"--board-id",
         "board id in the discovery reply",
         {},
         [](const std::string& t, Plan& p, std::string* why) {
             long long v;
             if (!ReadIdentity(t, &v, "--board-id", why)) return false;
             // Narrowed to 16 bits: 0x12345 becomes 0x2345.
             p.options.identity.boardId = static_cast<uint16_t>(v);
             return true;
         },
         "0x7762"},
        {"--firmware",
         "firmware version (0x0203 shows as 2.03)",
         {},
         [](const std::string& t, Plan& p, std::string* why) {
             long long v;
             if (!ReadIdentity(t, &v, "--firmware", why)) return false;
             p.options.identity.firmwareVersion = static_cast<uint16_t>(v);
             return true;
         },
         "0x0800"},
        {"--fpga",
         "FPGA version",
         {},
         [](const std::string& t, Plan& p, std::string* why) {
             long long v;
             if (!ReadIdentity(t, &v, "--fpga", why)) return false;
             p.options.identity.fpgaVersion = static_cast<uint16_t>(v);
             return true;
         },
         "0x4711"},
        {"--buffer-words", "motion buffer capacity in words", &machine.bufferCapacityWords, nullptr,
         "2048"},
        {"--trajectory",
         "FILE: one line per executed vector (time, number, commanded and actual positions); "
         "with several boards FILE.0, FILE.1, ...",
         &plan.options.trajectoryPath},
        {"--record",
         "FILE: every datagram received and sent, one decoded line each (time in ms, -> in or "
         "<- out, board address and port, command name, fields by name)",
         &plan.options.recordPath},
        {"--pcap", "FILE: every datagram received and sent, as a pcap capture",
         &plan.options.pcapPath},
        {"--timeout-ms", "board's own connection time-out (0: max(1000, 10 periods))",
         &machine.connectionTimeoutMs},
        {"--estop-input", "input 0..63 that shows the emergency stop", &machine.emergencyStopInput},
        {"--limit", "M:LOW:HIGH limit switches of motor M (counts)", {}, ReadLimit},
        {"--home",
         "M:POSITION[:INPUT] home switch of motor M, shown on INPUT",
         {},
         [](const std::string& t, Plan& p, std::string*) {
             // INPUT defaults to -1 when left out.
             return MachineAction("home", t, 3, "-1", p);
         }},
        {"--index",
         "M:SPACING[:PHASE] index pulses of motor M every SPACING counts, at PHASE + k x "
         "SPACING (4000:0)",
         {},
         [](const std::string& t, Plan& p, std::string*) {
             // PHASE defaults to 0, so "1:4000" gives pulses at 0, 4000, 8000 ... counts.
             return MachineAction("index", t, 3, "0", p);
         }},
        {"--homing-fault",
         "M:hang|fail homing of motor M stops at home and never reports itself finished "
         "(hang), or ends there without home found (fail)",
         {},
         [](const std::string& t, Plan& p, std::string*) {
             // No default: both words are always passed as given.
             return MachineAction("homing-fault", t, 2, nullptr, p);
         }},
        {"--probe",
         "INPUT:MOTOR:SURFACE[:low] probe input active at or below SURFACE (low: reads 0 on "
         "contact)",
         {},
         [](const std::string& t, Plan& p, std::string*) {
             // No default: the optional "low" is only passed when given.
             return MachineAction("probe", t, 4, nullptr, p);
         }},
        {"--drop-in", "share 0..1 of received datagrams lost", &faults.dropIncoming},
        {"--drop-out", "share 0..1 of sent datagrams lost", &faults.dropOutgoing},
        {"--drop-reports", "share 0..1 of status reports lost", &faults.dropReports},
        {"--delay-in", "share 0..1 of received datagrams delayed", &faults.delayIncoming},
        {"--delay-out", "share 0..1 of sent datagrams delayed", &faults.delayOutgoing},
        {"--delay-ms", "delay of delayed datagrams", &faults.delayMs, nullptr, "20"},
        {"--answer-delay",
         "CODE:MS answer every request with this code MS ms late, e.g. 0xD027:50",
         {},
         ReadAnswerDelay},
        {"--refuse", "CODE:STATUS[:TIMES] refuse a command, e.g. 0xD014:504", {}, ReadRefusal},
        {"--motion-fault",
         "AT:KIND[:COUNT[:STATUS]] from AT ms the next COUNT (1) motion blocks with vectors are "
         "lost (drop), refused with STATUS (refuse) or overflow the buffer (overflow)",
         {},
         ReadMotionFault},
        {"--silent", "AT:FOR go silent at AT ms for FOR ms", {}, ReadSilence},
        {"--reboot",
         "AT[:OFFLINE] reboot at AT ms, off the network OFFLINE ms (1000)",
         {},
         ReadReboot},
        {"--at",
         "AT:ACTION[:WORD...] the board action ACTION (a 'sim-...' command of the host program "
         "without its prefix and board) at AT ms, e.g. 3000:stall:0 or 2000:delay:1:200",
         {},
         ReadAt},
        {"--message", "AT:TEXT send BOARD_MESSAGE TEXT at AT ms", {}, ReadMessage},
        {"--force-sync",
         "AT send FORCE_SYNC at AT ms",
         {},
         [](const std::string& t, Plan& p, std::string*) {
             // A bare number; the simulated board sends FORCE_SYNC itself, without a row of the
             // board actions.
             long long at = 0;
             if (!Number(t, &at)) return false;
             p.schedule.push_back({at, [](sim::SimBoard& b) { b.SendForceSync(); }});
             return true;
         }},
        {"--ignored-code",
         "AT send the ignored code 0xD050 at AT ms",
         {},
         [](const std::string& t, Plan& p, std::string*) {
             // Same shape as --force-sync, sending the ignored code instead.
             long long at = 0;
             if (!Number(t, &at)) return false;
             p.schedule.push_back({at, [](sim::SimBoard& b) { b.SendIgnoredCode(); }});
             return true;
         }},
        {"--estop",
         "AT[:RELEASE] press the emergency stop at AT ms, release at RELEASE ms",
         {},
         ReadEstop},
        {"--only-board", "apply faults and switches to this board only", &plan.onlyBoard},
        {"--seed", "seed of the fault draws", &plan.options.seed, nullptr, "1"},
        {"--run-for", "seconds to run (0: until SIGINT/SIGTERM)", &plan.runFor},
        {"--stats-every", "seconds between status lines (0: none)", &plan.statsEvery},
        {"--quiet", "do not log faults and violations", &plan.quiet},
        {"--strict", "exit with status 3 when any violation was seen", &plan.strict},
    };
}

// Runs the boards of the plan until a signal or --run-for; the exit status.
int Run(Plan& plan) {
    sim::Simulator simulator;
    std::string error;
    // A failed start (for example a port already in use) ends the program with status 1 before any
    // line is printed.
    if (!simulator.Start(plan.options, &error)) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.c_str());
        return 1;
    }
    auto selected = [&](int i) { return plan.onlyBoard < 0 || plan.onlyBoard == i; };
    const sim::BoardAction& refuse = *sim::FindBoardAction("refuse");
    for (int i = 0; i < simulator.BoardCount(); ++i) {
        if (!selected(i)) continue;
        // Faults and refusals go on before the ready line, so a client that waits for that line
        // never talks to a board without them.
        simulator.Board(i).SetFaults(plan.faults);
        for (const auto& args : plan.refusals) {
            // A failing refusal is not reported; its words were already checked in ReadRefusal.
            sim::ApplyAction(refuse, simulator.Board(i), args, &error);
        }
    }

    // Installed only after the boards are up; until then the default SIGINT handling ends the
    // program.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // The one "ready" line, printed once every board listens.
    std::printf("ostrel-sim ready: %d board(s) on %s/24\n", simulator.BoardCount(),
                plan.subnet.c_str());
    for (int i = 0; i < simulator.BoardCount(); ++i) {
        const sim::BoardIdentity id = simulator.Board(i).Identity();
        std::printf("board %d: %s serial %X id %04X firmware %04X fpga %04X\n", i,
                    simulator.Board(i).AddressText().c_str(), id.serial, id.boardId,
                    id.firmwareVersion, id.fpgaVersion);
    }
    // Flushed so a process reading stdout through a pipe sees the ready and board lines at once.
    std::fflush(stdout);

    // Scheduled times count from here, after the ready line.
    const int64_t start = platform::MonotonicNanoseconds();
    // Nanoseconds of the first status line: --stats-every 2.5 gives 2500000000; -1 turns them off.
    int64_t nextStats = plan.statsEvery > 0 ? static_cast<int64_t>(plan.statsEvery * 1e9) : -1;
    while (!stopSignal.load()) {
        // The 10 ms sleep sets how precisely entries fire: one at 15 ms runs at the first wake at
        // or after 15 ms, around 20 ms.
        platform::SleepMs(10);
        const int64_t elapsedNs = platform::MonotonicNanoseconds() - start;
        const int64_t elapsedMs = elapsedNs / 1000000;
        // The schedule is not sorted; every due entry fires in the order the flags were read, so
        // several may fire on one wake.
        for (auto& s : plan.schedule) {
            if (s.done || elapsedMs < s.atMs) continue;
            // Marked before running, so each entry fires once.
            s.done = true;
            for (int i = 0; i < simulator.BoardCount(); ++i) {
                if (selected(i)) s.action(simulator.Board(i));
            }
        }
        if (nextStats >= 0 && elapsedNs >= nextStats) {
            // Advanced by one period from the planned time, not from now, so a late wake does not
            // shift later lines.
            nextStats += static_cast<int64_t>(plan.statsEvery * 1e9);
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
        // Compared in nanoseconds: --run-for 1.5 stops at the first wake after 1500000000 ns.
        if (plan.runFor > 0 && static_cast<double>(elapsedNs) >= plan.runFor * 1e9) break;
    }

    // Summed over all boards, including those --only-board left out, for the --strict status.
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
    // The boards stop only after their summaries are printed.
    simulator.Stop();
    // 3 only with --strict and at least one violation; otherwise 0.
    return plan.strict && violations > 0 ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "ostrel-sim: simulated OSTREL motion boards on a loopback subnet.\n"
        "Board i answers at 127.X.Y.(first-host + i) on UDP 62083 (commands) and 62097 (macro);\n"
        "discovery is answered from the subnet's broadcast address 127.X.Y.255:62095.\n"
        "Times of scheduled faults are milliseconds after start. Flags that take M:... name a "
        "motor 0..7."};

    Plan plan;
    // Not flags: the capacities are fixed before the table is built.
    plan.options.recordCapacity = 4096;
    plan.options.vectorCapacity = 65536;
    // Built after those settings, and every pointer refers to `plan`, which outlives the parse.
    std::vector<Flag> flags = Flags(plan);
    for (Flag& flag : flags) {
        CLI::Option* option = nullptr;
        // A read flag is bound to its `given` vector, so it may appear more than once.
        if (flag.read != nullptr) option = app.add_option(flag.name, flag.given, flag.help);
        // bool targets become switches and the other targets take one value; monostate rows (read
        // flags) add nothing here.
        std::visit(
            [&](auto target) {
                using Target = decltype(target);
                if constexpr (std::is_same_v<Target, bool*>) {
                    option = app.add_flag(flag.name, *target, flag.help);
                } else if constexpr (!std::is_same_v<Target, std::monostate>) {
                    option = app.add_option(flag.name, *target, flag.help);
                }
            },
            flag.value);
        // Only the help text changes; the starting value stays what the plan holds.
        if (flag.shownDefault != nullptr) option->default_str(flag.shownDefault);
        if (flag.required) option->required();
    }
    // Returns from main on --help or a parse error, before any reader runs.
    CLI11_PARSE(app, argc, argv);

    // Usage errors end the program with status 2.
    auto usage = [](const std::string& text) {
        std::fprintf(stderr, "ostrel-sim: %s\n", text.c_str());
        return 2;
    };
    if (!sim::Simulator::ParseSubnet(plan.subnet, &plan.options.subnet)) {
        return usage("--subnet must be a /24 inside 127.0.0.0/8, e.g. 127.20.5.0");
    }
    // Read flags are applied in the table's order, and each flag's texts in command-line order;
    // the first text that fails ends the program.
    for (const Flag& flag : flags) {
        for (const std::string& text : flag.given) {
            std::string why;
            if (!flag.read(text, plan, &why)) {
                // An empty reason gives the generic "bad FLAG TEXT".
                return usage(why.empty() ? std::string("bad ") + flag.name + " " + text : why);
            }
        }
    }
    if (!plan.quiet) {
        // Without --quiet, every log line goes to standard error and is flushed at once; with it,
        // no logger is set.
        plan.options.log = [](const std::string& line) {
            std::fprintf(stderr, "ostrel-sim %s\n", line.c_str());
            std::fflush(stderr);
        };
    }
    return Run(plan);
}
