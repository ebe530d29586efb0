// KoOperations: core_start and the ko... operations on axes, machine control, devices, the
// plug-in, I/O, jog, MPGs and motors, exported with C linkage (the rest: KoMotionOperations).
//
// Each export is one CoreCall (host/ko/CoreCall.h): the argument lambda says what the event log
// records, the body range-checks everything that came from the plug-in (instance numbers,
// axis, motor, slot, MPG and range indices, handles, pointers, buffer sizes) before it touches
// the core's state, and reports a bad argument by status code. Nothing here can crash on bad
// input from the plug-in: a null pointer is KO_ERR_BAD_ARGUMENT, a handle of the wrong kind
// KO_ERR_BAD_HANDLE, an index out of range KO_ERR_BAD_INDEX.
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
using korvo::ValidAxis;
using korvo::ValidMotor;
using korvo::ValidMpg;

namespace korvo {

// Logs the handle's number, then the first name found by trying it as an I/O, a register and a
// device, in that order. A handle that is none of these is logged with its signal id, but only
// when core.Signal resolves it. Returning *this lets a call chain further arguments, as
// koIoSetState does with .args.Int("state", state).
CallContext& CallContext::Handle(const char* key, KoHandle h) {
    args.Int(key, h);
    if (HostIo* io = core.Io(h)) {
        args.Str("name", io->name.c_str());
    } else if (HostRegister* r = core.Register(h)) {
        args.Str("name", r->name.c_str());
    } else if (HostDevice* d = core.Device(h)) {
        args.Str("name", d->name.c_str());
    } else {
        int id = -1;
        if (core.Signal(h, nullptr, &id)) args.Int("signal", id);
    }
    // A negative instance means no Inst call set one, so the entry takes the instance that owns
    // the handle; an instance already given is kept.
    if (instance < 0) instance = core.InstanceOf(h);
    return *this;
}

}  // namespace korvo

extern "C" {

// Does not go through CoreCall like the ko... exports. It locks the core's mutex itself and
// appends its own event with instance -1, the calling thread's number, KO_OK and an empty argument
// list.
KO_EXPORT int core_start(void) {
    korvo::HostCore& core = korvo::HostCore::Get();
    std::lock_guard lock(core.mutex);
    core.started = true;
    core.events.Append("core_start", -1, core.ThreadNumber(), KO_OK, "{}", core.Now());
    return KO_OK;
}

// ---- Axis ----------------------------------------------------------------------------------

KO_EXPORT int koAxisDeref(int instance, int axis) {
    // Clears both flags, so an axis that was mid-homing also stops counting as homing;
    // koAxisHomeComplete is the call that sets homed again.
    return InstanceCall(
        "koAxisDeref", instance, [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis); },
        [&](CallContext&, HostInstance& inst) -> int {
            // The index is checked before inst.axes is touched, so a bad axis changes nothing.
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            inst.axes[axis].homed = false;
            inst.axes[axis].homing = false;
            return KO_OK;
        });
}

KO_EXPORT int koAxisDerefAll(int instance) {
    return InstanceCall(
        "koAxisDerefAll", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext&, HostInstance& inst) -> int {
            // Every axis of the instance is reset, registered or not, so no index needs checking.
            for (auto& a : inst.axes) {
                a.homed = false;
                a.homing = false;
            }
            return KO_OK;
        });
}

KO_EXPORT int koAxisGetHomeDir(int instance, int axis, int* direction) {
    return InstanceCall(
        "koAxisGetHomeDir", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis); },
        [&](CallContext& c, HostInstance& inst) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            // The index is checked first, so a bad axis with a null pointer reports
            // KO_ERR_BAD_INDEX, not KO_ERR_BAD_ARGUMENT.
            if (direction == nullptr) return KO_ERR_BAD_ARGUMENT;
            *direction = inst.axes[axis].homeDirection;
            // The argument lambda has already logged the inputs; outputs are added to the same
            // entry once they are known, here only on success.
            c.args.Int("direction", *direction);
            return KO_OK;
        });
}

KO_EXPORT int koAxisGetInfoStruct(int instance, int axis, KoAxisInfo* info) {
    return InstanceCall(
        "koAxisGetInfoStruct", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis); },
        [&](CallContext& c, HostInstance& inst) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            if (info == nullptr) return KO_ERR_BAD_ARGUMENT;
            c.core.FillAxisInfo(inst, axis, info);
            // Only two fields of the filled struct go to the log; motorIds[0] is logged as the
            // master motor.
            c.args.Int("enabled", info->enabled).Int("master", info->motorIds[0]);
            return KO_OK;
        });
}

KO_EXPORT int koAxisGetMotorId(int instance, int axis, int slot, int* motor) {
    return InstanceCall(
        "koAxisGetMotorId", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis).Int("slot", slot); },
        [&](CallContext& c, HostInstance& inst) -> int {
            if (!ValidAxis(axis) || slot < 0 || slot >= KO_AXIS_MOTOR_SLOTS) {
                return KO_ERR_BAD_INDEX;
            }
            if (motor == nullptr) return KO_ERR_BAD_ARGUMENT;
            *motor = inst.axes[axis].motors[slot];
            c.args.Int("motor", *motor);
            // A free slot holds a negative id, since koAxisUnmapMotor writes -1. That id is still
            // written to *motor and logged, but the call returns KO_ERR_NOT_FOUND, so a caller
            // must check the status before using the id.
            return *motor < 0 ? KO_ERR_NOT_FOUND : KO_OK;
        });
}

KO_EXPORT int koAxisHomeComplete(int instance, int axis) {
    return InstanceCall(
        "koAxisHomeComplete", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            inst.axes[axis].homed = true;
            inst.axes[axis].homing = false;
            return KO_OK;
        });
}

KO_EXPORT int koAxisMapMotor(int instance, int axis, int motor) {
    return InstanceCall(
        "koAxisMapMotor", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis).Int("motor", motor); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidAxis(axis) || !ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            auto& slots = inst.axes[axis].motors;
            // A motor already in one of the axis's slots is not added twice; mapping it again
            // returns KO_OK and changes nothing.
            for (int id : slots) {
                if (id == motor) return KO_OK;
            }
            // The first free slot takes the motor: slots {3, -1, -1} become {3, 5, -1} for motor
            // 5. A gap left by an unmap is reused before any later slot.
            for (int& id : slots) {
                if (id < 0) {
                    id = motor;
                    return KO_OK;
                }
            }
            // Reached only when every slot holds some other motor.
            return KO_ERR_FULL;
        });
}

KO_EXPORT int koAxisRegister(int instance, int axis) {
    return InstanceCall(
        "koAxisRegister", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            // Only sets the flag; nothing in this file clears it.
            inst.axes[axis].registered = true;
            return KO_OK;
        });
}

KO_EXPORT int koAxisUnmapMotor(int instance, int axis, int motor) {
    return InstanceCall(
        "koAxisUnmapMotor", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis).Int("motor", motor); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidAxis(axis) || !ValidMotor(motor)) return KO_ERR_BAD_INDEX;
            // koAxisMapMotor never puts one motor in two slots of an axis, so clearing the first
            // match removes it. The freed slot stays -1 in place, and the other slots do not move
            // up.
            for (int& id : inst.axes[axis].motors) {
                if (id == motor) {
                    id = -1;
                    return KO_OK;
                }
            }
            return KO_ERR_NOT_FOUND;
        });
}

// ---- Machine control -----------------------------------------------------------------------

KO_EXPORT int koCntlEnable(int instance, int enable) {
    return InstanceCall(
        "koCntlEnable", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("enable", enable); },
        [&](CallContext& c, HostInstance& inst) -> int {
            // Any non-zero enable counts as on, so 1 and 2 both enable.
            const bool on = enable != 0;
            // Setting the state it already has returns KO_OK and sends no notification.
            if (on != inst.enabled) {
                inst.enabled = on;
                // The host tells its plug-ins about every enable change, including this one.
                if (c.core.enableEcho) c.Notify(instance, MSG_ENABLE_CHANGED, on ? 1 : 0, 0);
            }
            return KO_OK;
        });
}

KO_EXPORT int koCntlGetPoundVar(int instance, int variable, double* value) {
    return InstanceCall(
        "koCntlGetPoundVar", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("variable", variable); },
        [&](CallContext& c, HostInstance& inst) -> int {
            if (variable < 0 || variable >= KO_MAX_POUND_VARS) return KO_ERR_BAD_INDEX;
            if (value == nullptr) return KO_ERR_BAD_ARGUMENT;
            // Uses find rather than operator[], so reading a variable that was never set returns
            // 0.0 without adding it to the map.
            auto it = inst.poundVars.find(variable);
            *value = it == inst.poundVars.end() ? 0.0 : it->second;
            c.args.Num("value", *value);
            return KO_OK;
        });
}

KO_EXPORT int koCntlGetState(int instance, int* state) {
    return InstanceCall(
        "koCntlGetState", instance, [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext& c, HostInstance& inst) -> int {
            if (state == nullptr) return KO_ERR_BAD_ARGUMENT;
            *state = inst.enabled ? KO_CNTL_STATE_ENABLED : 0;
            c.args.Int("state", *state);
            return KO_OK;
        });
}

KO_EXPORT int koCntlLog(int instance, const char* text, const char* source, int number) {
    // Uses CoreCall rather than InstanceCall, so it looks the instance up itself and returns
    // KO_ERR_BAD_INSTANCE when the instance is unknown. Only text is required; a null source is
    // passed to AddLog as an empty string.
    return CoreCall(
        "koCntlLog",
        [&](CallContext& c) {
            c.Inst(instance).args.Str("text", text).Str("source", source).Int("number", number);
        },
        [&](CallContext& c) -> int {
            if (c.core.Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
            if (text == nullptr) return KO_ERR_BAD_ARGUMENT;
            c.core.AddLog(instance, source ? source : "", number, text);
            return KO_OK;
        });
}

KO_EXPORT int koCntlSetLastError(int instance, const char* text) {
    return InstanceCall(
        "koCntlSetLastError", instance,
        [&](CallContext& c) { c.Inst(instance).args.Str("text", text); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (text == nullptr) return KO_ERR_BAD_ARGUMENT;
            // strnlen stops at KC_TEXT - 1, so a longer text keeps only its first KC_TEXT - 1
            // characters, and no more than that many bytes are read.
            inst.lastError.assign(text, strnlen(text, KC_TEXT - 1));
            return KO_OK;
        });
}

// ---- Device, window, plug-in ---------------------------------------------------------------

KO_EXPORT int koDeviceRegister(int instance, int pluginId, const char* name,
                               const char* description, int type, KoHandle* device) {
    return CoreCall(
        "koDeviceRegister",
        [&](CallContext& c) {
            c.Inst(instance)
                .args.Int("pluginId", pluginId)
                .Str("name", name)
                .Str("description", description)
                .Int("type", type);
        },
        [&](CallContext& c) -> int {
            if (c.core.Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
            // An empty name is rejected like a null one, since the name is part of the key that
            // finds a device again.
            if (name == nullptr || *name == '\0' || device == nullptr) return KO_ERR_BAD_ARGUMENT;
            auto& devices = c.core.devices;
            // Devices are matched on instance, pluginId and name, and foreign ones never match.
            // Type and description are not compared, so registering again with another description
            // keeps the first one. Handles number devices from 1: the device at index i gets
            // KO_MAKE_HANDLE(KO_HANDLE_KIND_DEVICE, i + 1).
            for (size_t i = 0; i < devices.size(); ++i) {
                // Registering the same device again gives the same handle.
                if (!devices[i].foreign && devices[i].instance == instance &&
                    devices[i].pluginId == pluginId && devices[i].name == name) {
                    *device = KO_MAKE_HANDLE(KO_HANDLE_KIND_DEVICE, i + 1);
                    c.args.Int("device", *device);
                    return KO_OK;
                }
            }
            // The limit is checked only after the search, so re-registering a known device still
            // succeeds when the table is full.
            if (devices.size() >= korvo::HostCore::kMaxDevices) return KO_ERR_FULL;
            korvo::HostDevice d;
            d.instance = instance;
            d.pluginId = pluginId;
            d.type = type;
            d.name = name;
            d.description = description ? description : "";
            // After the push, size() is the new device's index plus one, which matches the i + 1
            // numbering a repeat registration gets.
            devices.push_back(d);
            *device = KO_MAKE_HANDLE(KO_HANDLE_KIND_DEVICE, devices.size());
            c.args.Int("device", *device);
            return KO_OK;
        });
}

KO_EXPORT int koGuiGetWindowHandle(int instance, void** handle) {
    return CoreCall(
        "koGuiGetWindowHandle", [&](CallContext& c) { c.Inst(instance); },
        [&](CallContext& c) -> int {
            // The host has no window to give: once the instance and pointer checks pass, every
            // call succeeds with a null handle.
            if (c.core.Instance(instance) == nullptr) return KO_ERR_BAD_INSTANCE;
            if (handle == nullptr) return KO_ERR_BAD_ARGUMENT;
            *handle = nullptr;
            return KO_OK;
        });
}

KO_EXPORT int koPluginRegister(int pluginHandle, const char* maker, const char* title,
                               const char* version, int type) {
    // No argument is checked and no duplicate is looked for: each call appends a registration,
    // with null strings stored as empty. No instance is logged for it.
    return CoreCall(
        "koPluginRegister",
        [&](CallContext& c) {
            c.args.Int("pluginHandle", pluginHandle)
                .Str("maker", maker)
                .Str("title", title)
                .Str("version", version)
                .Int("type", type);
        },
        [&](CallContext& c) -> int {
            korvo::PluginRegistration r;
            r.pluginHandle = pluginHandle;
            r.type = type;
            r.maker = maker ? maker : "";
            r.title = title ? title : "";
            r.version = version ? version : "";
            c.core.plugins.push_back(r);
            return KO_OK;
        });
}

// ---- I/O signals ---------------------------------------------------------------------------

KO_EXPORT int koIoGetInfoStruct(KoHandle io, KoIoInfo* info) {
    return CoreCall(
        "koIoGetInfoStruct", [&](CallContext& c) { c.Handle("io", io); },
        [&](CallContext& c) -> int {
            // Io gives null for a handle that is not an I/O, so a device or register handle yields
            // KO_ERR_BAD_HANDLE before info is looked at.
            if (c.core.Io(io) == nullptr) return KO_ERR_BAD_HANDLE;
            if (info == nullptr) return KO_ERR_BAD_ARGUMENT;
            c.core.FillIoInfo(io, info);
            c.args.Int("mappedSignal", info->mappedSignal);
            return KO_OK;
        });
}

KO_EXPORT int koIoGetState(KoHandle io, int* state) {
    return CoreCall(
        "koIoGetState", [&](CallContext& c) { c.Handle("io", io); },
        [&](CallContext& c) -> int {
            korvo::HostIo* p = c.core.Io(io);
            if (p == nullptr) return KO_ERR_BAD_HANDLE;
            if (state == nullptr) return KO_ERR_BAD_ARGUMENT;
            *state = p->state;
            c.args.Int("state", *state);
            return KO_OK;
        });
}

KO_EXPORT int koIoGetUserData(KoHandle io, void** userData) {
    return CoreCall(
        "koIoGetUserData", [&](CallContext& c) { c.Handle("io", io); },
        [&](CallContext& c) -> int {
            korvo::HostIo* p = c.core.Io(io);
            if (p == nullptr) return KO_ERR_BAD_HANDLE;
            if (userData == nullptr) return KO_ERR_BAD_ARGUMENT;
            *userData = p->userData;
            // Only the pointer value is logged; the data behind it is not read here.
            c.args.Ptr("userData", p->userData);
            return KO_OK;
        });
}

KO_EXPORT int koIoRegister(KoHandle device, const char* name, const char* description, int type,
                           KoHandle* io) {
    // An I/O is keyed by its device handle and name. Type and description do not count, so a
    // repeat call returns the first handle even when it asks for another type.
    return CoreCall(
        "koIoRegister",
        [&](CallContext& c) {
            c.Handle("device", device);
            c.args.Str("ioName", name).Str("description", description).Int("type", type);
        },
        [&](CallContext& c) -> int {
            korvo::HostDevice* d = c.core.Device(device);
            if (d == nullptr) return KO_ERR_BAD_HANDLE;
            if (name == nullptr || *name == '\0' || io == nullptr) return KO_ERR_BAD_ARGUMENT;
            // Only the two directions are accepted. Any other type is KO_ERR_BAD_ARGUMENT, even
            // for a name already registered, because this check comes before the search.
            if (type != KO_IO_INPUT && type != KO_IO_OUTPUT) return KO_ERR_BAD_ARGUMENT;
            auto& ios = c.core.ios;
            for (size_t i = 0; i < ios.size(); ++i) {
                if (ios[i].device == device && ios[i].name == name) {
                    *io = KO_MAKE_HANDLE(KO_HANDLE_KIND_IO, i + 1);
                    c.args.Int("io", *io);
                    return KO_OK;
                }
            }
            // As with devices, the limit applies only to a new I/O, and its handle is its index
            // plus one.
            if (ios.size() >= korvo::HostCore::kMaxIos) return KO_ERR_FULL;
            korvo::HostIo p;
            p.device = device;
            // The I/O belongs to the instance of its device, since the caller passes no instance.
            p.instance = d->instance;
            p.type = type;
            p.name = name;
            p.description = description ? description : "";
            ios.push_back(p);
            *io = KO_MAKE_HANDLE(KO_HANDLE_KIND_IO, ios.size());
            c.args.Int("io", *io);
            return KO_OK;
        });
}

KO_EXPORT int koIoSetState(KoHandle io, int state) {
    // Has the same body as koIoSyncSignal; the two differ only in the name the event log records.
    return CoreCall(
        "koIoSetState", [&](CallContext& c) { c.Handle("io", io).args.Int("state", state); },
        [&](CallContext& c) -> int {
            if (c.core.Io(io) == nullptr) return KO_ERR_BAD_HANDLE;
            c.core.SetIoState(io, state);
            return KO_OK;
        });
}

KO_EXPORT int koIoSetUserData(KoHandle io, void* userData) {
    return CoreCall(
        "koIoSetUserData",
        [&](CallContext& c) { c.Handle("io", io).args.Ptr("userData", userData); },
        [&](CallContext& c) -> int {
            korvo::HostIo* p = c.core.Io(io);
            if (p == nullptr) return KO_ERR_BAD_HANDLE;
            p->userData = userData;
            // The word is read once, now, for the driver to inspect; the plug-in owns the data.
            p->userWord = 0;
            // With userData null the word stays 0 from the line above; otherwise the first sizeof
            // p->userWord bytes behind the pointer are copied in.
            if (userData != nullptr) std::memcpy(&p->userWord, userData, sizeof p->userWord);
            // The copied word is logged in hex.
            c.args.Hex("word", p->userWord);
            return KO_OK;
        });
}

KO_EXPORT int koIoSyncSignal(KoHandle io, int state) {
    // Calls SetIoState exactly as koIoSetState does.
    return CoreCall(
        "koIoSyncSignal", [&](CallContext& c) { c.Handle("io", io).args.Int("state", state); },
        [&](CallContext& c) -> int {
            if (c.core.Io(io) == nullptr) return KO_ERR_BAD_HANDLE;
            c.core.SetIoState(io, state);
            return KO_OK;
        });
}

// ---- Jog and MPG ---------------------------------------------------------------------------

KO_EXPORT int koJogSetAccel(int instance, int axis, double accel) {
    return InstanceCall(
        "koJogSetAccel", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("axis", axis).Num("accel", accel); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            // Only the axis index is checked; the acceleration is stored as given.
            inst.axes[axis].jogAccel = accel;
            return KO_OK;
        });
}

KO_EXPORT int koJogSetInc(int instance, int axis, double increment) {
    return InstanceCall(
        "koJogSetInc", instance,
        [&](CallContext& c) {
            c.Inst(instance).args.Int("axis", axis).Num("increment", increment);
        },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidAxis(axis)) return KO_ERR_BAD_INDEX;
            // As with the acceleration, the increment is stored without a range check.
            inst.axes[axis].jogIncrement = increment;
            return KO_OK;
        });
}

KO_EXPORT int koMpgMoveCounts(int instance, int mpg, int counts) {
    return InstanceCall(
        "koMpgMoveCounts", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("mpg", mpg).Int("counts", counts); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMpg(mpg)) return KO_ERR_BAD_INDEX;
            // Counts accumulate, so +4 then -1 leaves the MPG 3 counts further on than before;
            // negative counts turn it back.
            inst.mpgCounts[mpg] += counts;
            return KO_OK;
        });
}

KO_EXPORT int koMpgSetCountsPerDetent(int instance, int mpg, int counts) {
    return InstanceCall(
        "koMpgSetCountsPerDetent", instance,
        [&](CallContext& c) { c.Inst(instance).args.Int("mpg", mpg).Int("counts", counts); },
        [&](CallContext&, HostInstance& inst) -> int {
            if (!ValidMpg(mpg)) return KO_ERR_BAD_INDEX;
            // Replaces the previous setting; the value itself is not range-checked.
            inst.mpgCountsPerDetent[mpg] = counts;
            return KO_OK;
        });
}

}  // extern "C"
