// The rows of the fault matrix and their table (see FaultRows.h).
//
// The end states follow what the plug-in is specified to do, not what it happens to do:
// - the plug-in sends nothing in a tick without a status report, so a link that is silent for
//   longer than the board's own time-out (1 s) leaves a board that has disarmed itself; the
//   report that shows it carries no time-out bit in the report before it, so the plug-in reports
//   the unexpected disarm;
// - five seconds without any datagram is the plug-in's own time-out: disconnected, then timed
//   out, and a connection attempt about once a second until the board answers again; every
//   connection leaves the drives disarmed until the operator enables;
// - a board that has restarted sends no reports until a new session starts: the time-out again;
// - a motion block lost, repeated, swapped or refused leaves the board's motion sequence broken
//   (the out-of-sequence fault); a block that does not fit is the overflow fault;
// - datagrams cut short or sent by anyone but the board are dropped by the link: the program
//   runs on.
#include "tests/faults/FaultRows.h"

#include <sstream>

namespace faultmatrix {

namespace {

const std::string kUnexpected =
    "ERROR: Disarmed Drives unexpectedly.  Please do not run any other software on this "
    "computer while Korvo is controlling the mill";
const std::string kDisconnected = "ERROR: OSTREL disconnected";
const std::string kTimedOut = "ERROR: Connection to OSTREL has timed out...";
const std::string kOutOfSequence = "ERROR: Motion Buffer out of sequence at the controller.\n";
// The overflow text carries the tick count and the buffer's figures: matched by its part.
const std::string kOverflow = "*FIFO Overflow Error.  VectorLevel: ";

std::vector<FaultRow> MakeRows() {
    std::vector<FaultRow> rows;
    // Status reports lost: a share for a while, or the whole link for a while.
    struct Loss {
        const char* name;
        const char* share;
        const char* what;
        int ms;  // 0: for good
    };
    const Loss losses[] = {
        {"ReportLoss1PercentFor500ms", "0.01", "1 % of the status reports lost for 0.5 s", 500},
        {"ReportLoss1PercentFor2s", "0.01", "1 % of the status reports lost for 2 s", 2000},
        {"ReportLoss1PercentForGood", "0.01", "1 % of the status reports lost for good", 0},
        {"ReportLoss10PercentFor500ms", "0.1", "10 % of the status reports lost for 0.5 s", 500},
        {"ReportLoss10PercentFor2s", "0.1", "10 % of the status reports lost for 2 s", 2000},
        {"ReportLoss10PercentForGood", "0.1", "10 % of the status reports lost for good", 0},
    };
    for (int hz : {250, 100}) {
        const std::string suffix = hz == 250 ? "" : "At100Hz";
        for (const Loss& l : losses) {
            // The 100 Hz set repeats the longest losses only.
            if (hz == 100 && l.ms == 500) continue;
            std::string inject = std::string("sim-drop-reports 0 ") + l.share + "\n";
            if (l.ms != 0) inject += "sleep " + std::to_string(l.ms) + "\nsim-drop-reports 0 0\n";
            rows.push_back(
                {l.name + suffix, l.what, hz, inject, "sim-drop-reports 0 0\n", true, {}, false});
        }
        // Every report lost: the plug-in sends nothing in a tick without one, so the link is
        // silent both ways, and nothing sent before is lost.
        rows.push_back({"ReportLoss100PercentFor500ms" + suffix,
                        "100 % of the status reports lost for 0.5 s (the link silent)",
                        hz,
                        "sim-drop-reports 0 1\nsleep 500\nsim-drop-reports 0 0\n",
                        "",
                        true,
                        {},
                        false});
        rows.push_back({"ReportLoss100PercentFor2s" + suffix,
                        "100 % of the status reports lost for 2 s: the board's own time-out "
                        "disarms it",
                        hz,
                        "sim-drop-reports 0 1\nsleep 2000\nsim-drop-reports 0 0\n",
                        "",
                        false,
                        {kUnexpected},
                        false});
        // For good: the cable is pulled (a motion block on its way may be lost too) and put
        // back once the plug-in has given the board up.
        rows.push_back({"LinkSilentForGood" + suffix,
                        "the cable pulled for good (put back after the plug-in's time-out)",
                        hz,
                        "sim-silent 0 3600000\n",
                        "sim-silent 0 0\n",
                        false,
                        {kDisconnected, kTimedOut},
                        true});
        // Latency with the stalls of a loaded machine can overfill the board (the stream's
        // level is the last report's, without the blocks still on their way): 2 s of it.
        rows.push_back({"Delay20msFor2s" + suffix,
                        "every datagram both ways 20 ms late, for 2 s",
                        hz,
                        "sim-delay 0 1 20\nsleep 2000\nsim-delay 0 0\n",
                        "",
                        true,
                        {},
                        false});
        // The plug-in fills the board's buffer up to its level limit from the last report:
        // with 400 ms between a block and the report that shows it, the blocks of many ticks
        // pile up and overflow the buffer (about 100 ms of motion).
        rows.push_back({"Delay200ms" + suffix,
                        "every datagram both ways 200 ms late, for good: the buffer overflows",
                        hz,
                        "sim-delay 0 1 200\n",
                        "sim-delay 0 0\n",
                        false,
                        {kOverflow},
                        false,
                        false});
        rows.push_back({"BoardRebootsMidMove" + suffix,
                        "the board restarts mid-move (new session, empty buffer), 1 s off the "
                        "network",
                        hz,
                        "sim-reboot 0 1000\n",
                        "",
                        false,
                        {kDisconnected, kTimedOut},
                        true});
        rows.push_back({"FollowingErrorFault" + suffix,
                        "the X drive stalls: the following-error fault",
                        hz,
                        "sim-stall 0 0\n",
                        "",
                        false,
                        {"ERROR: Following Error Limit Exceeded on Motor 0. Servo Disarmed."},
                        false});
    }
    const FaultRow more[] = {
        {"DuplicatedOutputPackets",
         "10 % of the output packets arrive twice",
         250,
         "sim-duplicate 0 0.1\n",
         "sim-duplicate 0 0\n",
         false,
         {kOutOfSequence},
         false},
        {"ReorderedOutputPackets",
         "10 % of the output packets arrive after the next one",
         250,
         "sim-reorder 0 0.1\n",
         "sim-reorder 0 0\n",
         false,
         {kOutOfSequence},
         false},
        {"TruncatedDatagrams",
         "10 % of the board's datagrams arrive cut to half, for 2 s",
         250,
         "sim-truncate 0 0.1\nsleep 2000\nsim-truncate 0 0\n",
         "",
         true,
         {},
         false},
        {"ForeignSenderDatagrams",
         "a stranger on the subnet copies 10 % of the board's datagrams (reports of another "
         "session), for 2 s",
         250,
         "sim-foreign 0 0.1\nsleep 2000\nsim-foreign 0 0\n",
         "",
         true,
         {},
         false},
        {"DriveFaultInput",
         "a drive signals a fault: the board's DAC watchdog trips",
         250,
         "sim-drive-fault 0\n",
         "",
         false,
         {"ERROR: DAC Watchdog Triggered. Check if encoder polarity matches axis direction"},
         false},
        {"EmergencyStop",
         "the emergency stop is pressed (released before the later enable)",
         250,
         "sim-estop 0 on\n",
         "sim-estop 0 off\n",
         false,
         {"ERROR: ESTOP Switch Triggered"},
         false},
        {"MotionBlockLost",
         "the board loses one motion block",
         250,
         "sim-motion-fault 0 drop\n",
         "",
         false,
         {kOutOfSequence},
         false},
        {"MotionBlockRefused",
         "the board refuses one motion block (status 85)",
         250,
         "sim-motion-fault 0 refuse 1 85\n",
         "",
         false,
         {kOutOfSequence},
         false},
        {"MotionBlockOverflows",
         "a motion block overflows the board's buffer",
         250,
         "sim-motion-fault 0 overflow\n",
         "",
         false,
         {kOverflow},
         false},
        // The arm is the command the running cycle sends when the operator enables again: the
        // operator disables the running machine and enables it, and the board refuses.
        {"ArmRefusedOutputIndexInUse",
         "the re-arm refused with 504",
         250,
         "disable 0\nsim-refuse 0 0xD014 504 1\nenable 0\n",
         "",
         false,
         {"ERROR: Output Index in use by more than one axis. Check Axis Configuration"},
         false},
        {"ArmRefusedSessionMismatch",
         "the re-arm refused with 351 (a foreign session)",
         250,
         "disable 0\nsim-refuse 0 0xD014 351 1\nenable 0\n",
         "",
         false,
         {kDisconnected, "ERROR: Session ID Mismatch.  Please retry"},
         true},
        {"ArmRefusedOtherStatus",
         "the re-arm refused with 310 (any other status)",
         250,
         "disable 0\nsim-refuse 0 0xD014 310 1\nenable 0\n",
         "",
         false,
         {"ERROR: Unable to ARM drive (code=310). Please retry"},
         false},
        {"ArmNotAnswered",
         "the re-arm not answered (the link silent for 1.5 s)",
         250,
         "disable 0\nsim-silent 0 1500\nenable 0\n",
         "",
         false,
         {"ERROR: Unable to ARM. No Response from device"},
         false},
    };
    rows.insert(rows.end(), std::begin(more), std::end(more));
    return rows;
}

std::string Cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '|') {
            out += "\\|";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

const std::vector<FaultRow>& FaultRows() {
    static const std::vector<FaultRow> rows = MakeRows();
    return rows;
}

std::string FaultMatrixMarkdown() {
    std::ostringstream out;
    out << "# The fault matrix\n\n"
           "Generated from the rows of `tests/faults/FaultRows.cpp` (`test_faults_matrix`; "
           "`OSTREL_WRITE_FAULT_MATRIX=1` writes this file). Each row runs the host program with "
           "the embedded simulator on a loopback subnet of its own: the example mill is armed, a "
           "part program of straight feeds streams, and at its third line the fault is injected "
           "with the simulator's board actions (`sim-...`, see `docs/korvo-host.md`). The row "
           "then checks the end state below. \"Reported\" lists the errors the host is given "
           "after the fault, in order, each exactly once (the last stays the host's error "
           "text); a text ending in ... is matched by its beginning. \"Reconnects\": the plug-in "
           "lost the board and connects again once it answers, with the drives disarmed until "
           "the operator enables. \"Later enable\": the operator enables, the board arms and a "
           "short program runs to its end.\n\n"
           "| row | fault | rate | program | host | board | reported (once each) | reconnects "
           "| later enable |\n"
           "|---|---|---|---|---|---|---|---|---|\n";
    for (const FaultRow& r : FaultRows()) {
        std::string reported;
        for (const std::string& e : r.errors) {
            if (!reported.empty()) reported += ", then ";
            // Appended piece by piece: GCC 12 warns (-Werror=restrict) on "\"" + std::string
            // at -O2.
            reported += '"';
            reported += Cell(e[0] == '*' ? e.substr(1) + "..." : e);
            reported += '"';
        }
        if (reported.empty()) reported = "nothing";
        out << "| " << r.name << " | " << Cell(r.fault) << " | " << r.pollHz << " Hz | "
            << (r.runsToEnd ? "done" : "stopped, its line named") << " | "
            << (r.runsToEnd ? "enabled" : "disabled") << " | "
            << (r.runsToEnd ? "armed" : "disarmed") << " | " << reported << " | "
            << (r.reconnects ? "yes" : "no") << " | "
            << (r.runsToEnd            ? "-"
                : r.laterEnableChecked ? "works"
                                       : "open: the next arm fails")
            << " |\n";
    }
    return out.str();
}

}  // namespace faultmatrix
