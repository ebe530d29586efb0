// ControlMachine: the kc... control operations that configure and drive the machine: axes,
// motors, I/O and host signals, registers, spindle, planner and profile. Same pattern as
// ControlOperations.cpp; every index and handle is range-checked before use.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/kc/ControlCall.h"

using korvo::Control;
using korvo::ControlInstance;
using korvo::CopyText;
using korvo::HostCore;
using korvo::HostInstance;
using korvo::Locked;
using korvo::LockedInstance;
using korvo::Notification;

namespace {
// Axis indexes run from 0 to KO_MAX_AXES - 1. Every axis call below checks this inside the locked
// body, after the instance has been found, so a bad instance reports KO_ERR_BAD_INSTANCE before a
// bad axis reports KO_ERR_BAD_INDEX.
bool ValidAxis(int a) { return a >= 0 && a < KO_MAX_AXES; }
// Motor indexes follow the same rule, 0 to KO_MAX_MOTORS - 1, and are checked at the same point.
bool ValidMotor(int m) { return m >= 0 && m < KO_MAX_MOTORS; }
}  // namespace

extern "C" {

// ---- Axes and motors -----------------------------------------------------------------------

KO_EXPORT int kcAxisGetInfo(int instance, int axis, KoAxisInfo* out) {
    // The checks run in a fixed order: instance, then axis index, then the output pointer. A bad
    // axis with a null out therefore reports KO_ERR_BAD_INDEX.
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        core.FillAxisInfo(inst, axis, out);
        return KO_OK;
    });
}

KO_EXPORT int kcAxisSetEnabled(int instance, int axis, int enabled) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        // Any nonzero value enables the axis, and the stored flag is a plain bool.
        inst.axes[static_cast<size_t>(axis)].enabled = enabled != 0;
        return KO_OK;
    });
}

KO_EXPORT int kcAxisSetMotors(int instance, int axis, const int32_t motorIds[KO_AXIS_MOTOR_SLOTS]) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        if (motorIds == nullptr) return KO_ERR_BAD_ARGUMENT;
        // Every slot is checked before any is written, so one bad id leaves the axis's whole motor
        // list as it was. An id of -1 is accepted, as is any id from 0 to KO_MAX_MOTORS - 1.
        for (int s = 0; s < KO_AXIS_MOTOR_SLOTS; ++s) {
            if (motorIds[s] < -1 || motorIds[s] >= KO_MAX_MOTORS) return KO_ERR_BAD_INDEX;
        }
        for (int s = 0; s < KO_AXIS_MOTOR_SLOTS; ++s) {
            inst.axes[static_cast<size_t>(axis)].motors[static_cast<size_t>(s)] = motorIds[s];
        }
        return KO_OK;
    });
}

KO_EXPORT int kcAxisSetHoming(int instance, int axis, double homeOffset, double homeSpeedPercent,
                              int homeDirection) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
        korvo::HostAxis& a = inst.axes[static_cast<size_t>(axis)];
        a.homeOffset = homeOffset;
        a.homeSpeedPercent = homeSpeedPercent;
        // The direction is reduced to a sign. A negative value gives -1, while zero and positive
        // values give 1, so a caller passing 0 gets the positive direction.
        a.homeDirection = homeDirection < 0 ? -1 : 1;
        return KO_OK;
    });
}

KO_EXPORT int kcAxisHomeRequest(int instance, int axis, int notify) {
    return ControlInstance(
        notify, instance,
        [&](HostCore&, HostInstance& inst, std::vector<Notification>& out) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            korvo::HostAxis& a = inst.axes[static_cast<size_t>(axis)];
            // homing is set and homed is cleared even when notify is KC_NOTIFY_NONE, in which case
            // nobody hears MSG_HOME_AXIS.
            a.homing = true;
            a.homed = false;
            // The message carries the axis index in param1 and 0 in param2.
            out.push_back({instance, MSG_HOME_AXIS, axis, 0});
            return KO_OK;
        });
}

KO_EXPORT int kcMotorGetInfo(int instance, int motor, KoMotorInfo* out) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        core.FillMotorInfo(inst, motor, out);
        return KO_OK;
    });
}

KO_EXPORT int kcMotorSetEnabled(int instance, int motor, int enabled) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
        inst.motors[static_cast<size_t>(motor)].enabled = enabled != 0;
        return KO_OK;
    });
}

KO_EXPORT int kcMotorSetScale(int instance, int motor, double countsPerUnit, double maxVelocity,
                              double maxAccel) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
        // All three values are checked before any is stored, so a NaN or infinite value in one of
        // them leaves the motor's scale unchanged.
        if (!std::isfinite(countsPerUnit) || !std::isfinite(maxVelocity) ||
            !std::isfinite(maxAccel)) {
            return KO_ERR_BAD_ARGUMENT;
        }
        korvo::HostMotor& m = inst.motors[static_cast<size_t>(motor)];
        m.countsPerUnit = countsPerUnit;
        m.maxVelocity = maxVelocity;
        m.maxAccel = maxAccel;
        return KO_OK;
    });
}

KO_EXPORT int kcMotorSetValues(int instance, int motor, int32_t valueA, int32_t valueB,
                               int32_t flag) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (!ValidMotor(motor)) return KO_ERR_BAD_INDEX;
        korvo::HostMotor& m = inst.motors[static_cast<size_t>(motor)];
        m.valueA = valueA;
        m.valueB = valueB;
        // The flag is normalised to 0 or 1, whatever nonzero value was passed.
        m.flag = flag != 0 ? 1 : 0;
        return KO_OK;
    });
}

// ---- I/O and host signals ------------------------------------------------------------------

KO_EXPORT int kcIoFind(int instance, const char* name, KoHandle* io) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance&) -> int {
        // Only ios of the calling instance match, by exact name, and the first one in list order
        // wins.
        if (name == nullptr || io == nullptr) return KO_ERR_BAD_ARGUMENT;
        for (size_t i = 0; i < core.ios.size(); ++i) {
            if (core.ios[i].instance == instance && core.ios[i].name == name) {
                *io = KO_MAKE_HANDLE(KO_HANDLE_KIND_IO, i + 1);
                return KO_OK;
            }
        }
        return KO_ERR_NOT_FOUND;
    });
}

KO_EXPORT int kcIoGetInfo(KoHandle io, KoIoInfo* out) {
    return Locked([&](HostCore& core) -> int {
        // The handle is checked before the output pointer, so a handle that does not resolve
        // reports KO_ERR_BAD_HANDLE even with a null out.
        if (core.Io(io) == nullptr) return KO_ERR_BAD_HANDLE;
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        core.FillIoInfo(io, out);
        return KO_OK;
    });
}

KO_EXPORT int kcIoGetUserWord(KoHandle io, uint32_t* word) {
    return Locked([&](HostCore& core) -> int {
        korvo::HostIo* p = core.Io(io);
        if (p == nullptr) return KO_ERR_BAD_HANDLE;
        if (word == nullptr) return KO_ERR_BAD_ARGUMENT;
        *word = p->userWord;
        return KO_OK;
    });
}

// Uses Control rather than ControlInstance because only the io handle is given, and the message is
// addressed to p->instance.
KO_EXPORT int kcIoSetState(KoHandle io, int state, int notify) {
    return Control(notify, [&](HostCore& core, std::vector<Notification>& out) -> int {
        korvo::HostIo* p = core.Io(io);
        if (p == nullptr) return KO_ERR_BAD_HANDLE;
        core.SetIoState(io, state);
        // Only outputs announce a change. param2 is p->state as it stands after SetIoState.
        // Setting an input queues no message.
        if (p->type == KO_IO_OUTPUT) out.push_back({p->instance, MSG_OUTPUT_CHANGED, io, p->state});
        return KO_OK;
    });
}

KO_EXPORT int kcIoRegisterForeign(int instance, const char* name, const char* description, int type,
                                  uint32_t userWord, KoHandle* io) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance&) -> int {
        // The name must be non-empty, while the description may be null and is then stored as an
        // empty string.
        if (name == nullptr || *name == '\0' || io == nullptr) return KO_ERR_BAD_ARGUMENT;
        if (type != KO_IO_INPUT && type != KO_IO_OUTPUT) return KO_ERR_BAD_ARGUMENT;
        if (core.ios.size() >= HostCore::kMaxIos) return KO_ERR_FULL;
        KoHandle device = KO_HANDLE_NONE;
        // Looks for this instance's foreign device. Without a break, the last match in list order
        // is used. On an instance's first registration none exists and one is made below, so later
        // registrations attach to that device.
        for (size_t i = 0; i < core.devices.size(); ++i) {
            if (core.devices[i].foreign && core.devices[i].instance == instance) {
                device = KO_MAKE_HANDLE(KO_HANDLE_KIND_DEVICE, i + 1);
            }
        }
        if (device == KO_HANDLE_NONE) {
            // Both list limits are checked before anything is appended, so a full device list also
            // leaves the io list untouched.
            if (core.devices.size() >= HostCore::kMaxDevices) return KO_ERR_FULL;
            korvo::HostDevice d;
            d.instance = instance;
            d.name = "Korvo";
            d.description = "the host's own I/O";
            d.foreign = true;
            core.devices.push_back(d);
            // The device was just appended, so the list size is its position counted from one,
            // matching the handle numbering used by the search above.
            device = KO_MAKE_HANDLE(KO_HANDLE_KIND_DEVICE, core.devices.size());
        }
        // The user word is kept twice: once in the io itself, and once in core.foreignWords, whose
        // last element userData is set to point at.
        core.foreignWords.push_back(userWord);
        korvo::HostIo p;
        p.device = device;
        p.instance = instance;
        p.type = type;
        p.name = name;
        p.description = description ? description : "";
        p.userData = &core.foreignWords.back();
        p.userWord = userWord;
        core.ios.push_back(p);
        *io = KO_MAKE_HANDLE(KO_HANDLE_KIND_IO, core.ios.size());
        return KO_OK;
    });
}

KO_EXPORT int kcIoCount(int instance) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance&) -> int {
        int n = 0;
        for (const auto& io : core.ios) {
            const korvo::HostDevice* d = core.Device(io.device);
            // Ios on foreign devices are left out, and so are ios whose device handle does not
            // resolve. Example: two hardware ios plus one registered through kcIoRegisterForeign
            // give a count of 2.
            n += io.instance == instance && d != nullptr && !d->foreign ? 1 : 0;
        }
        return n;
    });
}

KO_EXPORT int kcSignalConfigure(int instance, int signalId, int enabled, int activeLow,
                                KoHandle io) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        if (signalId < 0 || signalId >= KO_MAX_SIGNALS) return KO_ERR_BAD_INDEX;
        korvo::HostIo* p = core.Io(io);
        // KO_HANDLE_NONE unbinds the signal from any io. Any other handle must resolve to an io of
        // this same instance.
        if (io != KO_HANDLE_NONE && (p == nullptr || p->instance != instance)) {
            return KO_ERR_BAD_HANDLE;
        }
        korvo::HostSignal& s = inst.signals[static_cast<size_t>(signalId)];
        s.enabled = enabled != 0;
        s.activeLow = activeLow != 0;
        s.io = io;
        // An input's level becomes the signal state through activeLow: with activeLow set, a pin
        // at 0 gives state 1. With an output or no io bound, the previous state stays.
        if (p != nullptr && p->type == KO_IO_INPUT) s.state = p->state ^ (s.activeLow ? 1 : 0);
        return KO_OK;
    });
}

KO_EXPORT int kcSignalGetInfo(int instance, int signalId, KoSignalInfo* out) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance&) -> int {
        if (signalId < 0 || signalId >= KO_MAX_SIGNALS) return KO_ERR_BAD_INDEX;
        if (out == nullptr) return KO_ERR_BAD_ARGUMENT;
        core.FillSignalInfo(instance, signalId, out);
        return KO_OK;
    });
}

KO_EXPORT int kcSignalSetState(int instance, int signalId, int state, int notify) {
    return ControlInstance(
        notify, instance,
        [&](HostCore& core, HostInstance& inst, std::vector<Notification>& out) -> int {
            if (signalId < 0 || signalId >= KO_MAX_SIGNALS) return KO_ERR_BAD_INDEX;
            korvo::HostSignal& s = inst.signals[static_cast<size_t>(signalId)];
            // The requested state is normalised to 0 or 1, and the signal message is queued before
            // any output message.
            s.state = state != 0 ? 1 : 0;
            out.push_back({instance, MSG_SIGNAL_CHANGED, signalId, s.state});
            korvo::HostIo* p = core.Io(s.io);
            if (p != nullptr && p->type == KO_IO_OUTPUT) {
                // An output's pin level is the signal state, inverted when activeLow is set. For
                // example, state 1 with activeLow gives pin 0, and the second message carries that
                // pin level with the io handle.
                p->state = s.state ^ (s.activeLow ? 1 : 0);
                out.push_back({instance, MSG_OUTPUT_CHANGED, s.io, p->state});
            }
            return KO_OK;
        });
}

// ---- Registers -----------------------------------------------------------------------------

KO_EXPORT int kcRegFind(int instance, const char* name, KoHandle* reg) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance&) -> int {
        if (name == nullptr || reg == nullptr) return KO_ERR_BAD_ARGUMENT;
        for (size_t i = 0; i < core.registers.size(); ++i) {
            // Uses the same lookup rule as kcIoFind: exact name within the instance, first match
            // wins.
            if (core.registers[i].instance == instance && core.registers[i].name == name) {
                *reg = KO_MAKE_HANDLE(KO_HANDLE_KIND_REGISTER, i + 1);
                return KO_OK;
            }
        }
        return KO_ERR_NOT_FOUND;
    });
}

KO_EXPORT int kcRegRead(KoHandle reg, double* value) {
    return Locked([&](HostCore& core) -> int {
        korvo::HostRegister* r = core.Register(reg);
        if (r == nullptr) return KO_ERR_BAD_HANDLE;
        if (value == nullptr) return KO_ERR_BAD_ARGUMENT;
        *value = r->value;
        return KO_OK;
    });
}

KO_EXPORT int kcRegWrite(KoHandle reg, double value, int notify) {
    return Control(notify, [&](HostCore& core, std::vector<Notification>& out) -> int {
        korvo::HostRegister* r = core.Register(reg);
        if (r == nullptr) return KO_ERR_BAD_HANDLE;
        // A message is queued on every write, even when the value has not changed. It carries the
        // handle and 0, not the value.
        r->value = value;
        out.push_back({r->instance, MSG_REGISTER_CHANGED, reg, 0});
        return KO_OK;
    });
}

KO_EXPORT int kcRegGetName(KoHandle reg, char* name, int size) {
    return Locked([&](HostCore& core) -> int {
        korvo::HostRegister* r = core.Register(reg);
        if (r == nullptr) return KO_ERR_BAD_HANDLE;
        // A non-positive size is refused before the size_t conversion, so CopyText never receives
        // a wrapped negative number.
        if (name == nullptr || size <= 0) return KO_ERR_BAD_ARGUMENT;
        CopyText(name, static_cast<size_t>(size), r->name);
        return KO_OK;
    });
}

KO_EXPORT int kcRegCount(int instance) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance&) -> int {
        int n = 0;
        // Counts the registers owned by this instance in the core's shared list.
        for (const auto& r : core.registers) n += r.instance == instance ? 1 : 0;
        return n;
    });
}

// ---- Spindle -------------------------------------------------------------------------------

KO_EXPORT int kcSpindleSetRange(int instance, int range) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // Ranges are numbered 0 to KO_MAX_SPINDLE_RANGES - 1, and the same bound guards the
        // spindleMaxRPM index below.
        if (range < 0 || range >= KO_MAX_SPINDLE_RANGES) return KO_ERR_BAD_INDEX;
        inst.spindleRange = range;
        return KO_OK;
    });
}

KO_EXPORT int kcSpindleSetMaxRPM(int instance, int range, double maxRPM) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (range < 0 || range >= KO_MAX_SPINDLE_RANGES) return KO_ERR_BAD_INDEX;
        inst.spindleMaxRPM[static_cast<size_t>(range)] = maxRPM;
        return KO_OK;
    });
}

KO_EXPORT int kcSpindleSetCommandRPM(int instance, double rpm, int notify) {
    return ControlInstance(
        notify, instance,
        [&](HostCore&, HostInstance& inst, std::vector<Notification>& out) -> int {
            // Bounding |rpm| by 2.0e9 keeps the int cast in the message inside a 32-bit int's
            // range, whose largest value is 2147483647. The cast truncates toward zero, so 1234.9
            // is sent as 1234.
            if (!std::isfinite(rpm) || std::fabs(rpm) > 2.0e9) return KO_ERR_BAD_ARGUMENT;
            inst.spindleCommandRPM = rpm;
            out.push_back({instance, MSG_SPINDLE_SPEED, 0, static_cast<int>(rpm)});
            return KO_OK;
        });
}

// ---- Planner -------------------------------------------------------------------------------

KO_EXPORT int kcPlannerQueueMove(int instance, uint32_t motorMask,
                                 const double target[KO_MAX_MOTORS], int durationMs, int moveId,
                                 int syncLine) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // durationMs must be at least 1, so a zero or negative duration is refused before anything
        // is queued.
        if (target == nullptr || durationMs < 1) return KO_ERR_BAD_ARGUMENT;
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            // Only motors whose bit is set in motorMask have their target checked. For example,
            // mask 0x5 checks target[0] and target[2] and does not read the other entries.
            if ((motorMask & (1u << m)) != 0 && !std::isfinite(target[m])) {
                return KO_ERR_BAD_ARGUMENT;
            }
        }
        inst.planner.QueueMove(motorMask, target, durationMs, moveId, syncLine);
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerQueueProbeMove(int instance, uint32_t motorMask,
                                      const double target[KO_MAX_MOTORS], int durationMs,
                                      int moveId) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (target == nullptr || durationMs < 1) return KO_ERR_BAD_ARGUMENT;
        for (int m = 0; m < KO_MAX_MOTORS; ++m) {
            if ((motorMask & (1u << m)) != 0 && !std::isfinite(target[m])) {
                return KO_ERR_BAD_ARGUMENT;
            }
        }
        // A probe move is queued with a sync line of -1 and the KO_MOTION_PROBE flag.
        // probeMoveStage is set to 1 after the move is queued.
        inst.planner.QueueMove(motorMask, target, durationMs, moveId, -1, KO_MOTION_PROBE);
        inst.probeMoveStage = 1;
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerQueueRecord(int instance, const KoPlannerRecord* record, int repeat) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // repeat is handed to QueueRecord with the record and must be at least 1.
        if (record == nullptr || repeat < 1) return KO_ERR_BAD_ARGUMENT;
        inst.planner.QueueRecord(*record, repeat);
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerClear(int instance) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        inst.planner.Clear();
        return KO_OK;
    });
}

KO_EXPORT int kcPlannerFail(int instance, int code, int count) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // The code and count are passed to the planner as given.
        inst.planner.Fail(code, count);
        return KO_OK;
    });
}

KO_EXPORT int kcRigidTapSet(int instance, const KoRigidTapRecord* record) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (record == nullptr) return KO_ERR_BAD_ARGUMENT;
        // The whole record is copied into the instance. The pointer is only checked for null.
        inst.rigidTap = *record;
        return KO_OK;
    });
}

KO_EXPORT int kcSyncOutputAdd(int instance, int line, KoHandle io, int state) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (line < 0) return KO_ERR_BAD_INDEX;
        // Several outputs may be attached to one line, and each call appends another. The io
        // handle is stored as given, without being resolved.
        inst.syncLines[line].push_back(korvo::SyncOutput{io, state != 0 ? 1 : 0});
        return KO_OK;
    });
}

KO_EXPORT int kcSyncOutputClear(int instance, int line) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // Erasing a line that has no entry does nothing, but the cursor is reset to 0 in either
        // case.
        inst.syncLines.erase(line);
        inst.syncCursor = 0;
        return KO_OK;
    });
}

// ---- Machine profile -----------------------------------------------------------------------

KO_EXPORT int kcProfileSetPath(int instance, const char* path) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        // A null path is bound as the empty string, together with the instance's profile trace
        // taken from the core.
        inst.profile.Bind(path ? path : "", core.ProfileTrace(instance));
        return KO_OK;
    });
}

KO_EXPORT int kcProfileGetPath(int instance, char* path, int size) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (path == nullptr || size <= 0) return KO_ERR_BAD_ARGUMENT;
        CopyText(path, static_cast<size_t>(size), inst.profile.Path());
        return KO_OK;
    });
}

KO_EXPORT int kcProfileGet(int instance, const char* section, const char* key, char* value,
                           int size) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (section == nullptr || key == nullptr) return KO_ERR_BAD_ARGUMENT;
        std::string v;
        if (!inst.profile.Get(section, key, &v)) return KO_ERR_NOT_FOUND;
        // value may be null, or size may be 0, to ask only whether the key exists. The result is
        // still KO_OK when the key is found.
        if (value != nullptr && size > 0) CopyText(value, static_cast<size_t>(size), v);
        return KO_OK;
    });
}

KO_EXPORT int kcProfileSet(int instance, const char* section, const char* key, const char* value) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        if (section == nullptr || key == nullptr || value == nullptr) return KO_ERR_BAD_ARGUMENT;
        // The core-wide durable setting is handed to the profile before each Set and Save, so a
        // kcProfileSetDurable call made at any time takes effect on the next write.
        inst.profile.SetDurable(core.durableProfiles);
        return inst.profile.Set(section, key, value);
    });
}

KO_EXPORT int kcProfileRemove(int instance, const char* section, const char* key) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        if (section == nullptr || key == nullptr) return KO_ERR_BAD_ARGUMENT;
        // The profile's own result is returned as the call's result.
        return inst.profile.Remove(section, key);
    });
}

KO_EXPORT int kcProfileSave(int instance) {
    return LockedInstance(instance, [&](HostCore& core, HostInstance& inst) -> int {
        inst.profile.SetDurable(core.durableProfiles);
        return inst.profile.Save();
    });
}

KO_EXPORT void kcProfileSetDurable(int durable) {
    // The setting is core-wide and reaches each profile only through the SetDurable calls in
    // kcProfileSet and kcProfileSave. This call returns nothing, so Locked's result is dropped.
    Locked([&](HostCore& core) {
        core.durableProfiles = durable != 0;
        return KO_OK;
    });
}

KO_EXPORT int kcProfileFailSaves(int instance, int bytes, int count) {
    return LockedInstance(instance, [&](HostCore&, HostInstance& inst) -> int {
        // bytes and count are handed to the profile unchecked.
        inst.profile.FailSaves(bytes, count);
        return KO_OK;
    });
}

}  // extern "C"
