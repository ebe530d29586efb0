// korvo-host: the substitute Korvo host program.
//
// It does what the real host does with a motion plug-in, in the same order: load the host core,
// make the core's folder the working directory (the plug-in loads the core from there), load
// the plug-in, koPluginLoad, then whatever the script asks (koPluginInit per instance, start
// and stop messages, operator actions, checks), and at the end the shutdown a real host runs:
// stop the started instances, koPluginCleanup each initialised one, koPluginUnload. With --sim
// it first starts simulated boards on a loopback subnet in-process, so a whole machine runs
// from one command (--trajectory FILE has those boards write what they execute); with --events
// every call the plug-in made into the host is written out.
//
// Exit status: 0 when every expect and wait held, 1 when one failed, 2 when the script or the
// start-up could not be carried out; "exit CODE" in the script chooses the status of a run
// without failures.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramListing.h"
#include "host/gcode/ProgramReader.h"
#include "platform/Ipv4Text.h"
#include "platform/Process.h"
#include "tools/korvo-host/ConditionEvaluator.h"
#include "tools/korvo-host/ConfigCheckCommand.h"
#include "tools/korvo-host/CoreBinding.h"
#include "tools/korvo-host/EventWriter.h"
#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/LatencyCheckCommand.h"
#include "tools/korvo-host/MessageRelay.h"
#include "tools/korvo-host/PluginBinding.h"
#include "tools/korvo-host/ScriptRunner.h"
#include "tools/korvo-host/SimEmbedding.h"

namespace {

// Folder of this executable, or "." when it cannot be found; the default plug-in and core paths
// are built from it.
std::string OwnFolder() {
    std::string path;
    if (!platform::GetExecutablePath(&path)) return ".";
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Resolves against the current directory; an empty path stays empty so an unset option stays
// unset, and when resolving fails the path comes back unchanged.
std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? path : absolute.string();
}

// The folder part of a path, or "." for a bare file name.
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Instance 0 uses the profile as named; instance n > 0 the same name with ".n" before the
// extension (mill.ini, mill.1.ini, ...), so two boards never share their settings.
std::string ProfileFor(const std::string& base, int n) {
    // Instance 0 and an empty base keep the name as given.
    if (base.empty() || n == 0) return base;
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    // A dot only inside a folder name is no extension: "/etc/m.d/mill" with n 2 gives
    // "/etc/m.d/mill.2", while "mill.ini" with n 1 gives "mill.1.ini".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return base + "." + std::to_string(n);
    }
    return base.substr(0, dot) + "." + std::to_string(n) + base.substr(dot);
}

// Used as the command line's help footer; the command, condition and name tables come from the
// classes that accept them, so the help lists what those classes take.
std::string ScriptHelp() {
    return std::string(
               "\nSCRIPT LANGUAGE (--script FILE, or standard input)\n"
               "  One command per line; words separated by blanks; \"double quotes\" hold blanks\n"
               "  (with \\\" and \\\\), also inside a word (text=\"a b\"); '#' starts a comment.\n"
               "  N is a host instance 0..5. Numbers are decimal or 0x-hex; message and signal\n"
               "  ids may be given by name (below).\n"
               "  A failed expect or wait is reported as FAIL and the script goes on; a line\n"
               "  that cannot be understood is reported as ERROR and ends the script.\n\n"
               "COMMANDS\n") +
           korvohost::ScriptRunner::CommandTable() +
           "\nCONDITIONS (wait, expect) are QUANTITY ARGS... OP VALUE; print takes QUANTITY "
           "ARGS...\n" +
           korvohost::ConditionEvaluator::Table() + "\nNAMES\n" + korvohost::NameTable() +
           "\nAt the end the host stops every started instance (MSG_STOP), calls koPluginCleanup\n"
           "for every initialised one and koPluginUnload.\n"
           "\nPROFILES: instance 0 uses --profile FILE, instance n FILE with \".n\" before the\n"
           "extension (mill.ini, mill.1.ini, ...). All six are bound at start-up, before\n"
           "koPluginLoad; 'profile-file N PATH' binds one anew.\n"
           "\nENVIRONMENT\n"
           "  OSTREL_ADAPTERS      adapters the plug-in may use (--sim sets it to the simulator's\n"
           "                       subnet unless it is set)\n"
           "  OSTREL_CONSOLE_FILE  file the plug-in's debug console writes to (default: standard\n"
           "                       error)\n";
}

// --check-program: the dry run without a board, core or plug-in. Prints every move and action
// (and, with --modal-at, the modal state after the lines asked for); exit status 0, or 2 with the
// refusing line on standard error.
int CheckProgram(const std::string& path, const std::string& axes, const std::string& tools,
                 const std::string& mcodes, const std::vector<int>& modalAt) {
    gcode::Machine machine;
    // Every axis starts absent; only the letters in axes are marked present.
    std::fill(std::begin(machine.axisPresent), std::end(machine.axisPresent), false);
    for (char c : axes) {
        // Letters are matched without regard to case; strchr also finds the terminating NUL, so a
        // NUL character has to be rejected on its own.
        const char* at =
            std::strchr(gcode::kAxisLetters, std::toupper(static_cast<unsigned char>(c)));
        if (c == '\0' || at == nullptr) {
            std::fprintf(stderr, "korvo-host: --check-axes: '%c' is not one of XYZABC\n", c);
            return 2;
        }
        // The letter's offset in kAxisLetters selects the axis slot.
        machine.axisPresent[at - gcode::kAxisLetters] = true;
    }
    std::string text, error;
    if (!tools.empty()) {
        // When the file cannot be read, error stays empty, hence the fallback wording in the
        // message.
        if (!gcode::ReadTextFile(tools, &text) ||
            !gcode::ReadToolTable(text, &machine.toolLengths, &error, &machine.toolDiameters)) {
            std::fprintf(stderr, "korvo-host: %s: %s\n", tools.c_str(),
                         error.empty() ? "cannot be read" : error.c_str());
            return 2;
        }
    }
    if (!mcodes.empty()) {
        if (!gcode::ReadTextFile(mcodes, &text) ||
            !gcode::ReadMCodeList(text, &machine.ignoredMCodes, &error)) {
            std::fprintf(stderr, "korvo-host: %s: %s\n", mcodes.c_str(),
                         error.empty() ? "cannot be read" : error.c_str());
            return 2;
        }
    }
    // text is reused: the tool and M-code files have already been parsed from it.
    if (!gcode::ReadTextFile(path, &text)) {
        std::fprintf(stderr, "korvo-host: cannot read the program %s\n", path.c_str());
        return 2;
    }
    gcode::Program program;
    gcode::ProgramReader reader(text, machine);
    reader.WatchModal(modalAt);
    if (!reader.Read(&program, &error, false)) {
        std::fprintf(stderr, "korvo-host: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    // Notices do not refuse the program; they go to standard error so standard output holds only
    // the listing and modal lines.
    for (const std::string& notice : program.notices) {
        std::fprintf(stderr, "korvo-host: %s: notice: %s\n", path.c_str(), notice.c_str());
    }
    std::fputs(gcode::Listing(program, machine).c_str(), stdout);
    // One line for each line asked for with --modal-at, after the whole listing.
    for (const std::string& modal : reader.ModalTexts()) {
        std::printf("modal after %s\n", modal.c_str());
    }
    return 0;
}

}  // namespace

// --check-program, --latency-check without --sim and --check-config each return before any library
// is loaded; otherwise the order is simulated boards, core, event writer, working directory,
// plug-in, profiles, koPluginLoad, script, shutdown.
int main(int argc, char** argv) {
    const std::string own = OwnFolder();
    std::string pluginPath = own + "/" + OSTREL_PLUGIN_FILE;
    std::string corePath = own + "/" + OSTREL_HOST_CORE_FILE;
    std::string scriptPath;
    std::string profilePath;
    std::string eventsPath;
    std::string simSubnet;
    std::string trajectoryPath;
    std::string recordPath;
    std::string pcapPath;
    int simBoards = 1;
    // Passed unchanged to koPluginLoad.
    int pluginHandle = 1;
    bool verbose = false;
    std::string checkProgram;
    std::string checkAxes = "XYZ";
    std::string toolTable;
    std::string mcodeList;

    CLI::App app{"korvo-host: runs a Korvo motion plug-in on the substitute host core"};
    app.add_option("--plugin", pluginPath, "the plug-in library")->capture_default_str();
    app.add_option("--core", corePath, "the host core library")->capture_default_str();
    app.add_option("--script", scriptPath, "script file (default: standard input)");
    app.add_option("--profile", profilePath,
                   "machine profile of instance 0; instance n uses FILE with .n before the "
                   "extension; all bound at start-up, before koPluginLoad");
    app.add_option("--events", eventsPath, "write every plug-in call as JSON lines to FILE");
    app.add_option("--sim", simSubnet, "run simulated boards on loopback subnet 127.X.Y.0");
    app.add_option("--boards", simBoards, "number of simulated boards")
        ->check(CLI::Range(1, 6))
        ->capture_default_str();
    app.add_option("--trajectory", trajectoryPath,
                   "with --sim: write every vector the boards execute to FILE (FILE.0, FILE.1, "
                   "... with several boards)");
    // Takes one or two sizes; the second may be left out.
    std::vector<size_t> simRecord;
    app.add_option("--sim-record", simRecord,
                   "DATAGRAMS [VECTORS]: with --sim, the size of each board's record of received "
                   "datagrams and executed vectors (16384 and 262144; smaller keeps a long run's "
                   "memory flat sooner)")
        ->expected(1, 2)
        ->check(CLI::Range(size_t{16}, size_t{1} << 24));
    app.add_option("--record", recordPath,
                   "with --sim: write every datagram between the plug-in and the boards to FILE, "
                   "one decoded line each (time in ms, -> to a board or <- from it, the board's "
                   "address and port, the command's name, its fields by name)");
    app.add_option("--pcap", pcapPath,
                   "with --sim: write every datagram between the plug-in and the boards to FILE "
                   "as a pcap capture (open it with Wireshark or tshark and "
                   "tools/ostrel-dissector.lua)");
    app.add_option("--plugin-handle", pluginHandle, "value passed to koPluginLoad")
        ->capture_default_str();
    app.add_flag("-v,--verbose", verbose, "echo each script line before running it");
    app.add_option("--check-program", checkProgram,
                   "dry run of a part program without a board: print every move and action, "
                   "then exit (0, or 2 when the program is refused)");
    std::vector<int> modalAt;
    app.add_option("--modal-at", modalAt,
                   "with --check-program: after the listing, print the modal state in force after "
                   "line LINE was read (repeat for more lines)")
        ->check(CLI::PositiveNumber);
    app.add_option("--check-axes", checkAxes, "axes with motors for --check-program")
        ->capture_default_str();
    app.add_option("--tools", toolTable,
                   "tool table for --check-program (lines TOOL LENGTH [DIAMETER])");
    app.add_option("--mcodes", mcodeList,
                   "the machine's M-code list for --check-program (lines M<code> ignore|refuse)");
    std::vector<std::string> checkConfig;
    app.add_option("--check-config", checkConfig,
                   "PROFILE [INSTANCE]: check the configuration in a machine profile (instance "
                   "n: PROFILE with .n before the extension), print every finding, then exit (1 "
                   "when one is an error, else 0)")
        ->expected(1, 2);
    bool latencyCheck = false;
    double latencySeconds = 30.0;
    std::string latencyBoard;
    app.add_flag("--latency-check", latencyCheck,
                 "time the update cycle's periodic timer at 1 ms and 4 ms (and with --board or "
                 "--sim a board's answer), print the lateness and recommend PollFrequency and "
                 "MaxBufferLevel, then exit");
    app.add_option("--seconds", latencySeconds, "with --latency-check: seconds per timer period")
        ->check(CLI::Range(0.5, 3600.0))
        ->capture_default_str();
    app.add_option("--board", latencyBoard,
                   "with --latency-check: the board whose answer is timed (sent to it alone)");
    app.footer(ScriptHelp());
    // Returns from main on bad arguments or a help request, before any mode runs.
    CLI11_PARSE(app, argc, argv);
    // The dry run takes precedence over every other mode.
    if (!checkProgram.empty()) {
        return CheckProgram(checkProgram, checkAxes, toolTable, mcodeList, modalAt);
    }
    // With --sim the latency check waits until the simulated boards have started, further down.
    if (latencyCheck && simSubnet.empty()) {
        return korvohost::LatencyCheckCommand(latencySeconds, latencyBoard);
    }
    if (!checkConfig.empty()) {
        int instance = 0;
        // The instance must be the whole argument, in decimal, within 0..KO_MAX_INSTANCES-1; "1x",
        // "" and "-1" all end the run with status 2.
        if (checkConfig.size() > 1) {
            char* end = nullptr;
            const long n = std::strtol(checkConfig[1].c_str(), &end, 10);
            if (end == checkConfig[1].c_str() || *end != '\0' || n < 0 || n >= KO_MAX_INSTANCES) {
                std::fprintf(stderr, "korvo-host: --check-config: instance '%s' is not 0..%d\n",
                             checkConfig[1].c_str(), KO_MAX_INSTANCES - 1);
                return 2;
            }
            instance = static_cast<int>(n);
        }
        // The profile name is derived as that instance would use it at start-up.
        return korvohost::CheckConfigCommand(ProfileFor(checkConfig[0], instance), instance);
    }
    // Taken before the working directory changes; the script runner receives it as the start
    // folder.
    const std::string startFolder = Absolute(".");

    // Every path is fixed before the working directory changes.
    pluginPath = Absolute(pluginPath);
    corePath = Absolute(corePath);
    profilePath = Absolute(profilePath);
    eventsPath = Absolute(eventsPath);
    trajectoryPath = Absolute(trajectoryPath);
    recordPath = Absolute(recordPath);
    pcapPath = Absolute(pcapPath);
    // The name stays as typed for messages, while the opened path is made absolute.
    const std::string scriptName = scriptPath.empty() ? "<stdin>" : scriptPath;  // for messages
    scriptPath = Absolute(scriptPath);

    std::ifstream scriptFile;
    // Opened before anything starts, so an unreadable script ends the run with status 2 before
    // boards, core or plug-in exist.
    if (!scriptPath.empty()) {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            std::fprintf(stderr, "korvo-host: cannot read the script %s\n", scriptPath.c_str());
            return 2;
        }
    }

    korvohost::SimEmbedding simulator;
    std::string error;
    // Each pair refers to the option's string, so empty means the option was not given.
    for (const auto& [flag, path] :
         {std::pair<const char*, const std::string&>{"--trajectory", trajectoryPath},
          {"--record", recordPath},
          {"--pcap", pcapPath}}) {
        if (!path.empty() && simSubnet.empty()) {
            // The board side writes them: a run against a real board is captured with
            // Wireshark (README).
            std::fprintf(stderr, "korvo-host: %s needs --sim\n", flag);
            return 2;
        }
    }
    if (!simSubnet.empty()) {
        // The plug-in looks for boards on the adapters it is given: only the simulator's subnet.
        if (std::getenv("OSTREL_ADAPTERS") == nullptr) {
            std::string net = simSubnet.substr(0, simSubnet.find('/'));
            size_t third = net.find('.', net.find('.', net.find('.') + 1) + 1);
            if (third != std::string::npos) net = net.substr(0, third);
            platform::EnvironmentSet("OSTREL_ADAPTERS", (net + ".1/24").c_str());
        }
        if (!simRecord.empty())
            simulator.SetRecordCapacity(simRecord[0], simRecord.size() > 1 ? simRecord[1] : 0);
        // The boards start before the core and plug-in load, so they already answer when the
        // plug-in looks for them.
        if (!simulator.Start(simSubnet, simBoards, &error,
                             {trajectoryPath, recordPath, pcapPath})) {
            std::fprintf(stderr, "korvo-host: --sim: %s\n", error.c_str());
            return 2;
        }
        // The latency check against the simulated board 0 (or the board given).
        if (latencyCheck) {
            std::string board = latencyBoard;
            if (board.empty()) {
                korvohost::SimBoardView view;
                char text[16];
                // The 16-byte buffer fits a dotted quad and its NUL; if board 0 has no view, board
                // stays empty.
                if (simulator.View(0, &view)) board = platform::FormatIpv4(view.address, text);
            }
            const int status = korvohost::LatencyCheckCommand(latencySeconds, board);
            // No core or plug-in has been loaded on this path, so stopping the boards is all the
            // shutdown needed.
            simulator.Stop();
            return status;
        }
    }

    korvohost::CoreBinding coreBinding;
    if (!coreBinding.Load(corePath, &error)) {
        std::fprintf(stderr, "korvo-host: %s\n", error.c_str());
        return 2;
    }
    const korvohost::CoreApi& core = coreBinding.Api();

    // Started before the plug-in is loaded, so calls from koPluginLoad onward can be written.
    korvohost::EventWriter events(core);
    if (!eventsPath.empty() && !events.Start(eventsPath, &error)) {
        std::fprintf(stderr, "korvo-host: %s\n", error.c_str());
        return 2;
    }

    // From here relative paths resolve in the core's folder, which is why every path was made
    // absolute above.
    if (!platform::SetWorkingDirectory(FolderOf(corePath).c_str())) {
        std::fprintf(stderr, "korvo-host: cannot enter %s\n", FolderOf(corePath).c_str());
        return 2;
    }

    korvohost::PluginBinding pluginBinding;
    if (!pluginBinding.Load(pluginPath, &error)) {
        std::fprintf(stderr, "korvo-host: %s\n", error.c_str());
        return 2;
    }
    const korvohost::PluginApi& plugin = pluginBinding.Api();
    // Installed before koPluginLoad, so the relay is in place for the plug-in's first calls.
    korvohost::MessageRelay::Install(core, plugin.msg);

    for (int n = 0; n < KO_MAX_INSTANCES; ++n) {
        // Every instance's profile is bound before koPluginLoad; without --profile none is bound.
        if (!profilePath.empty()) core.kcProfileSetPath(n, ProfileFor(profilePath, n).c_str());
    }

    // Only a result of 0 lets the script run.
    int loadResult = plugin.load(pluginHandle);
    if (verbose) std::printf("koPluginLoad(%d) = %d\n", pluginHandle, loadResult);

    korvohost::ScriptRunner runner(core, plugin, verbose);
    // The lambdas hold the simulator and event writer by reference; both are declared before the
    // runner, so they outlive it.
    runner.SetBoardQuery([&simulator](int instance) { return simulator.BoardArmed(instance); });
    runner.SetBoards(
        [&simulator](int board, const std::string& what, const std::vector<double>& args,
                     std::string* error) { return simulator.Act(board, what, args, error); },
        [&simulator](int board, korvohost::SimBoardView* view) {
            return simulator.View(board, view);
        },
        [&simulator](int board, uint32_t code, size_t* count, std::vector<uint8_t>* last) {
            return simulator.Datagrams(board, code, count, last);
        });
    runner.SetEventFlush([&events] { events.Flush(); });
    // The board view is offered only when the simulator is built in and --sim was given.
    if (korvohost::SimEmbedding::Available() && !simSubnet.empty())
        runner.SetBoardView([&simulator](int board, korvohost::SimBoardView* view) {
            return simulator.View(board, view);
        });
    runner.SetStartFolder(startFolder);
    runner.SetSimAccess([&simulator](int instance) {
        korvohost::ProgramRunner::SimAccess access;
        // An empty SimAccess is returned when no simulator is built in.
        if (!korvohost::SimEmbedding::Available()) return access;
        access.counters = [&simulator, instance](korvohost::SimCounters* out) {
            return simulator.Counters(instance, out);
        };
        access.motionSince = [&simulator, instance](int64_t since,
                                                    korvohost::SimMotionTotals* out) {
            return simulator.MotionSince(instance, since, out);
        };
        access.now = [] { return korvohost::SimEmbedding::Now(); };
        return access;
    });
    // A failed koPluginLoad counts as a script not carried out, so the run ends with status 2.
    bool understood = loadResult == 0
                          ? runner.Run(scriptPath.empty() ? std::cin : scriptFile, scriptName)
                          : false;
    if (loadResult != 0) std::fprintf(stderr, "korvo-host: koPluginLoad returned %d\n", loadResult);
    // Shutdown runs even after a failed load; the simulator stops last so boards still answer
    // during the plug-in's cleanup.
    runner.Shutdown();
    events.Stop();
    simulator.Stop();

    // A script not carried out outranks failures, and failures outrank the script's chosen exit
    // code.
    if (!understood) return 2;
    if (runner.Failures() > 0) {
        std::fprintf(stderr, "korvo-host: %d failure%s\n", runner.Failures(),
                     runner.Failures() == 1 ? "" : "s");
        return 1;
    }
    return runner.ExitCode();
}
