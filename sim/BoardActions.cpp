// BoardActions: the table of actions on a simulated board (see the header).
#include "sim/BoardActions.h"

#include <cmath>
#include <sstream>

namespace sim {

namespace {

// True only for a finite value with no fractional part inside low..high, both ends included. NaN
// and infinities fail the first test, so 3.0 passes for 0..63 but 3.5 does not.
bool Whole(double v, double low, double high) {
    return std::isfinite(v) && v == std::floor(v) && v >= low && v <= high;
}

// Writes the reason and returns false, so a check can read "ok || Bad(e, reason)". The reason is
// written only when the left side is false.
bool Bad(std::string* error, const char* what) {
    *error = what;
    return false;
}

// The int32_t limits as doubles, where both are exact. A value that passed Whole against them
// converts to int32_t without leaving its range.
constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;

bool CheckInput(const ActionArgs& a, std::string* e) {
    // Only the input number is checked. The state word may be any number and is applied as on when
    // it is not 0.
    return (a.size() == 2 && Whole(a[0], 0, InputCount - 1)) || Bad(e, "input 0..63");
}

// Shared by "encoder" and "mpg": a channel plus a second number that must be a whole count within
// the int32_t range.
bool CheckEncoder(const ActionArgs& a, std::string* e) {
    if (a.size() != 2 || !Whole(a[0], 0, EncoderCount - 1)) return Bad(e, "channel 0..15");
    return Whole(a[1], kInt32Low, kInt32High) || Bad(e, "a whole number of counts");
}

// size is the number of values the row's shape always yields. Only the motor number is checked
// here; callers check the rest.
bool CheckMotor(const ActionArgs& a, size_t size, std::string* e) {
    return (a.size() == size && Whole(a[0], 0, MotorCount - 1)) || Bad(e, "motor 0..7");
}

// Valid only after CheckMotor has passed, so the index is whole and within the motor range.
int Motor(const ActionArgs& a) { return static_cast<int>(a[0]); }

bool CheckShare(const ActionArgs& a, std::string* e) {
    // Exactly one number between 0 and 1, fractions allowed. NaN fails both comparisons and so
    // gets the reason.
    return (a.size() == 1 && a[0] >= 0.0 && a[0] <= 1.0) || Bad(e, "a share 0..1");
}

// The longest silence or time off the network an action sets: a day.
constexpr double kLongestMs = 86400000.0;

// Each row sets exactly one of machine and board; ApplyAction chooses the path by whether machine
// is null. BoardActions() returns the rows in this order.
const BoardAction kActions[] = {
    {"input", "sim-input B INPUT STATE",
     "simulated board B's digital input 0..63 goes on (1) or off (0)", "# #", CheckInput, nullptr,
     [](SimBoard& b, const ActionArgs& a) { b.SetInput(static_cast<int>(a[0]), a[1] != 0); }},
    {"encoder", "sim-encoder B CHANNEL COUNT",
     "simulated board B's encoder channel 0..15 shows COUNT from now on", "# #", CheckEncoder,
     nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         // The count was checked against the int32_t range, so the cast keeps its value.
         b.SetEncoder(static_cast<int>(a[0]), static_cast<int32_t>(a[1]));
     }},
    {"mpg", "sim-mpg B CHANNEL DETENTS",
     "turn the hand wheel on board B's encoder channel by DETENTS (4 counts each, negative: "
     "backwards)",
     "# #", CheckEncoder, nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         // A hand wheel gives four counts per detent; the count wraps like the board's.
         const int channel = static_cast<int>(a[0]);
         // The current count is taken as unsigned so that adding wraps modulo 2^32 instead of
         // overflowing a signed int.
         const uint32_t now = static_cast<uint32_t>(b.Snapshot().report.encoder[channel]);
         const int32_t detents = static_cast<int32_t>(a[1]);
         // 4 x detents is formed in 64 bits, since detents near the int32_t limit would overflow
         // at 32. Example: count 10 and -1 detent gives 10 + 4294967292, which wraps to 6.
         b.SetEncoder(channel,
                      static_cast<int32_t>(now + static_cast<uint32_t>(int64_t{4} * detents)));
     }},
    {"analog", "sim-analog B CHANNEL VALUE",
     "simulated board B's analog input 0..7 reads VALUE (-32768..32767)", "# #",
     [](const ActionArgs& a, std::string* e) {
         if (a.size() != 2 || !Whole(a[0], 0, AnalogCount - 1)) return Bad(e, "channel 0..7");
         return Whole(a[1], -32768, 32767) || Bad(e, "a value -32768..32767");
     },
     nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         // The value was checked to -32768..32767, so the int16_t cast keeps it.
         b.SetAnalogInput(static_cast<int>(a[0]), static_cast<int16_t>(a[1]));
     }},
    {"float", "sim-float B SLOT REGISTER VALUE",
     "board B reports VALUE for board-to-host float REGISTER in its float slot 0..9 (REGISTER "
     "0..255; the plug-in skips 50 and above)",
     "# # #",
     [](const ActionArgs& a, std::string* e) {
         // Slot and register are checked; the value itself is not checked and is narrowed to
         // float.
         if (a.size() != 3 || !Whole(a[0], 0, 9)) return Bad(e, "slot 0..9");
         return Whole(a[1], 0, 255) || Bad(e, "register number 0..255");
     },
     nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         b.SetBoardFloat(static_cast<int>(a[0]), static_cast<uint8_t>(a[1]),
                         static_cast<float>(a[2]));
     }},
    {"leds", "sim-leds B WORD", "board B reports its board-to-host LED word", "#",
     [](const ActionArgs& a, std::string* e) {
         // Any whole value up to 2^32 - 1, so the uint32_t cast is exact.
         return (a.size() == 1 && Whole(a[0], 0, 4294967295.0)) || Bad(e, "a 32-bit word");
     },
     nullptr,
     [](SimBoard& b, const ActionArgs& a) { b.SetBoardLeds(static_cast<uint32_t>(a[0])); }},
    {"home", "sim-home B MOTOR POSITION INPUT",
     "board B's motor MOTOR has a home switch around POSITION (counts), shown on input INPUT "
     "(-1: none)",
     "# # #",
     [](const ActionArgs& a, std::string* e) {
         if (!CheckMotor(a, 3, e)) return false;
         if (!Whole(a[1], kInt32Low, kInt32High)) return Bad(e, "a whole number of counts");
         // -1 passes here and is stored as the home input unchanged.
         return Whole(a[2], -1, InputCount - 1) || Bad(e, "input -1..63");
     },
     [](MachineSettings& machine, const ActionArgs& a) {
         MotorModel& motor = machine.motors[Motor(a)];
         // Setting a home position always switches the home switch on.
         motor.homeSwitchEnabled = true;
         motor.homeSwitchPosition = static_cast<int32_t>(a[1]);
         motor.homeInput = static_cast<int>(a[2]);
     },
     nullptr},
    {"index", "sim-index B MOTOR SPACING PHASE",
     "board B's motor MOTOR gives an index pulse every SPACING counts, at PHASE + k x SPACING",
     "# # #",
     [](const ActionArgs& a, std::string* e) {
         if (!CheckMotor(a, 3, e)) return false;
         // A spacing of at least 1 count. The phase range below is symmetric, so it excludes the
         // lowest int32_t value.
         if (!Whole(a[1], 1, kInt32High)) return Bad(e, "a spacing of 1 count or more");
         return Whole(a[2], -kInt32High, kInt32High) || Bad(e, "a whole phase in counts");
     },
     [](MachineSettings& machine, const ActionArgs& a) {
         machine.motors[Motor(a)].indexSpacing = static_cast<int32_t>(a[1]);
         machine.motors[Motor(a)].indexPhase = static_cast<int32_t>(a[2]);
     },
     nullptr},
    {"homing-fault", "sim-homing-fault B MOTOR none|hang|fail",
     "board B's homing of MOTOR works (none), stops at home and never finishes (hang), or ends "
     "there without home found (fail)",
     "# none|hang|fail", [](const ActionArgs& a, std::string* e) { return CheckMotor(a, 2, e); },
     [](MachineSettings& machine, const ActionArgs& a) {
         // The value is the keyword's place in "none|hang|fail": none 0, hang 1, fail 2. Any other
         // value maps to None.
         machine.motors[Motor(a)].homingFault = a[1] == 1.0   ? MotorModel::HomingFault::Hang
                                                : a[1] == 2.0 ? MotorModel::HomingFault::Fail
                                                              : MotorModel::HomingFault::None;
     },
     nullptr},
    {"probe", "sim-probe B INPUT MOTOR POSITION [low] | sim-probe B off",
     "board B gets a probe switch on INPUT, touching while MOTOR is at or below POSITION (counts; "
     "low: the input reads 0 on contact); off removes it",
     "off / # # # [low]",
     [](const ActionArgs& a, std::string* e) {
         // Empty values mean the "off" alternative matched, since a literal word carries no
         // number. The numbered alternative always yields four values, the last being the [low]
         // flag as 0 or 1. That flag is not checked.
         if (a.empty()) return true;
         if (a.size() != 4 || !Whole(a[0], 0, InputCount - 1)) return Bad(e, "input 0..63");
         if (!Whole(a[1], 0, MotorCount - 1)) return Bad(e, "motor 0..7");
         return Whole(a[2], kInt32Low, kInt32High) || Bad(e, "a whole number of counts");
     },
     [](MachineSettings& machine, const ActionArgs& a) {
         // No numbers ("off") removes the switch.
         machine.probeSurfaceEnabled = !a.empty();
         // With "off", only the enabled flag changes, and the other probe fields keep their
         // earlier values.
         if (a.empty()) return;
         machine.probeInput = static_cast<int>(a[0]);
         machine.probeMotor = static_cast<int>(a[1]);
         machine.probeSurface = static_cast<int32_t>(a[2]);
         machine.probeActiveLow = a[3] != 0;
     },
     nullptr},
    {"macro", "sim-macro B on|off",
     "whether board B's macro port takes datagrams (off: a macro port that does not answer)",
     "off|on",
     [](const ActionArgs& a, std::string* e) { return a.size() == 1 || Bad(e, "on or off"); },
     nullptr, [](SimBoard& b, const ActionArgs& a) { b.SetMacroPortListening(a[0] != 0); }},
    // ---- Spindle, threading, rigid tapping and test moves ----
    {"refuse", "sim-refuse B CODE STATUS [COUNT]",
     "board B refuses the next COUNT requests with command code CODE (default 1, -1: every one, "
     "0 takes the refusals back) with STATUS, without carrying them out",
     "# # [#=1]",
     [](const ActionArgs& a, std::string* e) {
         // The shape "# # [#=1]" always yields three values, with the count defaulting to 1. Code
         // and status may be any 32-bit word; the count runs from -1 to 1000000.
         return (a.size() == 3 && Whole(a[0], 0, 4294967295.0) && Whole(a[1], 0, 4294967295.0) &&
                 Whole(a[2], -1, 1000000)) ||
                Bad(e, "a command code, a status and a count (-1: all)");
     },
     nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         b.RefuseCommand(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                         static_cast<int>(a[2]));
     }},
    {"servo", "sim-servo B MOTOR pid|lag|exact",
     "board B's motor MOTOR follows its command through a PID loop with the downloaded gains "
     "(pid), through the plain lag (lag, the default), or exactly, within the drive's limits "
     "(exact: a lag without time constant)",
     "# lag|pid|exact", [](const ActionArgs& a, std::string* e) { return CheckMotor(a, 2, e); },
     [](MachineSettings& machine, const ActionArgs& a) {
         MotorModel& model = machine.motors[Motor(a)];
         // The keyword's place in "lag|pid|exact" is lag 0, pid 1 and exact 2. Only pid turns the
         // PID loop on.
         model.pidServo = a[1] == 1.0;
         if (a[1] == 2.0) {
             // exact is the lag with a zero time constant.
             model.servoTimeConstantMs = 0.0;
         } else if (model.servoTimeConstantMs == 0.0) {
             // When leaving exact, the zero time constant is replaced by the default from a
             // value-initialized MotorModel. A nonzero constant set earlier is kept for both lag
             // and pid.
             model.servoTimeConstantMs = MotorModel{}.servoTimeConstantMs;
         }
     },
     nullptr},
    {"drop-reports", "sim-drop-reports B SHARE",
     "board B loses the share 0..1 of its status reports on the way out (0: none)", "#", CheckShare,
     nullptr, [](SimBoard& b, const ActionArgs& a) { b.SetReportLoss(a[0]); }},
    // ---- The network and the board failing ----
    {"silent", "sim-silent B MS",
     "nothing reaches board B and nothing leaves it for MS ms (a pulled cable; the machine runs "
     "on); 0 plugs the cable back in",
     "#",
     [](const ActionArgs& a, std::string* e) {
         // At most a day in milliseconds, which fits uint32_t for the cast below.
         return (a.size() == 1 && Whole(a[0], 0, kLongestMs)) || Bad(e, "0..86400000 ms");
     },
     nullptr, [](SimBoard& b, const ActionArgs& a) { b.GoSilent(static_cast<uint32_t>(a[0])); }},
    {"reboot", "sim-reboot B [OFFLINE]",
     "board B's firmware restarts: session, records and motion buffer lost, off the network for "
     "OFFLINE ms (default 1000)",
     "[#=1000]",
     [](const ActionArgs& a, std::string* e) {
         // The shape's "[#=1000]" fills in 1000 when no number is given, so there is always one
         // value.
         return (a.size() == 1 && Whole(a[0], 0, kLongestMs)) || Bad(e, "0..86400000 ms");
     },
     nullptr, [](SimBoard& b, const ActionArgs& a) { b.Reboot(static_cast<uint32_t>(a[0])); }},
    {"delay", "sim-delay B SHARE [MS]",
     "the share 0..1 of the datagrams to and from board B arrive MS ms late (default 20; 0 "
     "shares: none)",
     "# [#=20]",
     [](const ActionArgs& a, std::string* e) {
         // CheckShare is given a one-element vector holding the share. If it fails, its reason is
         // overwritten by the combined one.
         if (a.size() != 2 || !CheckShare({a[0]}, e)) return Bad(e, "a share 0..1 and a delay");
         return Whole(a[1], 0, 60000) || Bad(e, "a delay of 0..60000 ms");
     },
     nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         b.UpdateFaults([&](FaultSettings& f) {
             // The same share is set in both directions.
             f.delayIncoming = f.delayOutgoing = a[0];
             f.delayMs = static_cast<uint32_t>(a[1]);
         });
     }},
    {"duplicate", "sim-duplicate B SHARE",
     "the share 0..1 of the motion datagrams to board B arrive twice", "#", CheckShare, nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         // The lambda sets only this one field in the settings that UpdateFaults passes in.
         b.UpdateFaults([&](FaultSettings& f) { f.duplicateMotion = a[0]; });
     }},
    {"reorder", "sim-reorder B SHARE",
     "the share 0..1 of the motion datagrams to board B arrive after the one sent next", "#",
     CheckShare, nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         b.UpdateFaults([&](FaultSettings& f) { f.reorderMotion = a[0]; });
     }},
    {"truncate", "sim-truncate B SHARE",
     "the share 0..1 of the datagrams board B sends arrive cut to half their length", "#",
     CheckShare, nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         b.UpdateFaults([&](FaultSettings& f) { f.truncateOutgoing = a[0]; });
     }},
    {"foreign", "sim-foreign B SHARE",
     "a stranger at .250 of board B's subnet sends a copy of the share 0..1 of the datagrams "
     "board B sends to the plug-in (reports with a session id not the board's)",
     "#", CheckShare, nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         b.UpdateFaults([&](FaultSettings& f) { f.foreignOutgoing = a[0]; });
     }},
    {"motion-fault", "sim-motion-fault B drop|refuse|overflow [COUNT] [STATUS]",
     "the next COUNT (default 1) motion blocks with vectors board B receives are lost (drop), "
     "refused with STATUS and not carried out (refuse), or overflow its buffer (overflow)",
     "drop|refuse|overflow [#=1] [#=0]",
     [](const ActionArgs& a, std::string* e) {
         // The shape always yields three values: the keyword's place, a count defaulting to 1 and
         // a status defaulting to 0. The keyword place comes from the list, so it is not checked
         // here.
         if (a.size() != 3 || !Whole(a[1], 1, 1000000)) return Bad(e, "a count of 1..1000000");
         return Whole(a[2], 0, 4294967295.0) || Bad(e, "a status word");
     },
     nullptr,
     [](SimBoard& b, const ActionArgs& a) {
         // Same order as "drop|refuse|overflow", so the keyword's place indexes it directly. For
         // example, refuse is 1 and maps to MotionFault::Refuse.
         const MotionFault kinds[] = {MotionFault::Drop, MotionFault::Refuse,
                                      MotionFault::Overflow};
         b.InjectMotionFault(kinds[static_cast<int>(a[0])], static_cast<int>(a[1]),
                             static_cast<uint32_t>(a[2]));
     }},
    {"stall", "sim-stall B MOTOR",
     "the drive of board B's motor MOTOR stalls: its following error passes the motor's limit "
     "(the following-error fault, while armed)",
     "#", [](const ActionArgs& a, std::string* e) { return CheckMotor(a, 1, e); }, nullptr,
     [](SimBoard& b, const ActionArgs& a) { b.StallMotor(Motor(a)); }},
    {"drive-fault", "sim-drive-fault B",
     "a drive of board B signals a fault: the board's DAC watchdog trips (fault bit 17, while "
     "armed)",
     "", [](const ActionArgs& a, std::string* e) { return a.empty() || Bad(e, "no words"); },
     nullptr, [](SimBoard& b, const ActionArgs&) { b.TripDriveWatchdog(); }},
    {"estop", "sim-estop B on|off", "the emergency stop of board B is pressed (on) or released",
     "off|on",
     [](const ActionArgs& a, std::string* e) { return a.size() == 1 || Bad(e, "on or off"); },
     nullptr, [](SimBoard& b, const ActionArgs& a) { b.SetEmergencyStop(a[0] != 0); }},
};

// Splits on runs of white space with no empty words. Empty text gives an empty list.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Whether the words fit one alternative of a row's shape (the number words are read later).
bool Fits(const std::vector<std::string>& shape, const std::vector<std::string>& words) {
    // w counts the words used so far. The shape fits only if each required entry finds its word
    // and no word is left at the end.
    size_t w = 0;
    for (const std::string& s : shape) {
        // A leading "[" marks both optional flags and optional numbers.
        const bool optional = s.front() == '[';
        if (w == words.size()) {
            // Once the words run out, only optional entries may remain.
            if (!optional) return false;
            continue;
        }
        // Any word fills a number place here. A keyword where a number belongs still fits, and
        // fails later in ReadActionWords as Number.
        if (s == "#" || s.rfind("[#", 0) == 0) {
            ++w;
        } else if (optional) {
            // An optional flag uses a word only when that word equals the flag's name. Otherwise
            // the word stays for the next entry.
            if (words[w] == s.substr(1, s.size() - 2)) ++w;
        } else if (s.find('|') != std::string::npos) {
            // Both sides are wrapped in bars so that only a whole alternative matches. For
            // example, "|off|on|" contains "|on|" but not "|o|".
            if (("|" + s + "|").find("|" + words[w] + "|") == std::string::npos) return false;
            ++w;
        } else {
            if (words[w] != s) return false;
            ++w;
        }
    }
    // Words left over mean the shape does not fit.
    return w == words.size();
}

}  // namespace

// A view of the static table, valid for the whole program.
std::span<const BoardAction> BoardActions() { return kActions; }

const BoardAction* FindBoardAction(std::string_view name) {
    for (const BoardAction& a : kActions) {
        // Exact, case-sensitive match against the first row with that name. nullptr when there is
        // none.
        if (name == a.name) return &a;
    }
    return nullptr;
}

ActionWords ReadActionWords(const BoardAction& action, const std::vector<std::string>& words,
                            NumberReader number, ActionArgs* args, std::string* bad) {
    std::string all = action.words;
    for (size_t from = 0;;) {
        // With no " / " left, bar is npos, and substr then takes the rest of the text as the last
        // alternative.
        const size_t bar = all.find(" / ", from);
        const std::vector<std::string> shape = Split(all.substr(from, bar - from));
        // Alternatives are tried in order, and the first that fits is read.
        if (Fits(shape, words)) {
            // args is cleared only once an alternative fits. On Shape it is left as it was, and on
            // Number it holds the values read before the bad word.
            args->clear();
            size_t w = 0;
            for (const std::string& s : shape) {
                const bool given = w < words.size();
                double v = 0.0;
                // Required numbers are always read; an optional number is read only when a word is
                // left for it.
                if (s == "#" || (s.rfind("[#", 0) == 0 && given)) {
                    if (!number(words[w], &v)) {
                        *bad = words[w];
                        return ActionWords::Number;
                    }
                    ++w;
                } else if (s.rfind("[#=", 0) == 0) {
                    // The default comes from the shape text itself: "[#=20]" gives substr(3, 2) =
                    // "20", so 20.0.
                    v = std::stod(s.substr(3, s.size() - 4));
                } else if (s.front() == '[') {
                    // A flag is 1 and uses its word when given, and 0 otherwise.
                    v = given && words[w] == s.substr(1, s.size() - 2) ? 1.0 : 0.0;
                    if (v != 0.0) ++w;
                } else if (s.find('|') != std::string::npos) {
                    // The keyword's place in the list.
                    const std::string list = "|" + s + "|";
                    // Fits has already matched this keyword, so at is a real position. The loop
                    // counts the bars after the leading one up to at. For example, "exact" in
                    // "|lag|pid|exact|" is at 8, with bars at 4 and 8, so the value is 2.
                    const size_t at = list.find("|" + words[w] + "|");
                    for (size_t i = 1; i <= at; ++i) v += list[i] == '|' ? 1.0 : 0.0;
                    ++w;
                } else {
                    // A literal word is skipped without a value, which is why "off" yields no
                    // values at all.
                    ++w;  // a literal word carries no number
                    continue;
                }
                // Every entry except a literal adds exactly one value, so the value count is fixed
                // for each alternative.
                args->push_back(v);
            }
            return ActionWords::Fit;
        }
        // No alternative fitted, and args is left untouched.
        if (bar == std::string::npos) return ActionWords::Shape;
        // Skips the three characters of " / ".
        from = bar + 3;
    }
}

bool ApplyAction(const BoardAction& action, SimBoard& board, const ActionArgs& args,
                 std::string* error) {
    // The check runs first, so a failing action changes nothing.
    if (!action.check(args, error)) return false;
    if (action.machine != nullptr) {
        // A machine row on a running board goes through UpdateMachine; only board rows call the
        // board function.
        board.UpdateMachine([&](MachineSettings& machine) { action.machine(machine, args); });
    } else {
        action.board(board, args);
    }
    return true;
}

bool ApplyAction(const BoardAction& action, MachineSettings& machine, const ActionArgs& args,
                 std::string* error) {
    // Board-only rows have nothing to change before the start. They are refused before their
    // numbers are checked.
    if (action.machine == nullptr) {
        *error = std::string("sim-") + action.name + " acts on a running board only";
        return false;
    }
    if (!action.check(args, error)) return false;
    action.machine(machine, args);
    return true;
}

}  // namespace sim
