// ConditionEvaluator: the table of quantities a script can read, and their comparison.
#include "tools/korvo-host/ConditionEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tools/korvo-host/HostNames.h"

namespace korvohost {

namespace {

struct QuantitySpec {
    const char* name;
    int argc;  // fixed arguments ("events" also takes KEY=VALUE filters after its one)
    const char* args;
    const char* help;
};

constexpr QuantitySpec kQuantities[] = {
    {"result", 0, "",
     "what the plug-in returned to the script's last entry-point call or host message"},
    {"error", 1, "N", "the host's last-error text of instance N"},
    {"enabled", 1, "N", "machine enable state, 1 or 0"},
    {"reg", 2, "N NAME", "value of the plug-in's register NAME"},
    {"position", 2, "N MOTOR", "motor position the plug-in last gave (koMotionSetPos, counts)"},
    {"velocity", 2, "N MOTOR", "motor velocity the plug-in last gave (koMotionSetVel)"},
    {"homepos", 2, "N MOTOR", "home position the plug-in last gave (koMotorSetHomePos)"},
    {"still", 2, "N MOTOR", "koMotionSetStill calls for the motor"},
    {"homed", 2, "N AXIS", "1 once the plug-in completed homing the axis, 0 after a deref"},
    {"homing", 2, "N AXIS", "1 from a home request until completion or deref"},
    {"axis-motor", 3, "N AXIS SLOT", "motor id in an axis slot (-1: none)"},
    {"io", 2, "N NAME", "state of the I/O named NAME, 1 or 0"},
    {"userdata", 2, "N NAME", "the 32-bit user data word of the I/O named NAME"},
    {"signal", 2, "N SIGNAL", "state of a host signal"},
    {"var", 2, "N NUMBER", "numbered variable #NUMBER"},
    {"profile", 3, "N SECTION KEY", "profile text (empty when missing)"},
    {"moveid", 1, "N", "move id the plug-in last gave"},
    {"cycle-time", 1, "N", "planner cycle time the plug-in set, seconds"},
    {"threading-rate", 1, "N", "threading rate the plug-in set"},
    {"spindle-dir", 1, "N", "spindle direction the plug-in set (-1, 0, 1)"},
    {"spindle-rpm", 1, "N", "spindle speed the host commands"},
    {"sensor-rpm", 1, "N", "spindle speed the plug-in reported"},
    {"probe-complete", 1, "N", "koMotionSetProbeComplete calls"},
    {"probe-pos", 2, "N MOTOR", "probe position the plug-in last gave"},
    {"mpg", 2, "N MPG", "sum of koMpgMoveCounts for the MPG"},
    {"mpg-detent", 2, "N MPG", "counts per detent the plug-in set for the MPG"},
    {"planner", 1, "N", "planner cycles still queued"},
    {"sync-count", 1, "N", "koMotionSync calls"},
    {"clear-count", 1, "N", "koMotionClearPlanner calls"},
    {"devices", 0, "", "devices registered by plug-ins"},
    {"plugins", 0, "", "koPluginRegister calls"},
    {"ios", 1, "N", "I/O registered by plug-ins for instance N"},
    {"regs", 1, "N", "registers registered for instance N"},
    {"calls", 1, "OP", "all calls of operation OP (\"*\": any) since the host started"},
    {"events", 1, "OP [KEY=VALUE...]",
     "calls of OP since the last mark whose arguments match every KEY=VALUE"},
    {"log", 0, "", "the host log (koCntlLog and the core's traces): compare with contains"},
    {"program-state", 1, "N",
     "part program of instance N: idle, running, paused, done, stopped, refused or failed"},
    {"program-line", 1, "N", "program line of the move or action being carried out"},
    {"program-error", 1, "N", "why the last program was refused or ended early (\"\" if not)"},
    {"program-percent", 1, "N", "share of the program's moves finished, 0..100"},
    {"board-outputs", 1, "B", "outputs simulated board B applies (its reports' output word)"},
    {"board-output-word", 1, "B", "output word of the last OUTPUT_UPDATE board B received"},
    {"board-leds", 1, "B", "LED word of the last OUTPUT_UPDATE board B received"},
    {"board-float", 2, "B REGISTER",
     "value board B last received for host-to-board float register 0..49"},
    {"board-spindle-analog", 1, "B",
     "spindle analog value (offset 68) of the last OUTPUT_UPDATE board B received"},
    {"board-macro-restarts", 1, "B", "RESTART_DEVICE_MACRO datagrams board B carried out"},
    {"board-sync-pending", 1, "B", "SET_SYNC_OUTPUTS entries board B holds for a later vector"},
    {"board-encoder", 2, "B CHANNEL", "encoder count board B reports for channel 0..15"},
    {"board-armed", 1, "B", "1 while simulated board B's drives are armed, else 0"},
    {"board-graph-streaming", 1, "B", "1 while board B streams motor graph samples, else 0"},
    {"graph-samples", 1, "N", "samples of instance N's last motor graph capture"},
    {"graph-active", 1, "N", "1 while instance N's motor graph capture runs, else 0"},
    {"graph-peak-error", 1, "N", "peak following error of the graphed motor in the capture"},
    {"graph-command-end", 1, "N", "command position of the capture's last sample (counts)"},
    {"graph-actual-end", 1, "N", "actual position of the capture's last sample (counts)"},
    {"graph-overshoot", 1, "N",
     "counts the actual position went beyond the last command, in the move's direction"},
    {"graph-title", 1, "N", "the graph's title after a capture (\"Motor M Graph\")"},
    {"test-move-caption", 1, "N", "caption of the last test-move message (\"\" if none)"},
    {"test-move-text", 1, "N", "text of the last test-move message (\"\" if none)"},
    {"test-move-reverse", 1, "N", "1 while the test move's Reverse box is checked"},
    {"test-move-holdoff", 1, "N", "motion hold-off ticks the last accepted test move set"},
    {"board-enable-mask", 1, "B", "output enable mask of board B's last accepted arm"},
    {"board-received", 2, "B CODE", "datagrams with command code CODE in board B's record"},
    {"board-last", 3, "B CODE OFFSET",
     "the u32 at OFFSET of the last datagram with code CODE board B received"},
    // ---- Spindle, threading and rigid tapping ----
    {"board-last-real", 3, "B CODE OFFSET",
     "the f32 at OFFSET of the last datagram with code CODE board B received"},
    {"board-spindle-rpm", 1, "B", "spindle speed board B measures (its reports, RPM)"},
    {"board-threading", 1, "B", "1 while board B's threading sync is on, else 0"},
    {"board-threading-rpm", 1, "B", "target RPM of board B's threading sync (0 while off)"},
};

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
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

std::string FormatNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

bool ArgInt(const std::string& w, int* out, std::string* error) {
    long long v;
    if (!ParseInt(w, &v) || v < -2147483648LL || v > 2147483647LL) {
        *error = "'" + w + "' is not a whole number";
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// An event argument matches a filter value: strings exactly, numbers numerically.
bool Matches(const nlohmann::json& j, const std::string& want) {
    if (j.is_string()) return j.get<std::string>() == want;
    if (j.is_number()) {
        double w;
        return ParseReal(want, &w) && SameNumber(j.get<double>(), w);
    }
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
        std::snprintf(line, sizeof line, "  %-16s %-18s %s\n", q.name, q.args, q.help);
        out += line;
    }
    out +=
        "  Operators: == != < <= > >= contains !contains (numbers compare with a relative\n"
        "  tolerance of 1e-9; texts exactly; contains on the log: any entry).\n";
    return out;
}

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
        if (i >= words.size() || (!quantityOnly && IsOperator(words[i]))) {
            *error = std::string("'") + q->name + "' takes " + q->args;
            return false;
        }
        out->args.push_back(words[i]);
    }
    if (out->quantity == "events") {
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
    if (i + 2 != words.size() || !IsOperator(words[i])) {
        *error = "expected OPERATOR VALUE after the quantity";
        return false;
    }
    out->op = words[i];
    out->expected = words[i + 1];
    return true;
}

void ConditionEvaluator::Mark() { mark = api.kcEventLastSeq(); }

bool ConditionEvaluator::EventMatches(const Condition& c, const KcEvent& e,
                                      const std::string& text) {
    if (c.args.empty() || (c.args[0] != "*" && c.args[0] != e.op)) return false;
    if (c.filters.empty()) return true;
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

bool ConditionEvaluator::CountEvents(const Condition& c, EventScan* scan, std::string* error) {
    if (scan->nextSeq == 0) scan->nextSeq = mark + 1;
    const uint64_t oldest = api.kcEventOldestSeq();
    if (oldest > scan->nextSeq) {
        scan->lostSome = true;
        scan->nextSeq = oldest;
    }
    std::vector<KcEvent> chunk(1024);
    for (;;) {
        int n = api.kcEventRead(scan->nextSeq, chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        for (int k = 0; k < n; ++k) {
            const KcEvent& e = chunk[static_cast<size_t>(k)];
            scan->nextSeq = e.seq + 1;
            if (c.args.empty() || (c.args[0] != "*" && c.args[0] != e.op)) continue;
            if (EventMatches(c, e, EventArgs(api, e))) ++scan->count;
        }
        if (n < static_cast<int>(chunk.size())) break;
    }
    (void)error;
    return true;
}

bool ConditionEvaluator::Read(const Condition& c, EventScan* scan, Value* out, std::string* error) {
    *out = Value{};
    const std::string& q = c.quantity;
    auto number = [&](double v) {
        out->kind = Value::Number;
        out->number = v;
        return true;
    };
    auto text = [&](const std::string& v) {
        out->kind = Value::Text;
        out->text = v;
        return true;
    };
    auto failed = [&](int r, const std::string& what) {
        *error = what + " (host status " + std::to_string(r) + ")";
        return false;
    };

    if (q == "result") {
        int r = 0;
        if (!readResult(&r, error)) return false;
        return number(r);
    }
    if (q == "devices") return number(api.kcDeviceCount());
    if (q == "plugins") return number(api.kcPluginCount());
    if (q == "calls")
        return number(
            static_cast<double>(api.kcEventCount(c.args[0] == "*" ? nullptr : c.args[0].c_str())));
    if (q == "log") {
        out->kind = Value::TextList;
        int n = api.kcLogCount();
        for (int i = 0; i < n; ++i) {
            KcLogEntry e;
            if (api.kcLogGet(i, &e) == KO_OK) out->list.push_back(e.text);
        }
        return true;
    }
    if (q == "events") {
        EventScan once;
        EventScan* s = scan ? scan : &once;
        if (!CountEvents(c, s, error)) return false;
        return number(static_cast<double>(s->count));
    }

    if (q.rfind("board-", 0) == 0) {
        int board;
        if (!ArgInt(c.args[0], &board, error)) return false;
        std::vector<long long> args;
        for (size_t i = 1; i < c.args.size(); ++i) {
            long long v;
            if (!ParseInt(c.args[i], &v)) {
                *error = "'" + c.args[i] + "' is not a whole number";
                return false;
            }
            args.push_back(v);
        }
        double v = 0.0;
        if (!readBoard) {
            *error = "no simulated board (run with --sim)";
            return false;
        }
        if (!readBoard(board, q, args, &v, error)) return false;
        return number(v);
    }

    int n;
    if (!ArgInt(c.args[0], &n, error)) return false;
    if (q.rfind("graph-", 0) == 0 || q.rfind("test-move-", 0) == 0) {
        if (!readBench || !readBench(q, n, out)) {
            *error = "no test move has run on instance " + c.args[0];
            return false;
        }
        return true;
    }
    if (q.rfind("program-", 0) == 0) {
        if (!readProgram || !readProgram(q, n, out)) {
            *error = "no part program has run on instance " + c.args[0];
            return false;
        }
        return true;
    }
    KcInstanceState st;
    int r = api.kcGetInstanceState(n, &st);
    if (r != KO_OK) return failed(r, "no instance " + c.args[0]);

    if (q == "error") return text(st.lastError);
    if (q == "enabled") return number(st.enabled);
    if (q == "moveid") return number(st.moveId);
    if (q == "cycle-time") return number(st.cycleTime);
    if (q == "threading-rate") return number(st.threadingRate);
    if (q == "spindle-dir") return number(st.spindleDirection);
    if (q == "spindle-rpm") return number(st.spindleCommandRPM);
    if (q == "sensor-rpm") return number(st.spindleSensorRPM);
    if (q == "probe-complete") return number(st.probeCompleteCount);
    if (q == "planner") return number(st.plannerPendingCycles);
    if (q == "sync-count") return number(st.motionSyncCount);
    if (q == "clear-count") return number(st.clearPlannerCount);
    if (q == "ios") return number(api.kcIoCount(n));
    if (q == "regs") return number(api.kcRegCount(n));

    if (q == "reg") {
        KoHandle h;
        if ((r = api.kcRegFind(n, c.args[1].c_str(), &h)) != KO_OK) {
            return failed(r, "no register '" + c.args[1] + "'");
        }
        double v;
        api.kcRegRead(h, &v);
        return number(v);
    }
    if (q == "io" || q == "userdata") {
        KoHandle h;
        if ((r = api.kcIoFind(n, c.args[1].c_str(), &h)) != KO_OK) {
            return failed(r, "no I/O '" + c.args[1] + "'");
        }
        if (q == "userdata") {
            uint32_t w = 0;
            api.kcIoGetUserWord(h, &w);
            return number(w);
        }
        KoIoInfo info;
        api.kcIoGetInfo(h, &info);
        return number(info.state);
    }
    if (q == "profile") {
        char value[KC_TEXT] = "";
        api.kcProfileGet(n, c.args[1].c_str(), c.args[2].c_str(), value, sizeof value);
        return text(value);
    }

    int k;
    if (!ArgInt(c.args[1], &k, error)) return false;
    if (q == "signal") {
        KoSignalInfo info;
        if ((r = api.kcSignalGetInfo(n, k, &info)) != KO_OK) return failed(r, "no signal");
        return number(info.state);
    }
    if (q == "var") {
        double v;
        if ((r = api.kcPoundVarGet(n, k, &v)) != KO_OK) return failed(r, "no variable");
        return number(v);
    }
    if (q == "mpg" || q == "mpg-detent") {
        if (k < 0 || k >= KO_MAX_MPGS) return failed(KO_ERR_BAD_INDEX, "no MPG " + c.args[1]);
        return number(q == "mpg" ? st.mpgCounts[k] : st.mpgCountsPerDetent[k]);
    }
    if (q == "probe-pos") {
        if (k < 0 || k >= KO_MAX_MOTORS) return failed(KO_ERR_BAD_INDEX, "no motor " + c.args[1]);
        return number(st.probePosition[k]);
    }
    if (q == "position" || q == "velocity" || q == "homepos" || q == "still") {
        KoMotorInfo m;
        if ((r = api.kcMotorGetInfo(n, k, &m)) != KO_OK) return failed(r, "no motor " + c.args[1]);
        if (q == "position") return number(m.position);
        if (q == "velocity") return number(m.velocity);
        if (q == "homepos") return number(m.homePosition);
        return number(m.stillCount);
    }
    if (q == "homed" || q == "homing" || q == "axis-motor") {
        KoAxisInfo a;
        if ((r = api.kcAxisGetInfo(n, k, &a)) != KO_OK) return failed(r, "no axis " + c.args[1]);
        if (q == "homed") return number(a.homed);
        if (q == "homing") return number(a.homing);
        int slot;
        if (!ArgInt(c.args[2], &slot, error)) return false;
        if (slot < 0 || slot >= KO_AXIS_MOTOR_SLOTS) return failed(KO_ERR_BAD_INDEX, "no slot");
        return number(a.motorIds[slot]);
    }
    *error = "quantity '" + q + "' cannot be read";
    return false;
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
    return false;
}

}  // namespace korvohost
