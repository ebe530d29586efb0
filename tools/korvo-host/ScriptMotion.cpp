// ScriptRunner's motion commands: the operator's homing, the machine's axes, motors and
// spindle, and the motion queued in the host's planner (moves, cycles, the rigid tap).
#include <chrono>
#include <thread>

#include "tools/korvo-host/ScriptRunner.h"

namespace korvohost {

namespace {

// Splits "key=value".
bool KeyValue(const std::string& w, std::string* key, std::string* value) {
    // Only the first '=' splits the word: "a=b=c" gives key "a" and value "b=c", and "a=" gives an
    // empty value; a leading '=' is rejected, so the key is never empty.
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = w.substr(0, eq);
    *value = w.substr(eq + 1);
    return true;
}

}  // namespace

bool ScriptRunner::Home(const Line& l) {
    int axis;
    if (l.argc != 2 || !Int(l.w[2], &axis)) return Usage(l);
    // Only requests homing; unlike home-all, it does not wait for the axis to finish.
    return Notified("home", [&] { return core.kcAxisHomeRequest(l.n, axis, KC_NOTIFY_SYNC); });
}

bool ScriptRunner::HomeAll(const Line& l) {
    // The timeout applies to each axis separately, so homing several axes can take longer than ms
    // in all.
    int ms = 60000;
    if (l.argc > 2 || (l.argc == 2 && (!Int(l.w[2], &ms) || ms < 0))) return Usage(l);
    // Z first, as a machine clears the work before the table moves; then X, Y and the rest.
    static constexpr int kOrder[8] = {2, 0, 1, 3, 4, 5, 6, 7};
    // Goes through eight axis numbers in the order given by kOrder; an axis whose info cannot be
    // read or that is disabled is skipped without a message.
    for (const int axis : kOrder) {
        KoAxisInfo info{};
        if (core.kcAxisGetInfo(l.n, axis, &info) != KO_OK || info.enabled == 0) continue;
        if (!Notified("home " + std::to_string(axis),
                      [&] { return core.kcAxisHomeRequest(l.n, axis, KC_NOTIFY_SYNC); })) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Polls every 5 ms until the homing flag clears, the info can no longer be read or the
        // deadline passes; after a failed read, info still holds the last successful reading.
        for (;;) {
            if (core.kcAxisGetInfo(l.n, axis, &info) != KO_OK) break;
            if (info.homing == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The first axis that is still homing or not homed is recorded with Fail, the remaining
        // axes are not requested, and the line returns true.
        if (info.homing != 0 || info.homed == 0) {
            Fail("home-all: axis " + std::to_string(axis) +
                 (info.homing != 0 ? " still homing after " + std::to_string(ms) + " ms"
                                   : " not homed"));
            return true;
        }
    }
    return true;
}

bool ScriptRunner::AxisCommand(const Line& l) {
    const std::vector<std::string>& w = l.w;
    const char* usage =
        "axis N AXIS enable|disable | motors M0 [M1..M5] | home OFFSET SPEED DIR | limits MIN MAX";
    int n, axis;
    // Parses l.w itself with Instance, so the subcommand and its argument count are checked here
    // rather than through argc.
    if (w.size() < 4 || !Instance(w[1], &n) || !Int(w[2], &axis)) {
        return ScriptError(std::string("usage: ") + usage);
    }
    const std::string& what = w[3];
    if ((what == "enable" || what == "disable") && w.size() == 4) {
        return Check(core.kcAxisSetEnabled(n, axis, what == "enable"), "axis " + what);
    }
    if (what == "motors" && w.size() >= 5 && w.size() <= 10) {
        // One to six motor ids follow "motors", and unnamed slots stay -1: "axis 0 2 motors 3 4"
        // sends {3, 4, -1, -1, -1, -1}.
        int32_t ids[KO_AXIS_MOTOR_SLOTS] = {-1, -1, -1, -1, -1, -1};
        for (size_t i = 4; i < w.size(); ++i) {
            // A non-integer id returns false, with no usage text.
            if (!Int(w[i], &ids[i - 4])) return false;
        }
        return Check(core.kcAxisSetMotors(n, axis, ids), "axis motors");
    }
    // "limits MIN MAX" passes the two reals as given; their order is not checked here.
    if (what == "limits" && w.size() == 6) {
        double lo, hi;
        if (!Real(w[4], &lo) || !Real(w[5], &hi)) return false;
        return Check(core.kcAxisSetSoftLimits(n, axis, lo, hi), "axis limits");
    }
    // Homing takes an offset, a speed and an integer direction, each parsed before anything
    // reaches the core.
    if (what == "home" && w.size() == 7) {
        double offset, speed;
        int dir;
        if (!Real(w[4], &offset) || !Real(w[5], &speed) || !Int(w[6], &dir)) return false;
        return Check(core.kcAxisSetHoming(n, axis, offset, speed, dir), "axis home");
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::MotorCommand(const Line& l) {
    const std::vector<std::string>& w = l.w;
    const char* usage = "motor N MOTOR enable|disable | scale CPU VEL ACC | values A B FLAG";
    int n, motor;
    // The layout follows axis: the instance, the motor number, then a subcommand whose word count
    // picks the branch.
    if (w.size() < 4 || !Instance(w[1], &n) || !Int(w[2], &motor)) {
        return ScriptError(std::string("usage: ") + usage);
    }
    const std::string& what = w[3];
    if ((what == "enable" || what == "disable") && w.size() == 4) {
        return Check(core.kcMotorSetEnabled(n, motor, what == "enable"), "motor " + what);
    }
    // "scale CPU VEL ACC" takes three reals, in that order.
    if (what == "scale" && w.size() == 7) {
        double cpu, vel, acc;
        if (!Real(w[4], &cpu) || !Real(w[5], &vel) || !Real(w[6], &acc)) return false;
        return Check(core.kcMotorSetScale(n, motor, cpu, vel, acc), "motor scale");
    }
    // "values A B FLAG" takes three integers and passes them on in order.
    if (what == "values" && w.size() == 7) {
        int a, b, flag;
        if (!Int(w[4], &a) || !Int(w[5], &b) || !Int(w[6], &flag)) return false;
        return Check(core.kcMotorSetValues(n, motor, a, b, flag), "motor values");
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::SpindleCommand(const Line& l) {
    const std::vector<std::string>& w = l.w;
    const char* usage = "spindle N range R | max R RPM | rpm RPM";
    int n;
    // Unlike axis and motor there is no index word, so the subcommand is w[2]: "spindle 0 max 1
    // 24000" sets range 1 to 24000 RPM.
    if (w.size() < 4 || !Instance(w[1], &n)) return ScriptError(std::string("usage: ") + usage);
    const std::string& what = w[2];
    if (what == "range" && w.size() == 4) {
        int range;
        if (!Int(w[3], &range)) return false;
        return Check(core.kcSpindleSetRange(n, range), "spindle range");
    }
    if (what == "max" && w.size() == 5) {
        int range;
        double rpm;
        if (!Int(w[3], &range) || !Real(w[4], &rpm)) return false;
        return Check(core.kcSpindleSetMaxRPM(n, range, rpm), "spindle max");
    }
    if (what == "rpm" && w.size() == 4) {
        double rpm;
        if (!Real(w[3], &rpm)) return false;
        // Only the command RPM goes through Notified; the range and maximum settings are plain
        // Check calls.
        return Notified("spindle rpm",
                        [&] { return core.kcSpindleSetCommandRPM(n, rpm, KC_NOTIFY_SYNC); });
    }
    return ScriptError(std::string("usage: ") + usage);
}

bool ScriptRunner::Move(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + FindCommand("move")->usage);
    }
    double target[KO_MAX_MOTORS] = {};
    uint32_t mask = 0;
    // ms starts at -1 so that leaving it out fails the check below; sync starts at -1 and is
    // passed on unchanged when it is not given.
    int ms = -1, id = 0, sync = -1;
    bool probe = false;
    // Each word is "probe" or KEY=VALUE, and a repeated key overwrites the earlier value.
    for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "probe") {
            probe = true;
            continue;
        }
        std::string key, value;
        if (!KeyValue(w[i], &key, &value)) return ScriptError("'" + w[i] + "' is not KEY=VALUE");
        if (key == "ms") {
            if (!Int(value, &ms)) return false;
        } else if (key == "id") {
            if (!Int(value, &id)) return false;
        } else if (key == "sync") {
            if (!Int(value, &sync)) return false;
        } else {
            int m;
            if (!Int(key, &m) || m < 0 || m >= KO_MAX_MOTORS) {
                return ScriptError("'" + key + "' is not a motor 0..7");
            }
            if (!Real(value, &target[m])) return false;
            // Each motor named sets its bit: "move 0 0=10 2=-5 ms=200" gives mask 0b101 (5),
            // target[0] = 10 and target[2] = -5, with the other targets left at 0.
            mask |= 1u << m;
        }
    }
    // A duration below 1 ms, or no motor target at all, is refused before anything is queued.
    if (ms < 1 || mask == 0)
        return ScriptError("move needs ms=DURATION and at least one MOTOR=TARGET");
    // A probing move goes to its own queue call, which takes no sync line.
    if (probe) {
        if (sync != -1) return ScriptError("a probing move takes no sync=");
        return Check(core.kcPlannerQueueProbeMove(n, mask, target, ms, id), "move");
    }
    return Check(core.kcPlannerQueueMove(n, mask, target, ms, id, sync), "move");
}

bool ScriptRunner::Cycle(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + FindCommand("cycle")->usage);
    }
    // The record starts zeroed, so motors that are not named stay invalid and have no stop report;
    // the sync line defaults to -1.
    KoPlannerRecord record{};
    record.syncOutputLine = -1;
    int count = 1;
    bool typed = false;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string key, value;
        if (!KeyValue(w[i], &key, &value)) return ScriptError("'" + w[i] + "' is not KEY=VALUE");
        int m;
        if (key == "type") {
            if (!Int(value, &record.motionType)) return false;
            typed = true;
        } else if (key == "id") {
            if (!Int(value, &record.moveId)) return false;
        } else if (key == "count") {
            // The record is queued `count` times in a single call; a value below 1 is refused.
            if (!Int(value, &count) || count < 1) return ScriptError("count must be 1 or more");
        } else if (key == "sync") {
            if (!Int(value, &record.syncOutputLine)) return false;
        } else if (key == "stop") {
            if (!Int(value, &m) || m < 0 || m >= KO_MAX_MOTORS)
                return ScriptError("stop=MOTOR 0..7");
            // "stop=M" only sets that motor's stop report; it gives the motor no position.
            record.motors[m].stopReport = 1;
        } else {
            if (!Int(key, &m) || m < 0 || m >= KO_MAX_MOTORS) {
                return ScriptError("'" + key + "' is not a motor 0..7");
            }
            if (!Real(value, &record.motors[m].position)) return false;
            record.motors[m].valid = 1;
        }
    }
    // The type is the only key required; a cycle with no motor positions is still queued.
    if (!typed) return ScriptError("cycle needs type=T");
    return Check(core.kcPlannerQueueRecord(n, &record, count), "cycle");
}

bool ScriptRunner::RigidTap(const Line& l) {
    const std::vector<std::string>& w = l.w;
    int n;
    if (w.size() < 3 || !Instance(w[1], &n)) {
        return ScriptError(std::string("usage: ") + FindCommand("rigid-tap")->usage);
    }
    // The record starts zeroed, so feed and RPM are 0 unless they are given, and the direction
    // defaults to 1.
    KoRigidTapRecord record{};
    record.spindleDirection = 1;
    int motor = -1;
    double start = 0, end = 0;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string key, value;
        if (!KeyValue(w[i], &key, &value)) return ScriptError("'" + w[i] + "' is not KEY=VALUE");
        bool ok = true;
        if (key == "motor") {
            ok = Int(value, &motor);
        } else if (key == "start") {
            ok = Real(value, &start);
        } else if (key == "end") {
            ok = Real(value, &end);
        } else if (key == "feed") {
            ok = Real(value, &record.feedRate);
        } else if (key == "rpm") {
            ok = Real(value, &record.spindleRPM);
        } else if (key == "dir") {
            ok = Int(value, &record.spindleDirection);
        } else {
            return ScriptError("unknown rigid-tap key '" + key + "'");
        }
        // Any value that fails to parse returns false, after Int or Real has reported it.
        if (!ok) return false;
    }
    // Only one motor is set, with start and end both defaulting to 0: "rigid-tap 0 motor=2 end=-10
    // feed=100 rpm=500" marks start[2] at 0 and end[2] at -10 as valid.
    if (motor < 0 || motor >= KO_MAX_MOTORS) return ScriptError("rigid-tap needs motor=0..7");
    record.start[motor].valid = 1;
    record.start[motor].position = start;
    record.end[motor].valid = 1;
    record.end[motor].position = end;
    return Check(core.kcRigidTapSet(n, &record), "rigid-tap");
}

bool ScriptRunner::PlannerFail(const Line& l) {
    int code, count = 1;
    // The code is required and the count defaults to 1, matching the layout of the script-wide
    // fail command but scoped to this instance's planner.
    if (l.argc < 2 || l.argc > 3 || !Int(l.w[2], &code) || (l.argc == 3 && !Int(l.w[3], &count))) {
        return Usage(l);
    }
    return Check(core.kcPlannerFail(l.n, code, count), "planner-fail");
}

bool ScriptRunner::PlannerClear(const Line& l) {
    if (l.argc != 1) return Usage(l);
    // Empties the instance's planner queue; program-stop falls back to the same call when no
    // program is running.
    return Check(core.kcPlannerClear(l.n), "planner-clear");
}

}  // namespace korvohost
