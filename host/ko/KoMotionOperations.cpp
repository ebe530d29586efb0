// KoMotionOperations: the ko... operations on motion, the machine profile, registers, host
// signals and the spindle, exported with C linkage; the same pattern as KoOperations.cpp (one
// CoreCall per export, every argument from the plug-in checked before use).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/KorvoCore.h"
#include "host/ko/CoreCall.h"

using korvo::CallContext;
using korvo::CoreCall;
using korvo::HostInstance;
using korvo::InstanceCall;
using korvo::ValidMotor;

namespace {

// Registers keep doubles; the long form truncates toward zero and saturates at the int32 range.
int32_t ToLong(double v) {
    // NaN maps to 0.
    if (std::isnan(v)) return 0;
    // The saturating branches also catch the infinities: 3e9 and +inf give 2147483647, -inf gives
    // INT32_MIN.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(v);
}

// Doubles are written in the shortest form that reads back to the same value ("100", "0.1",
// "12.5", "1e+22"); non-finite values as the C library spells them.
std::string FormatDouble(double v) {
    // Non-finite values are spelled out by hand before to_chars is reached.
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char text[32];
    // to_chars without a format or precision writes the shortest round-trip form, which fits
    // easily in 32 characters for any double.
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

}  // namespace

extern "C" {

// ---- Motion --------------------------------------------------------------------------------

KO_EXPORT int koMotionClearPlanner(int instance) {
    // Each call empties the planner and bumps clearPlannerCount, which kcGetInstanceState reports.
    return InstanceCall(
        "koMotionClearPlanner", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext&, HostInstance& inst) -> int {
            inst.planner.Clear();
            ++inst.clearPlannerCount;
            return KO_OK;
        });
}

KO_EXPORT int koMotionCyclePlannerEx(int instance, KoPlannerRecord* record) {
    return InstanceCall(
        "koMotionCyclePlannerEx", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // The pointer is checked inside the body, so even a null record is logged as an event
            // with its instance argument.
            if (record == nullptr) return KO_ERR_BAD_ARGUMENT;
            const char* notice = nullptr;
            const int r = inst.NextPlannerRecord(record, c.core.Now(), &notice);
            // A notice from the planner is traced even when the call then fails.
            if (notice != nullptr) c.core.Trace(instance, notice);
            // Any nonzero result from NextPlannerRecord becomes the call's result, and no
            // out-values are logged.
            if (r != 0) return r;
            uint32_t valid = 0;
            for (int m = 0; m < KO_MAX_MOTORS; ++m) {
                // One bit per motor with a valid entry: valid motors 0 and 2 give 5.
                if (record->motors[m].valid != 0) valid |= 1u << m;
            }
            // These values are added after the work, yet still land in the event, because CoreCall
            // appends the event only after the body returns.
            c.args.Int("type", record->motionType)
                .Int("moveId", record->moveId)
                .Int("valid", valid)
                .Int("sync", record->syncOutputLine);
            return KO_OK;
        });
}

KO_EXPORT int koMotionGetRigidTapParams(int instance, KoRigidTapRecord* record) {
    return InstanceCall(
        "koMotionGetRigidTapParams", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The whole rigid tap record is copied by assignment.
            if (record == nullptr) return KO_ERR_BAD_ARGUMENT;
            *record = inst.rigidTap;
            return KO_OK;
        });
}

KO_EXPORT int koMotionGetSyncOutput(int instance, int line, KoHandle* io, int* state) {
    return InstanceCall(
        "koMotionGetSyncOutput", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("line", line); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // The pointers are checked before the cursor is touched, so a failed call does not
            // advance the walk.
            if (io == nullptr || state == nullptr) return KO_ERR_BAD_ARGUMENT;
            // The cursor belongs to one line at a time; asking for a different line starts that
            // line from its first output.
            if (line != inst.syncCursorLine) {
                inst.syncCursorLine = line;
                inst.syncCursor = 0;
            }
            auto it = inst.syncLines.find(line);
            // An unknown line and an exhausted one both end with KO_ERR_END. For a line with two
            // outputs, successive calls return the first output, the second, then KO_ERR_END, then
            // the first again.
            if (it == inst.syncLines.end() || inst.syncCursor >= it->second.size()) {
                inst.syncCursor = 0;  // the next call walks the line again
                return KO_ERR_END;
            }
            const korvo::SyncOutput& out = it->second[inst.syncCursor++];
            *io = out.io;
            *state = out.state;
            c.args.Int("io", *io).Int("state", *state);
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetCycleTime(int instance, double seconds) {
    return InstanceCall(
        "koMotionSetCycleTime", instance,
        [&](CallContext& c) { c.Inst(instance).args.Num("seconds", seconds); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The cycle time is stored without any range check and reported in kcGetInstanceState.
            inst.cycleTime = seconds;
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetMoveID(int instance, int moveId) {
    return InstanceCall(
        "koMotionSetMoveID", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("moveId", moveId); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The move id is stored as given and reported in kcGetInstanceState.
            inst.moveId = moveId;
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetPos(int instance, int motor, double counts) {
    return InstanceCall(
        "koMotionSetPos", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("motor", motor).Num("counts", counts); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The motor index is checked in the body, so the event is logged with the bad index.
            // The planner's positions are realigned only by the PlannerFromMotors calls in
            // koMotionSync and koMotionSetProbeComplete.
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            inst.motors[motor].position = counts;
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetProbeComplete(int instance) {
    return InstanceCall(
        "koMotionSetProbeComplete", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The count is reported to the driver through kcGetInstanceState.
            ++inst.probeCompleteCount;
            // The probing move is over where the plug-in put the motors, not where the cleared
            // move would have taken them.
            inst.PlannerFromMotors();
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetProbePos(int instance, int motor, double counts) {
    return InstanceCall(
        "koMotionSetProbePos", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("motor", motor).Num("counts", counts); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            // Probe positions are kept apart from motor positions and are reported in
            // kcGetInstanceState.
            inst.probePosition[motor] = counts;
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetStill(int instance, int motor) {
    return InstanceCall(
        "koMotionSetStill", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("motor", motor); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            // stillCount counts confirmations per motor, and the planner is told separately.
            ++inst.motors[motor].stillCount;
            inst.planner.ConfirmStill(motor);
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetThreadingRate(int instance, double rate) {
    return InstanceCall(
        "koMotionSetThreadingRate", instance,
        [&](CallContext& c) { c.Inst(instance).args.Num("rate", rate); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The rate is stored unchecked and reported in kcGetInstanceState.
            inst.threadingRate = rate;
            return KO_OK;
        });
}

KO_EXPORT int koMotionSetVel(int instance, int motor, double countsPerSecond) {
    return InstanceCall(
        "koMotionSetVel", instance,
        [&](CallContext& c) {
            c.Inst(instance).args.Int("motor", motor).Num("velocity", countsPerSecond);
        },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            // Only the motor's velocity in counts per second changes; the planner is not involved.
            inst.motors[motor].velocity = countsPerSecond;
            return KO_OK;
        });
}

KO_EXPORT int koMotionSync(int instance) {
    return InstanceCall(
        "koMotionSync", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The planner positions are realigned to the motors before the sync is counted.
            inst.PlannerFromMotors();
            ++inst.motionSyncCount;
            return KO_OK;
        });
}

// ---- Motor ---------------------------------------------------------------------------------

KO_EXPORT int koMotorGetInfoStruct(int instance, int motor, KoMotorInfo* info) {
    return InstanceCall(
        "koMotorGetInfoStruct", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("motor", motor); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // The motor is checked before the info pointer; after the fill, the enabled flag and
            // axis are added to the event.
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            if (info == nullptr) return KO_ERR_BAD_ARGUMENT;
            c.core.FillMotorInfo(inst, motor, info);
            c.args.Int("enabled", info->enabled).Int("axis", info->axis);
            return KO_OK;
        });
}

KO_EXPORT int koMotorRegister(int instance, int motor) {
    return InstanceCall(
        "koMotorRegister", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("motor", motor); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            inst.motors[motor].registered = true;
            return KO_OK;
        });
}

KO_EXPORT int koMotorSetHomePos(int instance, int motor, double counts) {
    return InstanceCall(
        "koMotorSetHomePos", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("motor", motor).Num("counts", counts); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            inst.motors[motor].homePosition = counts;
            return KO_OK;
        });
}

// ---- Machine profile -----------------------------------------------------------------------

namespace {

// The write exports reach this through CoreCall, not InstanceCall, so the instance is checked
// here, before section and key.
int ProfileWrite(CallContext& c, int instance, const char* section, const char* key,
                 const std::string& value) {
    HostInstance* inst = c.core.Instance(instance);
    if (inst == nullptr) return KO_ERR_BAD_INSTANCE;
    if (section == nullptr || key == nullptr) return KO_ERR_BAD_ARGUMENT;
    // The durable setting is reapplied on every write, so a change to core.durableProfiles takes
    // effect on the next write.
    inst->profile.SetDurable(c.core.durableProfiles);
    int r = inst->profile.Set(section, key, value);
    // An I/O failure is traced and also returned to the plug-in as the call's result.
    if (r == KO_ERR_IO) {
        c.core.Trace(instance, "profile " + inst->profile.Path() + ": save failed; [" + section +
                                   "] " + key + " kept in memory only");
    }
    return r;
}

}  // namespace

KO_EXPORT int koProfileGetString(int instance, const char* section, const char* key, char* buffer,
                                 int bufferSize, const char* defaultText) {
    return InstanceCall(
        "koProfileGetString", instance,
        [&](CallContext& c) {
            c.Inst(instance)
                .args.Str("section", section)
                .Str("key", key)
                .Int("size", bufferSize)
                .Str("default", defaultText);
        },
        [&](CallContext& c, HostInstance& inst) -> int {
            // A zero or negative bufferSize is refused, since there is no room even for an empty
            // string.
            if (section == nullptr || key == nullptr || buffer == nullptr || bufferSize <= 0) {
                return KO_ERR_BAD_ARGUMENT;
            }
            std::string value;
            // A missing key yields defaultText, or an empty string when defaultText is null.
            if (!inst.profile.Get(section, key, &value)) value = defaultText ? defaultText : "";
            korvo::CopyText(buffer, static_cast<size_t>(bufferSize), value);
            // The logged value is the buffer's contents, so a truncated value is logged as
            // truncated.
            c.args.Str("value", buffer);
            return KO_OK;
        });
}

KO_EXPORT int koProfileWriteDouble(int instance, const char* section, const char* key,
                                   double value) {
    return CoreCall(
        "koProfileWriteDouble",
        [&](CallContext& c) {
            c.Inst(instance).args.Str("section", section).Str("key", key).Num("value", value);
        },
        [&](CallContext& c) -> int {
            // FormatDouble gives text such as "100" for 100.0 and "0.1" for 0.1.
            return ProfileWrite(c, instance, section, key, FormatDouble(value));
        });
}

KO_EXPORT int koProfileWriteInt(int instance, const char* section, const char* key, int value) {
    return CoreCall(
        "koProfileWriteInt",
        [&](CallContext& c) {
            c.Inst(instance).args.Str("section", section).Str("key", key).Int("value", value);
        },
        [&](CallContext& c) -> int {
            // The integer is written in plain decimal: -7 becomes "-7".
            return ProfileWrite(c, instance, section, key, std::to_string(value));
        });
}

KO_EXPORT int koProfileWriteString(int instance, const char* section, const char* key,
                                   const char* value) {
    return CoreCall(
        "koProfileWriteString",
        [&](CallContext& c) {
            c.Inst(instance).args.Str("section", section).Str("key", key).Str("value", value);
        },
        [&](CallContext& c) -> int {
            // This check has to come before the conversion to std::string, which needs a non-null
            // pointer.
            if (value == nullptr) return KO_ERR_BAD_ARGUMENT;
            return ProfileWrite(c, instance, section, key, value);
        });
}

// ---- Registers -----------------------------------------------------------------------------

KO_EXPORT int koRegGetValue(KoHandle reg, double* value) {
    return CoreCall(
        "koRegGetValue", [&](CallContext& c) { c.Handle("reg", reg); },
        [&](CallContext& c) -> int {
            // The handle is checked before the out pointer.
            korvo::HostRegister* r = c.core.Register(reg);
            if (r == nullptr) return KO_ERR_BAD_HANDLE;
            if (value == nullptr) return KO_ERR_BAD_ARGUMENT;
            *value = r->value;
            c.args.Num("value", *value);
            return KO_OK;
        });
}

KO_EXPORT int koRegGetValueLong(KoHandle reg, int32_t* value) {
    return CoreCall(
        "koRegGetValueLong", [&](CallContext& c) { c.Handle("reg", reg); },
        [&](CallContext& c) -> int {
            korvo::HostRegister* r = c.core.Register(reg);
            if (r == nullptr) return KO_ERR_BAD_HANDLE;
            if (value == nullptr) return KO_ERR_BAD_ARGUMENT;
            *value = ToLong(r->value);
            c.args.Int("value", *value);
            return KO_OK;
        });
}

KO_EXPORT int koRegRegister(KoHandle device, const char* name, const char* description, int flags,
                            KoHandle* reg) {
    return CoreCall(
        "koRegRegister",
        [&](CallContext& c) {
            c.Handle("device", device);
            c.args.Str("regName", name).Str("description", description).Int("flags", flags);
        },
        [&](CallContext& c) -> int {
            // The device handle is checked before the name and out pointer.
            korvo::HostDevice* d = c.core.Device(device);
            if (d == nullptr) return KO_ERR_BAD_HANDLE;
            if (name == nullptr || *name == '\0' || reg == nullptr) return KO_ERR_BAD_ARGUMENT;
            auto& regs = c.core.registers;
            // Registering a name that already exists on the same device returns the existing
            // handle with KO_OK; the stored flags and description are left unchanged.
            for (size_t i = 0; i < regs.size(); ++i) {
                if (regs[i].device == device && regs[i].name == name) {
                    *reg = KO_MAKE_HANDLE(KO_HANDLE_KIND_REGISTER, i + 1);
                    c.args.Int("reg", *reg);
                    return KO_OK;
                }
            }
            // The capacity check comes after the duplicate search, so re-registering an existing
            // name still succeeds when the table is full.
            if (regs.size() >= korvo::HostCore::kMaxRegisters) return KO_ERR_FULL;
            korvo::HostRegister r;
            r.device = device;
            // The register takes its instance from the device, not from any argument.
            r.instance = d->instance;
            r.flags = flags;
            r.name = name;
            r.description = description ? description : "";
            regs.push_back(r);
            *reg = KO_MAKE_HANDLE(KO_HANDLE_KIND_REGISTER, regs.size());
            c.args.Int("reg", *reg);
            return KO_OK;
        });
}

KO_EXPORT int koRegSetValue(KoHandle reg, double value) {
    return CoreCall(
        "koRegSetValue", [&](CallContext& c) { c.Handle("reg", reg).args.Num("value", value); },
        [&](CallContext& c) -> int {
            korvo::HostRegister* r = c.core.Register(reg);
            if (r == nullptr) return KO_ERR_BAD_HANDLE;
            // Any double, including NaN or infinity, is stored.
            r->value = value;
            return KO_OK;
        });
}

KO_EXPORT int koRegSetValueLong(KoHandle reg, int32_t value) {
    return CoreCall(
        "koRegSetValueLong", [&](CallContext& c) { c.Handle("reg", reg).args.Int("value", value); },
        [&](CallContext& c) -> int {
            korvo::HostRegister* r = c.core.Register(reg);
            if (r == nullptr) return KO_ERR_BAD_HANDLE;
            // Every int32 value is exactly representable as a double, so the long form reads back
            // unchanged through koRegGetValueLong.
            r->value = value;
            return KO_OK;
        });
}

// ---- Host signals --------------------------------------------------------------------------

KO_EXPORT int koSignalGetHandle(int instance, int signalId, KoHandle* signal) {
    return CoreCall(
        "koSignalGetHandle", [&](CallContext& c) { c.Inst(instance).args.Int("signal", signalId); },
        [&](CallContext& c) -> int {
            // The checks run in order: instance, then signal id, then out pointer. The handle is
            // computed by SignalHandle; nothing is stored.
            if (c.core.Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
            if (signalId < 0 || signalId >= KO_MAX_SIGNALS) return KO_ERR_BAD_INDEX;
            if (signal == nullptr) return KO_ERR_BAD_ARGUMENT;
            *signal = korvo::HostCore::SignalHandle(instance, signalId);
            c.args.Int("handle", *signal);
            return KO_OK;
        });
}

KO_EXPORT int koSignalGetInfoStruct(KoHandle signal, KoSignalInfo* info) {
    return CoreCall(
        "koSignalGetInfoStruct", [&](CallContext& c) { c.Handle("handle", signal); },
        [&](CallContext& c) -> int {
            int n = -1, id = -1;
            // Signal also reports the instance and signal id that FillSignalInfo needs.
            if (c.core.Signal(signal, &n, &id) == nullptr) return KO_ERR_BAD_HANDLE;
            if (info == nullptr) return KO_ERR_BAD_ARGUMENT;
            c.core.FillSignalInfo(n, id, info);
            c.args.Int("enabled", info->enabled)
                .Int("activeLow", info->activeLow)
                .Int("io", info->mappedIo);
            return KO_OK;
        });
}

KO_EXPORT int koSignalGetState(KoHandle signal, int* state) {
    return CoreCall(
        "koSignalGetState", [&](CallContext& c) { c.Handle("handle", signal); },
        [&](CallContext& c) -> int {
            korvo::HostSignal* s = c.core.Signal(signal, nullptr, nullptr);
            if (s == nullptr) return KO_ERR_BAD_HANDLE;
            if (state == nullptr) return KO_ERR_BAD_ARGUMENT;
            *state = s->state;
            c.args.Int("state", *state);
            return KO_OK;
        });
}

KO_EXPORT int koSignalSetState(KoHandle signal, int state) {
    return CoreCall(
        "koSignalSetState",
        [&](CallContext& c) { c.Handle("handle", signal).args.Int("state", state); },
        [&](CallContext& c) -> int {
            korvo::HostSignal* s = c.core.Signal(signal, nullptr, nullptr);
            if (s == nullptr) return KO_ERR_BAD_HANDLE;
            // Any nonzero state is stored as 1.
            s->state = state != 0 ? 1 : 0;
            // A signal mapped to an output drives it (an input drives its signal instead).
            korvo::HostIo* io = c.core.Io(s->io);
            if (io != nullptr && io->type == KO_IO_OUTPUT) {
                // The output is driven at the opposite level for an active-low signal: with
                // activeLow set, state 1 drives the output to 0. An input or an unmapped signal
                // changes only the signal itself.
                io->state = s->state ^ (s->activeLow ? 1 : 0);
            }
            return KO_OK;
        });
}

// ---- Spindle -------------------------------------------------------------------------------

KO_EXPORT int koSpindleGetCommandRPM(int instance, double* rpm) {
    return InstanceCall(
        "koSpindleGetCommandRPM", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // A read-only query; the value is added to the event after it is read.
            if (rpm == nullptr) return KO_ERR_BAD_ARGUMENT;
            *rpm = inst.spindleCommandRPM;
            c.args.Num("rpm", *rpm);
            return KO_OK;
        });
}

KO_EXPORT int koSpindleGetCurrentRange(int instance, int* range) {
    return InstanceCall(
        "koSpindleGetCurrentRange", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // The current range is returned as stored, with no range check.
            if (range == nullptr) return KO_ERR_BAD_ARGUMENT;
            *range = inst.spindleRange;
            c.args.Int("range", *range);
            return KO_OK;
        });
}

KO_EXPORT int koSpindleGetMaxRPM(int instance, int range, double* maxRPM) {
    return InstanceCall(
        "koSpindleGetMaxRPM", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("range", range); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // The range is checked before the pointer, so it must lie between 0 and
            // KO_MAX_SPINDLE_RANGES - 1.
            if (range < 0 || range >= KO_MAX_SPINDLE_RANGES) return KO_ERR_BAD_INDEX;
            if (maxRPM == nullptr) return KO_ERR_BAD_ARGUMENT;
            *maxRPM = inst.spindleMaxRPM[range];
            c.args.Num("maxRPM", *maxRPM);
            return KO_OK;
        });
}

KO_EXPORT int koSpindleSetDirection(int instance, int direction) {
    return InstanceCall(
        "koSpindleSetDirection", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("direction", direction); },
        [&](CallContext&, HostInstance& inst) -> int {
            // Only the sign is kept: 5 becomes 1, -3 becomes -1 and 0 stays 0.
            inst.spindleDirection = direction > 0 ? 1 : (direction < 0 ? -1 : 0);
            return KO_OK;
        });
}

KO_EXPORT int koSpindleSetSensorRPM(int instance, double rpm) {
    return InstanceCall(
        "koSpindleSetSensorRPM", instance,
        [&](CallContext& c) { c.Inst(instance).args.Num("rpm", rpm); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The sensor speed is stored unchecked and reported in kcGetInstanceState.
            inst.spindleSensorRPM = rpm;
            return KO_OK;
        });
}

}  // extern "C"
