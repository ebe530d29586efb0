// ConditionEvaluator: the table of quantities a script can read, and their comparison.
#include "tools/korvo-host/ConditionEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tools/korvo-host/HostNames.h"
#include "tools/korvo-host/ProgramRunner.h"
#include "tools/korvo-host/SimEmbedding.h"
#include "tools/korvo-host/TestMoveBench.h"

namespace korvohost {

namespace {

bool ArgInt(const std::string& w, int* out, std::string* error) {
    long long v;
    // Rejects anything outside the 32-bit int range before narrowing, so "3000000000" fails with
    // the same message as "abc" rather than wrapping.
    if (!ParseInt(w, &v) || v < -2147483648LL || v > 2147483647LL) {
        *error = "'" + w + "' is not a whole number";
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// One reading of one quantity: the condition's arguments, the sources, and the value it gives.
// The steps shared by several rows (the instance's state, a motor, a simulated board) are its
// operations; each sets the reason when it fails, so a row reads as a chain of them.
class QuantityReading {
public:
    // A reading lives only for one Read call and holds references to the evaluator, the condition
    // and the caller's outputs; every failing step writes its reason through `error` and returns
    // false.
    QuantityReading(ConditionEvaluator& evaluator, const Condition& c, EventScan* scan, Value* out,
                    std::string* error)
        : evaluator(evaluator), api(evaluator.api), c(c), scan(scan), out(out), error(error) {}

    bool Number(double v) {
        out->kind = Value::Number;
        out->number = v;
        return true;
    }
    bool Text(const std::string& v) {
        out->kind = Value::Text;
        out->text = v;
        return true;
    }
    // The overloads let the field templates below pick by the field's type: arithmetic fields
    // convert to double and become a Number, while text fields convert to std::string and become a
    // Text.
    bool Put(double v) { return Number(v); }
    bool Put(const std::string& v) { return Text(v); }
    // Keeps the host's status code in the message, e.g. "no motor 7 (host status N)", so a script
    // author can tell a bad index from an unknown instance.
    bool Failed(int r, const std::string& what) {
        *error = what + " (host status " + std::to_string(r) + ")";
        return false;
    }
    bool Bad(const std::string& what) {
        *error = what;
        return false;
    }
    // The script's `result`.
    bool Result(int* v) { return evaluator.sources.result(v, error); }
    // The calls since the mark that match an "events" condition.
    bool CountEvents(EventScan* s) { return evaluator.CountEvents(c, s); }
    // The whole-number argument i.
    bool Arg(size_t i, int* v) { return ArgInt(c.args[i], v, error); }

    // Instance N (the first argument) and its state.
    bool State(int* n, KcInstanceState* st) {
        if (!Arg(0, n)) return false;
        // The instance number is checked by asking the core for its state; this also serves as the
        // existence check for the helpers that need only N.
        const int r = api.kcGetInstanceState(*n, st);
        return r == KO_OK || Failed(r, "no instance " + c.args[0]);
    }
    bool State(KcInstanceState* st) {
        int n;
        return State(&n, st);
    }
    // Instance N and the handle of the register or I/O named by the second argument.
    bool Register(KoHandle* h) {
        int n, r;
        KcInstanceState st;
        if (!State(&n, &st)) return false;
        // Registers and I/O are looked up by name within instance n, so the same NAME under
        // another instance is a different handle.
        if ((r = api.kcRegFind(n, c.args[1].c_str(), h)) != KO_OK) {
            return Failed(r, "no register '" + c.args[1] + "'");
        }
        return true;
    }
    bool Io(KoHandle* h) {
        int n, r;
        KcInstanceState st;
        if (!State(&n, &st)) return false;
        if ((r = api.kcIoFind(n, c.args[1].c_str(), h)) != KO_OK) {
            return Failed(r, "no I/O '" + c.args[1] + "'");
        }
        return true;
    }
    // Instance N, its state and the number given second (a motor, an axis, an MPG ...).
    bool Indexed(int* n, KcInstanceState* st, int* k) { return State(n, st) && Arg(1, k); }
    bool Motor(KoMotorInfo* m) {
        int n, k, r;
        KcInstanceState st;
        // Indexed parses N and checks the instance before parsing the second argument, so an
        // unknown instance is reported ahead of a malformed index.
        if (!Indexed(&n, &st, &k)) return false;
        if ((r = api.kcMotorGetInfo(n, k, m)) != KO_OK) return Failed(r, "no motor " + c.args[1]);
        return true;
    }
    bool Axis(KoAxisInfo* a) {
        int n, k, r;
        KcInstanceState st;
        if (!Indexed(&n, &st, &k)) return false;
        if ((r = api.kcAxisGetInfo(n, k, a)) != KO_OK) return Failed(r, "no axis " + c.args[1]);
        return true;
    }
    // The arguments after board B, which are whole numbers.
    long long BoardArg(size_t i) const { return boardArgs[i]; }
    // Simulated board B (the first argument) as it is now.
    bool Board(SimBoardView* view) {
        int board;
        // BoardArgs stores every argument after the board number, so BoardArg(0) is the
        // condition's second word. For "board-encoder 0 3", board is 0 and BoardArg(0) is 3.
        if (!BoardArgs(&board)) return false;
        if (!evaluator.sources.board(board, view)) return NoBoard(board);
        return true;
    }
    // The datagrams board B holds with the command code given second.
    bool Datagrams(size_t* count, std::vector<uint8_t>* last) {
        int board;
        if (!BoardArgs(&board)) return false;
        if (!evaluator.sources.datagrams ||
            !evaluator.sources.datagrams(board, static_cast<uint32_t>(boardArgs[0]), count, last)) {
            return NoBoard(board);
        }
        return true;
    }
    // The last of those datagrams, its u32 at the offset given third.
    bool LastWord(uint32_t* word) {
        size_t count = 0;
        std::vector<uint8_t> bytes;
        if (!Datagrams(&count, &bytes)) return false;
        if (bytes.empty()) return Bad("the board has received no datagram with that code");
        // Needs four bytes at the offset. For a 12-byte datagram, offset 8 passes because 8 + 4 =
        // 12, while offset 9 is refused; the bytes are copied as they lie, in the host's byte
        // order.
        if (boardArgs[1] < 0 || static_cast<size_t>(boardArgs[1]) + 4 > bytes.size()) {
            return Bad("offset beyond the datagram");
        }
        std::memcpy(word, bytes.data() + boardArgs[1], sizeof *word);
        return true;
    }
    // Instance N's test move and motor graph.
    bool Graph(GraphReadout* g) {
        int n;
        if (!Arg(0, &n)) return false;
        if (!evaluator.sources.bench || !evaluator.sources.bench(n, g)) {
            return Bad("no test move has run on instance " + c.args[0]);
        }
        return true;
    }
    // The same, for the quantities of a capture's last sample.
    bool Sampled(GraphReadout* g) {
        if (!Graph(g)) return false;
        // Guarantees a non-empty sample list, so readers that use samples.front() and
        // samples.back() never touch an empty vector.
        return !g->samples.empty() || Bad("no test move has run on instance " + c.args[0]);
    }
    // Instance N's part program.
    const ProgramRunner* Program() {
        int n;
        if (!Arg(0, &n)) return nullptr;
        // Returns nullptr with the error already set, so callers need only test the pointer before
        // using it.
        const ProgramRunner* p = evaluator.sources.program ? evaluator.sources.program(n) : nullptr;
        if (p == nullptr) Bad("no part program has run on instance " + c.args[0]);
        return p;
    }

    ConditionEvaluator& evaluator;
    const CoreApi& api;
    const Condition& c;
    EventScan* scan;
    Value* out;
    std::string* error;

private:
    // Each number is parsed before the board source is checked, so a malformed argument is
    // reported even when the run has no simulated board.
    bool BoardArgs(int* board) {
        if (!Arg(0, board)) return false;
        boardArgs.clear();
        for (size_t i = 1; i < c.args.size(); ++i) {
            long long v;
            if (!ParseInt(c.args[i], &v)) return Bad("'" + c.args[i] + "' is not a whole number");
            boardArgs.push_back(v);
        }
        if (!evaluator.sources.board) return Bad("no simulated board (run with --sim)");
        return true;
    }
    bool NoBoard(int board) {
        return Bad("no simulated board " + std::to_string(board) + " (run with --sim)");
    }
    std::vector<long long> boardArgs;
};

namespace {

using Reading = QuantityReading;

// One row per quantity: `argc` fixed arguments are taken by Parse, `args` and `help` feed the
// Table listing, and `read` fills the Value.
struct QuantitySpec {
    const char* name;
    int argc;  // fixed arguments ("events" also takes KEY=VALUE filters after its one)
    const char* args;
    const char* help;
    bool (*read)(Reading& r);
};

// A field of the instance's state, of a simulated board, of the test-move bench.
template <auto Field>
bool StateField(Reading& r) {
    KcInstanceState st;
    return r.State(&st) && r.Put(st.*Field);
}
template <auto Field>
bool MotorField(Reading& r) {
    KoMotorInfo m;
    return r.Motor(&m) && r.Put(m.*Field);
}
template <auto Field>
bool AxisField(Reading& r) {
    KoAxisInfo a;
    return r.Axis(&a) && r.Put(a.*Field);
}
template <auto Field>
bool BoardField(Reading& r) {
    SimBoardView b;
    return r.Board(&b) && r.Put(b.*Field);
}
template <auto Field>
bool GraphField(Reading& r) {
    GraphReadout g;
    return r.Graph(&g) && r.Put(g.*Field);
}

// FindQuantity searches this table in order and Table prints it in the same order, so the row
// order is the order of the help listing.
const QuantitySpec kQuantities[] = {
    {"result", 0, "",
     "what the plug-in returned to the script's last entry-point call or host message",
     [](Reading& r) {
         int v = 0;
         return r.Result(&v) && r.Number(v);
     }},
    {"error", 1, "N", "the host's last-error text of instance N",
     StateField<&KcInstanceState::lastError>},
    {"enabled", 1, "N", "machine enable state, 1 or 0", StateField<&KcInstanceState::enabled>},
    {"reg", 2, "N NAME", "value of the plug-in's register NAME",
     [](Reading& r) {
         KoHandle h;
         double v;
         if (!r.Register(&h)) return false;
         r.api.kcRegRead(h, &v);
         return r.Number(v);
     }},
    {"position", 2, "N MOTOR", "motor position the plug-in last gave (koMotionSetPos, counts)",
     MotorField<&KoMotorInfo::position>},
    {"velocity", 2, "N MOTOR", "motor velocity the plug-in last gave (koMotionSetVel)",
     MotorField<&KoMotorInfo::velocity>},
    {"homepos", 2, "N MOTOR", "home position the plug-in last gave (koMotorSetHomePos)",
     MotorField<&KoMotorInfo::homePosition>},
    {"still", 2, "N MOTOR", "koMotionSetStill calls for the motor",
     MotorField<&KoMotorInfo::stillCount>},
    {"homed", 2, "N AXIS", "1 once the plug-in completed homing the axis, 0 after a deref",
     AxisField<&KoAxisInfo::homed>},
    {"homing", 2, "N AXIS", "1 from a home request until completion or deref",
     AxisField<&KoAxisInfo::homing>},
    {"axis-motor", 3, "N AXIS SLOT", "motor id in an axis slot (-1: none)",
     [](Reading& r) {
         KoAxisInfo a;
         int slot;
         if (!r.Axis(&a) || !r.Arg(2, &slot)) return false;
         // The slot is bounded before motorIds is indexed, since Axis checks only the axis number.
         if (slot < 0 || slot >= KO_AXIS_MOTOR_SLOTS) return r.Failed(KO_ERR_BAD_INDEX, "no slot");
         return r.Number(a.motorIds[slot]);
     }},
    {"io", 2, "N NAME", "state of the I/O named NAME, 1 or 0",
     [](Reading& r) {
         KoHandle h;
         KoIoInfo info;
         if (!r.Io(&h)) return false;
         r.api.kcIoGetInfo(h, &info);
         return r.Number(info.state);
     }},
    {"userdata", 2, "N NAME", "the 32-bit user data word of the I/O named NAME",
     [](Reading& r) {
         KoHandle h;
         uint32_t w = 0;
         if (!r.Io(&h)) return false;
         r.api.kcIoGetUserWord(h, &w);
         return r.Number(w);
     }},
    {"signal", 2, "N SIGNAL", "state of a host signal",
     [](Reading& r) {
         int n, k, s;
         KcInstanceState st;
         KoSignalInfo info;
         if (!r.Indexed(&n, &st, &k)) return false;
         if ((s = r.api.kcSignalGetInfo(n, k, &info)) != KO_OK) return r.Failed(s, "no signal");
         return r.Number(info.state);
     }},
    {"var", 2, "N NUMBER", "numbered variable #NUMBER",
     [](Reading& r) {
         int n, k, s;
         KcInstanceState st;
         double v;
         if (!r.Indexed(&n, &st, &k)) return false;
         if ((s = r.api.kcPoundVarGet(n, k, &v)) != KO_OK) return r.Failed(s, "no variable");
         return r.Number(v);
     }},
    {"profile", 3, "N SECTION KEY", "profile text (empty when missing)",
     [](Reading& r) {
         int n;
         KcInstanceState st;
         // The buffer starts empty, which gives the empty text the help promises when the key is
         // missing.
         char value[KC_TEXT] = "";
         if (!r.State(&n, &st)) return false;
         r.api.kcProfileGet(n, r.c.args[1].c_str(), r.c.args[2].c_str(), value, sizeof value);
         return r.Text(value);
     }},
    {"moveid", 1, "N", "move id the plug-in last gave", StateField<&KcInstanceState::moveId>},
    {"cycle-time", 1, "N", "planner cycle time the plug-in set, seconds",
     StateField<&KcInstanceState::cycleTime>},
    {"threading-rate", 1, "N", "threading rate the plug-in set",
     StateField<&KcInstanceState::threadingRate>},
    {"spindle-dir", 1, "N", "spindle direction the plug-in set (-1, 0, 1)",
     StateField<&KcInstanceState::spindleDirection>},
    {"spindle-rpm", 1, "N", "spindle speed the host commands",
     StateField<&KcInstanceState::spindleCommandRPM>},
    {"sensor-rpm", 1, "N", "spindle speed the plug-in reported",
     StateField<&KcInstanceState::spindleSensorRPM>},
    {"probe-complete", 1, "N", "koMotionSetProbeComplete calls",
     StateField<&KcInstanceState::probeCompleteCount>},
    {"probe-pos", 2, "N MOTOR", "probe position the plug-in last gave",
     [](Reading& r) {
         int n, k;
         KcInstanceState st;
         if (!r.Indexed(&n, &st, &k)) return false;
         // probePosition is a fixed array in the state, so the motor number is bounded here rather
         // than by a host lookup.
         if (k < 0 || k >= KO_MAX_MOTORS)
             return r.Failed(KO_ERR_BAD_INDEX, "no motor " + r.c.args[1]);
         return r.Number(st.probePosition[k]);
     }},
    {"mpg", 2, "N MPG", "sum of koMpgMoveCounts for the MPG",
     [](Reading& r) {
         int n, k;
         KcInstanceState st;
         if (!r.Indexed(&n, &st, &k)) return false;
         if (k < 0 || k >= KO_MAX_MPGS) return r.Failed(KO_ERR_BAD_INDEX, "no MPG " + r.c.args[1]);
         return r.Number(st.mpgCounts[k]);
     }},
    {"mpg-detent", 2, "N MPG", "counts per detent the plug-in set for the MPG",
     [](Reading& r) {
         int n, k;
         KcInstanceState st;
         if (!r.Indexed(&n, &st, &k)) return false;
         if (k < 0 || k >= KO_MAX_MPGS) return r.Failed(KO_ERR_BAD_INDEX, "no MPG " + r.c.args[1]);
         return r.Number(st.mpgCountsPerDetent[k]);
     }},
    {"planner", 1, "N", "planner cycles still queued",
     StateField<&KcInstanceState::plannerPendingCycles>},
    {"sync-count", 1, "N", "koMotionSync calls", StateField<&KcInstanceState::motionSyncCount>},
    {"clear-count", 1, "N", "koMotionClearPlanner calls",
     StateField<&KcInstanceState::clearPlannerCount>},
    {"devices", 0, "", "devices registered by plug-ins",
     [](Reading& r) { return r.Number(r.api.kcDeviceCount()); }},
    {"plugins", 0, "", "koPluginRegister calls",
     [](Reading& r) { return r.Number(r.api.kcPluginCount()); }},
    {"ios", 1, "N", "I/O registered by plug-ins for instance N",
     [](Reading& r) {
         int n;
         KcInstanceState st;
         return r.State(&n, &st) && r.Number(r.api.kcIoCount(n));
     }},
    {"regs", 1, "N", "registers registered for instance N",
     [](Reading& r) {
         int n;
         KcInstanceState st;
         return r.State(&n, &st) && r.Number(r.api.kcRegCount(n));
     }},
    {"calls", 1, "OP", "all calls of operation OP (\"*\": any) since the host started",
     [](Reading& r) {
         const std::string& op = r.c.args[0];
         // "*" is passed as nullptr, which the row's help text describes as counting every
         // operation.
         return r.Number(static_cast<double>(r.api.kcEventCount(op == "*" ? nullptr : op.c_str())));
     }},
    {"events", 1, "OP [KEY=VALUE...]",
     "calls of OP since the last mark whose arguments match every KEY=VALUE",
     [](Reading& r) {
         EventScan once;
         // With a caller-supplied scan, counts accumulate across repeated readings and each call
         // reads only new events; without one, a fresh scan counts from the mark on every call.
         EventScan* s = r.scan ? r.scan : &once;
         return r.CountEvents(s) && r.Number(static_cast<double>(s->count));
     }},
    {"log", 0, "", "the host log (koCntlLog and the core's traces): compare with contains",
     [](Reading& r) {
         r.out->kind = Value::TextList;
         const int n = r.api.kcLogCount();
         for (int i = 0; i < n; ++i) {
             KcLogEntry e;
             // Entries whose kcLogGet does not return KO_OK are skipped, so the list may be
             // shorter than kcLogCount.
             if (r.api.kcLogGet(i, &e) == KO_OK) r.out->list.push_back(e.text);
         }
         return true;
     }},
    {"program-state", 1, "N",
     "part program of instance N: idle, running, paused, done, stopped, refused or failed",
     [](Reading& r) {
         const ProgramRunner* p = r.Program();
         return p != nullptr && r.Text(ProgramRunner::StateName(p->GetState()));
     }},
    {"program-line", 1, "N", "program line of the move or action being carried out",
     [](Reading& r) {
         const ProgramRunner* p = r.Program();
         return p != nullptr && r.Number(p->Line());
     }},
    {"program-error", 1, "N", "why the last program was refused or ended early (\"\" if not)",
     [](Reading& r) {
         const ProgramRunner* p = r.Program();
         return p != nullptr && r.Text(p->LastError());
     }},
    {"program-percent", 1, "N", "share of the program's moves finished, 0..100",
     [](Reading& r) {
         const ProgramRunner* p = r.Program();
         return p != nullptr && r.Number(p->Percent());
     }},
    {"board-outputs", 1, "B", "outputs simulated board B applies (its reports' output word)",
     BoardField<&SimBoardView::outputs>},
    {"board-output-word", 1, "B", "output word of the last OUTPUT_UPDATE board B received",
     BoardField<&SimBoardView::hostOutputs>},
    {"board-leds", 1, "B", "LED word of the last OUTPUT_UPDATE board B received",
     BoardField<&SimBoardView::ledWordFromHost>},
    {"board-float", 2, "B REGISTER",
     "value board B last received for host-to-board float register 0..49",
     [](Reading& r) {
         SimBoardView b;
         if (!r.Board(&b)) return false;
         const long long reg = r.BoardArg(0);
         // The range check uses BoardArg(0), the second word; hostFloats is indexed only after it
         // passes.
         if (reg < 0 || reg >= 50) return r.Bad("register 0..49");
         return r.Number(b.hostFloats[reg]);
     }},
    {"board-spindle-analog", 1, "B",
     "spindle analog value (offset 68) of the last OUTPUT_UPDATE board B received",
     BoardField<&SimBoardView::spindleAnalog>},
    {"board-macro-restarts", 1, "B", "RESTART_DEVICE_MACRO datagrams board B carried out",
     BoardField<&SimBoardView::macroRestarts>},
    {"board-sync-pending", 1, "B", "SET_SYNC_OUTPUTS entries board B holds for a later vector",
     BoardField<&SimBoardView::pendingSyncOutputs>},
    {"board-encoder", 2, "B CHANNEL", "encoder count board B reports for channel 0..15",
     [](Reading& r) {
         SimBoardView b;
         if (!r.Board(&b)) return false;
         const long long channel = r.BoardArg(0);
         // Channels are bounded to 0..15 before the view's encoder array is indexed.
         if (channel < 0 || channel >= 16) return r.Bad("channel 0..15");
         return r.Number(b.encoder[channel]);
     }},
    {"board-armed", 1, "B", "1 while simulated board B's drives are armed, else 0",
     BoardField<&SimBoardView::armed>},
    {"board-graph-streaming", 1, "B", "1 while board B streams motor graph samples, else 0",
     BoardField<&SimBoardView::graphStreaming>},
    {"graph-samples", 1, "N", "samples of instance N's last motor graph capture",
     [](Reading& r) {
         GraphReadout g;
         return r.Graph(&g) && r.Number(static_cast<double>(g.samples.size()));
     }},
    {"graph-active", 1, "N", "1 while instance N's motor graph capture runs, else 0",
     GraphField<&GraphReadout::active>},
    {"graph-peak-error", 1, "N", "peak following error of the graphed motor in the capture",
     GraphField<&GraphReadout::peakFollowError>},
    {"graph-command-end", 1, "N", "command position of the capture's last sample (counts)",
     [](Reading& r) {
         GraphReadout g;
         return r.Sampled(&g) && r.Number(g.samples.back().command);
     }},
    {"graph-actual-end", 1, "N", "actual position of the capture's last sample (counts)",
     [](Reading& r) {
         GraphReadout g;
         return r.Sampled(&g) && r.Number(g.samples.back().actual);
     }},
    {"graph-overshoot", 1, "N",
     "counts the actual position went beyond the last command, in the move's direction",
     [](Reading& r) {
         GraphReadout g;
         if (!r.Sampled(&g)) return false;
         const double end = g.samples.back().command;
         // The direction is taken from the first command to the last. For commands 0 → 1000 with
         // the actual peaking at 1012, the result is 12. For 1000 → 0 with the actual reaching −5,
         // (−5 − 0)·(−1) gives 5. Undershoot leaves it at 0.
         const double direction = end >= g.samples.front().command ? 1.0 : -1.0;
         double beyond = 0.0;
         for (const auto& s : g.samples) beyond = std::max(beyond, (s.actual - end) * direction);
         return r.Number(beyond);
     }},
    {"graph-title", 1, "N", "the graph's title after a capture (\"Motor M Graph\")",
     GraphField<&GraphReadout::title>},
    {"test-move-caption", 1, "N", "caption of the last test-move message (\"\" if none)",
     GraphField<&GraphReadout::caption>},
    {"test-move-text", 1, "N", "text of the last test-move message (\"\" if none)",
     GraphField<&GraphReadout::text>},
    {"test-move-reverse", 1, "N", "1 while the test move's Reverse box is checked",
     GraphField<&GraphReadout::reverse>},
    {"test-move-holdoff", 1, "N", "motion hold-off ticks the last accepted test move set",
     GraphField<&GraphReadout::holdOff>},
    {"board-enable-mask", 1, "B", "output enable mask of board B's last accepted arm",
     BoardField<&SimBoardView::outputEnableMask>},
    {"board-received", 2, "B CODE", "datagrams with command code CODE in board B's record",
     [](Reading& r) {
         size_t count = 0;
         std::vector<uint8_t> last;
         return r.Datagrams(&count, &last) && r.Number(static_cast<double>(count));
     }},
    {"board-last", 3, "B CODE OFFSET",
     "the u32 at OFFSET of the last datagram with code CODE board B received",
     [](Reading& r) {
         uint32_t word = 0;
         return r.LastWord(&word) && r.Number(word);
     }},
    // ---- Spindle, threading and rigid tapping ----
    {"board-last-real", 3, "B CODE OFFSET",
     "the f32 at OFFSET of the last datagram with code CODE board B received",
     [](Reading& r) {
         uint32_t word = 0;
         float real = 0.0f;
         if (!r.LastWord(&word)) return false;
         // Reinterprets the same four bytes as a float instead of converting the integer value.
         std::memcpy(&real, &word, sizeof real);
         return r.Number(real);
     }},
    {"board-spindle-rpm", 1, "B", "spindle speed board B measures (its reports, RPM)",
     BoardField<&SimBoardView::spindleSpeed>},
    {"board-threading", 1, "B", "1 while board B's threading sync is on, else 0",
     BoardField<&SimBoardView::threadingEnabled>},
    {"board-threading-rpm", 1, "B", "target RPM of board B's threading sync (0 while off)",
     BoardField<&SimBoardView::threadingRpm>},
    {"board-underruns", 1, "B",
     "times board B's motion buffer ran empty while the commanded motion still moved",
     BoardField<&SimBoardView::underruns>},
    {"board-faults", 1, "B", "times board B disarmed itself for a fault",
     BoardField<&SimBoardView::faults>},
    {"board-vectors", 1, "B", "motion vectors board B executed",
     BoardField<&SimBoardView::vectorsExecuted>},
    {"board-violations", 1, "B", "datagrams board B found malformed against the catalogue",
     BoardField<&SimBoardView::violations>},
    {"board-tick-late", 1, "B",
     "p99 of how late the plug-in's per-tick packets reached board B over the last 10 s, us",
     BoardField<&SimBoardView::tickLateP99Micros>},
    {"board-tick-late-max", 1, "B",
     "the latest of the plug-in's per-tick packets at board B over the last 10 s, us",
     BoardField<&SimBoardView::tickLateMaxMicros>},
};

// Parse uses these words to tell where a quantity's arguments stop, so an argument can never be
// spelled like an operator.
constexpr const char* kOperators[] = {"==", "!=", "<", "<=", ">", ">=", "contains", "!contains"};

const QuantitySpec* FindQuantity(const std::string& name) {
    for (const QuantitySpec& q : kQuantities) {
        if (name == q.name) return &q;
    }
    return nullptr;
}

bool IsOperator(const std::string& w) {
    return std::find_if(std::begin(kOperators), std::end(kOperators),
                        [&](const char* op) { return w == op; }) != std::end(kOperators);
}

bool SameNumber(double a, double b) {
    // The tolerance is relative with a floor of 1e-9. Comparing 1e9 with 1e9 + 0.5 gives a
    // tolerance of 1.0, so they are equal; near zero the tolerance is an absolute 1e-9.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

std::string FormatNumber(double v) {
    char text[40];
    // Ten significant digits, so 0.1 prints as "0.1" rather than with its binary tail.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// An event argument matches a filter value: strings exactly, numbers numerically.
bool Matches(const nlohmann::json& j, const std::string& want) {
    if (j.is_string()) return j.get<std::string>() == want;
    if (j.is_number()) {
        double w;
        return ParseReal(want, &w) && SameNumber(j.get<double>(), w);
    }
    // Values that are neither strings nor numbers, e.g. a boolean or null, match when their JSON
    // text equals the filter, so "true" matches true.
    return j.dump() == want;
}

}  // namespace

std::string Condition::Describe() const {
    std::string out = quantity;
    for (const auto& a : args)
        out += " " + (a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
    for (const auto& f : filters) out += " " + f.first + "=" + f.second;
    if (!op.empty()) out += " " + op + " \"" + expected + "\"";
    return out;
}

std::string Value::Show() const {
    switch (kind) {
        case Number:
            return FormatNumber(number);
        case Text:
            return "\"" + text + "\"";
        case TextList: {
            std::string out = std::to_string(list.size()) + " entries";
            // The log is summarised as its entry count and its last entry rather than printed in
            // full.
            if (!list.empty()) out += ", last \"" + list.back() + "\"";
            return out;
        }
    }
    return {};
}

std::string ConditionEvaluator::Table() {
    std::string out;
    for (const QuantitySpec& q : kQuantities) {
        char line[200];
        // The name and argument columns are padded to fixed widths; a row longer than 199
        // characters is cut off by snprintf.
        std::snprintf(line, sizeof line, "  %-16s %-18s %s\n", q.name, q.args, q.help);
        out += line;
    }
    out +=
        "  Operators: == != < <= > >= contains !contains (numbers compare with a relative\n"
        "  tolerance of 1e-9; texts exactly; contains on the log: any entry).\n";
    return out;
}

// With quantityOnly the words must end after the quantity and its arguments; otherwise exactly an
// operator and one value must follow, as in "reg 0 Spindle >= 3".
bool ConditionEvaluator::Parse(const std::vector<std::string>& words, size_t first,
                               bool quantityOnly, Condition* out, std::string* error) const {
    *out = Condition{};
    if (first >= words.size()) {
        *error = "a quantity is missing";
        return false;
    }
    const QuantitySpec* q = FindQuantity(words[first]);
    if (q == nullptr) {
        *error = "unknown quantity '" + words[first] + "'";
        return false;
    }
    out->quantity = q->name;
    size_t i = first + 1;
    for (int a = 0; a < q->argc; ++a, ++i) {
        // An operator found where an argument is due means too few arguments were given, so "reg 0
        // == 3" is refused with the usage string.
        if (i >= words.size() || (!quantityOnly && IsOperator(words[i]))) {
            *error = std::string("'") + q->name + "' takes " + q->args;
            return false;
        }
        out->args.push_back(words[i]);
    }
    if (out->quantity == "events") {
        // Filters run until the first operator word. "=x" is refused because the key is empty,
        // while "k=" is kept with an empty value.
        for (; i < words.size() && !IsOperator(words[i]); ++i) {
            size_t eq = words[i].find('=');
            if (eq == std::string::npos || eq == 0) {
                *error = "event filter '" + words[i] + "' is not KEY=VALUE";
                return false;
            }
            out->filters.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
        }
    }
    if (quantityOnly) {
        if (i != words.size()) {
            *error = "unexpected '" + words[i] + "'";
            return false;
        }
        return true;
    }
    // Exactly two words must remain, so a missing value or extra trailing words are both refused.
    if (i + 2 != words.size() || !IsOperator(words[i])) {
        *error = "expected OPERATOR VALUE after the quantity";
        return false;
    }
    out->op = words[i];
    out->expected = words[i + 1];
    return true;
}

// Records the newest event sequence so that "events" conditions count only calls made after this
// point.
void ConditionEvaluator::Mark() { mark = api.kcEventLastSeq(); }

bool ConditionEvaluator::EventMatches(const Condition& c, const KcEvent& e,
                                      const std::string& text) {
    // Also checked in CountEvents before the argument text is fetched; this repeat makes
    // EventMatches correct when called on its own.
    if (c.args.empty() || (c.args[0] != "*" && c.args[0] != e.op)) return false;
    if (c.filters.empty()) return true;
    // Parsing without exceptions yields a discarded value on bad text, which is not an object, so
    // every key filter other than instance and result then fails.
    nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
    for (const auto& [key, want] : c.filters) {
        bool match;
        if (key == "instance") {
            match = Matches(e.instance, want);
        } else if (key == "result") {
            match = Matches(e.result, want);
        } else {
            match = args.is_object() && args.contains(key) && Matches(args[key], want);
        }
        if (!match) return false;
    }
    return true;
}

bool ConditionEvaluator::CountEvents(const Condition& c, EventScan* scan) {
    // nextSeq 0 marks a fresh scan, which starts just after the mark.
    if (scan->nextSeq == 0) scan->nextSeq = mark + 1;
    const uint64_t oldest = api.kcEventOldestSeq();
    // Events older than the core still holds are gone; the scan records the loss in lostSome and
    // resumes at the oldest one kept, so the count can be too low.
    if (oldest > scan->nextSeq) {
        scan->lostSome = true;
        scan->nextSeq = oldest;
    }
    // Reads in chunks of 1024, advancing nextSeq past each event; a chunk shorter than the buffer
    // means the end was reached.
    std::vector<KcEvent> chunk(1024);
    for (;;) {
        int n = api.kcEventRead(scan->nextSeq, chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        for (int k = 0; k < n; ++k) {
            const KcEvent& e = chunk[static_cast<size_t>(k)];
            scan->nextSeq = e.seq + 1;
            // Filtering on the operation first avoids fetching and parsing argument text for
            // unrelated events.
            if (c.args.empty() || (c.args[0] != "*" && c.args[0] != e.op)) continue;
            if (EventMatches(c, e, EventArgs(api, e))) ++scan->count;
        }
        if (n < static_cast<int>(chunk.size())) break;
    }
    return true;
}

bool ConditionEvaluator::Read(const Condition& c, EventScan* scan, Value* out, std::string* error) {
    *out = Value{};
    const QuantitySpec* q = FindQuantity(c.quantity);
    if (q == nullptr) {
        *error = "quantity '" + c.quantity + "' cannot be read";
        return false;
    }
    QuantityReading reading(*this, c, scan, out, error);
    return q->read(reading);
}

bool ConditionEvaluator::Holds(const Condition& c, EventScan* scan, std::string* actual,
                               std::string* error) {
    Value v;
    if (!Read(c, scan, &v, error)) return false;
    *actual = v.Show();
    const std::string& op = c.op;
    const std::string& want = c.expected;
    switch (v.kind) {
        case Value::Number: {
            double w;
            // The expected word is parsed as a real first and only then as a whole number; a word
            // that neither accepts is an error, not a false condition.
            if (!ParseReal(want, &w)) {
                long long named;
                if (!ParseInt(want, &named)) {
                    *error = "'" + want + "' is not a number";
                    return false;
                }
                w = static_cast<double>(named);
            }
            if (op == "==") return SameNumber(v.number, w);
            if (op == "!=") return !SameNumber(v.number, w);
            // The strict comparisons exclude values within tolerance, so 1.0 < 1.0 + 1e-12 is
            // false while <= is true.
            if (op == "<") return v.number < w && !SameNumber(v.number, w);
            if (op == "<=") return v.number <= w || SameNumber(v.number, w);
            if (op == ">") return v.number > w && !SameNumber(v.number, w);
            if (op == ">=") return v.number >= w || SameNumber(v.number, w);
            *error = "'" + op + "' does not apply to a number";
            return false;
        }
        case Value::Text:
            if (op == "==") return v.text == want;
            if (op == "!=") return v.text != want;
            if (op == "contains") return v.text.find(want) != std::string::npos;
            if (op == "!contains") return v.text.find(want) == std::string::npos;
            *error = "'" + op + "' does not apply to a text";
            return false;
        case Value::TextList: {
            // On the log, contains and == hold when any entry matches, and their negations when
            // none does.
            auto any = [&](auto pred) { return std::any_of(v.list.begin(), v.list.end(), pred); };
            if (op == "contains")
                return any([&](const std::string& s) { return s.find(want) != std::string::npos; });
            if (op == "!contains")
                return !any(
                    [&](const std::string& s) { return s.find(want) != std::string::npos; });
            if (op == "==") return any([&](const std::string& s) { return s == want; });
            if (op == "!=") return !any([&](const std::string& s) { return s == want; });
            *error = "'" + op + "' does not apply to the log";
            return false;
        }
    }
    // Reached only for a kind not handled above; the condition then counts as not holding, with no
    // error text set.
    return false;
}

}  // namespace korvohost
