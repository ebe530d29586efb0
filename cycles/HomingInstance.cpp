// Homing of a ControllerInstance (see HomingInstance.h): the instance's HomingTarget.
#include "cycles/HomingInstance.h"

#include <cstddef>
#include <cstring>

#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "config/DownloadConfiguration.h"
#include "config/SharedField.h"
#include "cycles/Homing.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"

namespace {

// Adapter that forwards each HomingTarget call to the host core, the board's command or stream
// link, or an atomic of the instance. It holds only a reference, so each entry point below builds
// one on its stack for the length of a single call.
class InstanceHomingTarget final : public HomingTarget {
public:
    explicit InstanceHomingTarget(ControllerInstance& instance) : ci(instance) {}

    // True only when the host call returns 0; any other return reads as "no such record".
    bool AxisRecord(int axis, KoAxisInfo& info) override {
        return HostCore::koAxisGetInfoStruct(ci.hostInstance, axis, &info) == 0;
    }
    bool MotorRecord(int motor, KoMotorInfo& info) override {
        return HostCore::koMotorGetInfoStruct(ci.hostInstance, motor, &info) == 0;
    }
    bool AxisMotor(int axis, int slot, int& motor) override {
        return HostCore::koAxisGetMotorId(ci.hostInstance, axis, slot, &motor) == 0;
    }
    // The host call's return is not checked: the direction starts at 1 and is returned as it
    // stands unless the host writes it.
    int HomeDirection(int axis) override {
        int direction = 1;
        HostCore::koAxisGetHomeDir(ci.hostInstance, axis, &direction);
        return direction;
    }
    void AxisHomeComplete(int axis) override {
        HostCore::koAxisHomeComplete(ci.hostInstance, axis);
    }
    void AxisDeref(int axis) override { HostCore::koAxisDeref(ci.hostInstance, axis); }
    // Both the home position and the current motion position are set to the same count, so the
    // host sees the motor standing at home.
    void SetHomePosition(int motor, double counts) override {
        HostCore::koMotorSetHomePos(ci.hostInstance, motor, counts);
        HostCore::koMotionSetPos(ci.hostInstance, motor, counts);
    }
    void ReportError(const char* text) override { ::ReportError(ci, text); }
    void Trace(const char* text) override { DebugPrint("%s", text); }
    // The board address is loaded on every call rather than held, so a change between starts is
    // picked up.
    CommandResult StartHoming(uint8_t motor, float homeOffset, float velocity, float acceleration,
                              uint32_t flags) override {
        return SendStartHoming(*ci.CommandLink, ci.boardIp.load(), motor, homeOffset, velocity,
                               acceleration, flags);
    }
    void ResetMotorPosition(int motor) override {
        SendResetMotorPosition(*ci.StreamLink, ci.boardIp.load(), motor);
    }
    void SyncSlavePositions() override { ::SyncSlavePositions(ci); }
    uint32_t VectorLevel() override {
        // A board that goes away while the buffer drains ends the wait.
        if (!ci.connected.load()) return 0;
        return ci.lastReport.Load().vectorLevel;
    }
    void Pause(uint32_t ms) override { ci.Pause(ms); }
    void SetMotionHoldOff(int32_t ticks) override { ci.motionHoldOff.store(ticks); }

private:
    ControllerInstance& ci;
};

// The configuration's homing settings of the eight motors; false without a configuration.
bool ReadSettings(const ControllerInstance& ci, HomingMotorSettings (&settings)[8]) {
    // A null configuration pointer leaves the array untouched and returns false; callers then pass
    // nullptr as the motors of HomingFields.
    const ConfigurationRecord* record = ci.config;
    if (record == nullptr) return false;
    // Each setting is loaded from its shared field one at a time; the home input comes from the
    // motor record's inputSignal65.
    for (int m = 0; m < 8; ++m) {
        const ostrel::MotorRecord motor = ostrel::LoadShared(record->motors[m]);
        HomingMotorSettings& s = settings[m];
        s.homeInput = motor.inputSignal65;
        s.homingType = ostrel::LoadShared(record->homingType[m]);
        s.useIndexPulse = ostrel::LoadShared(record->homingUseIndexPulse[m]);
        s.homingOffset = ostrel::LoadShared(record->homingOffset[m]);
        s.independentHome = ostrel::LoadShared(record->masterSlaveIndependentHome[m]);
        s.controlInputSource = motor.controlInputSource;
        s.controlInputIndex = motor.controlInputIndex;
        s.controlInputGain = motor.controlInputGain;
        s.controlOutputSource = motor.controlOutputSource;
    }
    return true;
}

// Only the fields every entry point needs; report and movingMotors keep their defaults here and
// HomingTick fills them itself.
HomingFields Fields(const ControllerInstance& ci, const HomingMotorSettings* settings) {
    HomingFields fields;
    fields.connected = ci.connected.load();
    fields.loopIntervalMs = ci.loopInterval.load(std::memory_order_relaxed);
    fields.motors = settings;
    return fields;
}

}  // namespace

// The settings array lives on this stack frame, and HomingFields points into it, so that pointer
// is valid only until the cycle's call returns.
void HomeAxisRequest(ControllerInstance& instance, int axis) {
    HomingMotorSettings settings[8];
    const bool configured = ReadSettings(instance, settings);
    InstanceHomingTarget target(instance);
    instance.homing.HomeAxisRequest(axis, Fields(instance, configured ? settings : nullptr),
                                    target);
}

bool StartHoming(ControllerInstance& instance, int axis, bool independent) {
    HomingMotorSettings settings[8];
    const bool configured = ReadSettings(instance, settings);
    InstanceHomingTarget target(instance);
    return instance.homing.StartHoming(axis, independent,
                                       Fields(instance, configured ? settings : nullptr), target);
}

// Every tick re-reads all eight motors' settings and takes one copy of the last status report, so
// supervision works from a single consistent report per tick.
void HomingTick(ControllerInstance& instance) {
    HomingMotorSettings settings[8];
    const bool configured = ReadSettings(instance, settings);
    HomingFields fields = Fields(instance, configured ? settings : nullptr);
    fields.report = instance.lastReport.Load();
    fields.movingMotors = instance.movingMotors.load();
    InstanceHomingTarget target(instance);
    instance.homing.Tick(fields, target);
}

// The lambda captures only the packet pointer; it writes the source, index and gain of each motor
// whose request was pending, leaving the other motors' control inputs in the packet as they were.
void ApplyHomingControlInputs(ControllerInstance& instance) {
    uint8_t* packet = instance.outputPacket;
    instance.homing.TakeControlInputs([packet](int m, const ControlInput& input) {
        PutControlInput(packet, m, input.source, input.index, input.gain);
    });
}

// Reset needs no HomingFields: it works only from the cycle's own masks and the host calls of the
// target.
void ResetHoming(ControllerInstance& instance) {
    InstanceHomingTarget target(instance);
    instance.homing.Reset(target);
}
