// Spindle control, threading and rigid tapping of a ControllerInstance (see SpindleInstance.h).
//
// The decisions live in SpindleControl (cycles/Spindle) and RigidTapCycle (cycles/RigidTap);
// this file reads the instance's fields for them and carries out what they ask for: the host's
// spindle and axis operations, the board commands on the command link, and the hand-overs to
// the tick (the spindle voltage and control-input slots, the control-word requests), which are
// atomics because these operations run on host threads while the tick owns the packet.
#include "cycles/SpindleInstance.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "config/SharedField.h"
#include "cycles/MotionSequence.h"
#include "cycles/RigidTap.h"
#include "cycles/Spindle.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/SessionControl.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/OutputPacket.h"

namespace {

int SpindleRangeOf(const ControllerInstance& ci) {
    int range = 0;
    HostCore::koSpindleGetCurrentRange(ci.hostInstance, &range);
    return range;
}

double MaxRpmOf(const ControllerInstance& ci, int range) {
    double max = 1.0;
    HostCore::koSpindleGetMaxRPM(ci.hostInstance, range, &max);
    return max;
}

class InstanceSpindleTarget final : public SpindleTarget {
public:
    InstanceSpindleTarget(ControllerInstance& instance, uint32_t board) : ci(instance), ip(board) {}

    int SpindleRange() override { return SpindleRangeOf(ci); }
    double MaxRpm(int range) override { return MaxRpmOf(ci, range); }
    void SetDirection(int direction) override { ci.spindleDirection.store(direction); }
    void SetDacVolts(float volts) override { RequestSpindleAnalog(ci, volts); }
    void StopMotor(int motor) override {
        SendStopMotorMotion(*ci.CommandLink, ip, static_cast<uint32_t>(motor));
    }
    CommandResult MoveVelocity(int motor, float direction, float acceleration,
                               float velocity) override {
        return SendMoveMotorVelocity(*ci.CommandLink, ip, SpindleControl::kContinuousVelocity,
                                     static_cast<uint16_t>(motor), direction, acceleration,
                                     velocity, SpindleControl::kVelocityTag, kSpindleMoveTries);
    }
    void MapMotor(int axis, int motor) override {
        HostCore::koAxisMapMotor(ci.hostInstance, axis, motor);
    }
    void UnmapMotor(int axis, int motor) override {
        HostCore::koAxisUnmapMotor(ci.hostInstance, axis, motor);
    }
    void ResyncPositions() override { ci.motionHoldOff.store(1); }
    void Trace(const char* text) override { DebugPrint("%s", text); }
    // Kept until the spindle's lock is released (ReportPending): the disable the report
    // causes may come back as a disarm, whose spindle update takes that lock.
    void ReportError(const char* text) override {
        std::snprintf(pendingError, sizeof pendingError, "%s", text);
    }
    // After the lock is released: the error Update reported, if any, goes to the operator.
    void ReportPending() {
        if (pendingError[0] != '\0') ::ReportError(ci, pendingError);
        pendingError[0] = '\0';
    }

private:
    ControllerInstance& ci;
    const uint32_t ip;
    char pendingError[128] = "";
};

// Read under the spindle's lock, so the later of two updates sees the later command.
SpindleFields ReadSpindleFields(ControllerInstance& ci, uint32_t* board) {
    SpindleFields fields;
    fields.linked = ConnectedBoardIp(ci, board);
    fields.armed = ci.armed.load();
    fields.boardArmed = ci.lastReport.Load().armed != 0;
    fields.spindleOn = ci.spindleOn.load();
    fields.direction = ci.spindleDirection.load();
    fields.commandRpm = ci.spindle.commandRpm.load();
    const ConfigurationRecord* record = ci.config;
    if (record == nullptr) {
        fields.linked = false;
        return fields;
    }
    SpindleSettings& s = fields.settings;
    s.spindleType = ostrel::LoadShared(record->spindleType);
    s.spindleAxis = ostrel::LoadShared(record->spindleAxis);
    s.hostAxis = ostrel::LoadShared(record->spindleHostAxis);
    if (ConfigurationRecord::IsMotor(s.spindleAxis)) {
        const ostrel::MotorRecord motor = ostrel::LoadShared(record->motors[s.spindleAxis]);
        s.configuredInput.source = static_cast<uint16_t>(motor.controlInputSource);
        s.configuredInput.index = static_cast<uint16_t>(motor.controlInputIndex);
        s.configuredInput.gain = motor.controlInputGain;
        // Straight from the host: the tick's cache of motor records belongs to its thread.
        KoMotorInfo info{};
        if (HostCore::koMotorGetInfoStruct(ci.hostInstance, s.spindleAxis, &info) == 0) {
            fields.countsPerUnit = info.countsPerUnit;
            fields.maxVelocity = info.maxVelocity;
            fields.maxAccel = info.maxAccel;
        }
    }
    return fields;
}

template <typename T>
void Put(uint8_t* packet, size_t offset, T value) {
    std::memcpy(packet + offset, &value, sizeof value);
}

// ---- Rigid tapping -------------------------------------------------------------------------

class InstanceRigidTapTarget final : public RigidTapTarget {
public:
    // `claim` is the tap's own claim on the motion hold.
    InstanceRigidTapTarget(ControllerInstance& instance, SequenceHold::Claim& claim)
        : ci(instance), holdClaim(claim) {}

    bool ReadMove(KoRigidTapRecord& record) override {
        return HostCore::koMotionGetRigidTapParams(ci.hostInstance, &record) == 0;
    }
    int SpindleRange() override { return SpindleRangeOf(ci); }
    double MaxRpm(int range) override { return MaxRpmOf(ci, range); }
    bool Register(NamedRegister which, double& value) override {
        const KoHandle handle = ci.namedRegisters[static_cast<int>(which)];
        if (handle == KO_HANDLE_NONE) return false;
        return HostCore::koRegGetValue(handle, &value) == 0;
    }
    double FeedMode() override {
        double mode = 0.0;
        HostCore::koCntlGetPoundVar(ci.hostInstance, RigidTapCycle::kFeedModeVariable, &mode);
        return mode;
    }
    CommandResult SendStart(const ostrel::StartRigidTapPacket& packet) override {
        uint32_t board = 0;
        if (!ConnectedBoardIp(ci, &board)) return {};
        return SendStartRigidTap(*ci.CommandLink, board, packet);
    }
    void SetSequenceHold(bool hold) override { holdClaim.Set(ci.sequenceHold, hold); }
    void PauseMotion() override { ci.motionStreamer.RequestPause(false); }
    void ReleaseSpindle() override {
        // Start runs in the tick, which owns the packet; a value another thread asked for
        // meanwhile must not bring the old voltage back.
        Put(ci.outputPacket, offsetof(ostrel::OutputUpdatePacket, spindleAnalog), 0.0f);
        RequestSpindleAnalog(ci, 0.0f);
        ci.spindle.commandRpm.store(0.0);
    }
    void RequestControlBits(uint32_t bits) override { ci.controlWordRequests.fetch_or(bits); }
    void ResendSpindle() override {
        // The host's present command: the cycle's start set commandRPM to 0 while the board
        // drove the spindle, and the spindle is to turn on as the host still commands it.
        double rpm = 0.0;
        HostCore::koSpindleGetCommandRPM(ci.hostInstance, &rpm);
        std::unique_lock<std::mutex> hold = ci.spindle.Hold();
        ci.spindle.commandRpm.store(rpm);
        ci.spindle.ForceResend();
        uint32_t board = 0;
        const SpindleFields fields = ReadSpindleFields(ci, &board);
        InstanceSpindleTarget target(ci, board);
        ci.spindle.Update(fields, target);
        hold.unlock();
        target.ReportPending();
    }
    void ReportError(const char* text) override { ::ReportError(ci, text); }
    void Trace(const char* text) override { DebugPrint("%s", text); }

private:
    ControllerInstance& ci;
    SequenceHold::Claim& holdClaim;
};

class OLTRigidTap final : public OLTMotionSequence {
public:
    explicit OLTRigidTap(ControllerInstance& owner) : OLTMotionSequence(owner, kRigidTap) {
        RigidTapSetup setup;
        const KoAxisInfo& z = owner.axisInfo[RigidTapCycle::kZAxis];
        setup.zMotor = z.motorIds[0];
        for (int slot = 0; slot < KO_AXIS_MOTOR_SLOTS; ++slot)
            setup.zAxisMotors[slot] = z.motorIds[slot];
        if (const ConfigurationRecord* record = owner.config; record != nullptr) {
            setup.spindleType = ostrel::LoadShared(record->spindleType);
            setup.rpmSyncSource = ostrel::LoadShared(record->rpmSyncSource);
            setup.spindleMotor = ostrel::LoadShared(record->spindleAxis);
        }
        InstanceRigidTapTarget target(owner, holdClaim);
        cycle.Prepare(setup, target);
        errorCode = cycle.ErrorCode();
        done.store(cycle.Done());
    }
    ~OLTRigidTap() override {
        InstanceRigidTapTarget target(instance, holdClaim);
        cycle.Finish(target);
        DebugPrint("Rigid Tap Sequence ended\n");
    }

    bool Start() override {
        RigidTapStartFields fields;
        const int z = cycle.ZMotor();
        if (instance.config != nullptr && ConfigurationRecord::IsMotor(z)) {
            fields.countsPerUnit = ostrel::LoadShared(instance.config->motors[z].countsPerUnit);
            const ostrel::StatusReport report = instance.lastReport.Load();
            fields.boardVector = report.executedVector[z];
            fields.bufferFill = report.bufferFill;
            fields.plugInVector = instance.motionStreamer.LastChangeNumber(z);
        }
        fields.loopIntervalMs = instance.loopInterval.load(std::memory_order_relaxed);
        InstanceRigidTapTarget target(instance, holdClaim);
        const bool started = cycle.Start(fields, target);
        done.store(cycle.Done());
        return started;
    }
    bool Poll() override {
        RigidTapPollFields fields;
        fields.spindleSpeed = instance.statusProcessor.SensorSpeed();
        fields.movingMotors = instance.movingMotors.load();
        fields.homingWord = instance.lastReport.Load().homingWord;
        InstanceRigidTapTarget target(instance, holdClaim);
        const bool running = cycle.Poll(fields, target);
        done.store(cycle.Done());
        return running;
    }
    bool Finish() override {
        InstanceRigidTapTarget target(instance, holdClaim);
        cycle.Finish(target);
        done.store(true);
        return true;
    }

private:
    // Declared first: the cycle's last act (the destructor's finish) gives it back.
    SequenceHold::Claim holdClaim;
    RigidTapCycle cycle;
};

}  // namespace

bool SpindleUpdate(ControllerInstance& instance) {
    std::unique_lock<std::mutex> hold = instance.spindle.Hold();
    uint32_t board = 0;
    const SpindleFields fields = ReadSpindleFields(instance, &board);
    InstanceSpindleTarget target(instance, board);
    const bool applied = instance.spindle.Update(fields, target);
    hold.unlock();
    target.ReportPending();
    return applied;
}

void SetSpindleSpeed(ControllerInstance& instance, int rpm) {
    instance.spindle.commandRpm.store(static_cast<double>(rpm));
    SpindleUpdate(instance);
}

namespace {

// The host's state of one of its signals; false when it cannot be read.
bool HostSignalOn(const ControllerInstance& ci, int signalId) {
    KoHandle signal = KO_HANDLE_NONE;
    int state = 0;
    if (HostCore::koSignalGetHandle(ci.hostInstance, signalId, &signal) != KO_OK) return false;
    if (HostCore::koSignalGetState(signal, &state) != KO_OK) return false;
    return state != 0;
}

}  // namespace

void RestoreSpindleAfterArm(ControllerInstance& instance) {
    if (instance.thcModeEnabled.load()) return;
    {
        const std::unique_lock<std::mutex> hold = instance.spindle.Hold();
        double rpm = 0.0;
        if (HostCore::koSpindleGetCommandRPM(instance.hostInstance, &rpm) == KO_OK) {
            instance.spindle.commandRpm.store(rpm);
        }
        instance.spindleOn.store(HostSignalOn(instance, SIG_SPINDLE_ON));
        if (HostSignalOn(instance, SIG_SPINDLE_REV)) {
            instance.spindleDirection.store(-1);
        } else if (HostSignalOn(instance, SIG_SPINDLE_FWD)) {
            instance.spindleDirection.store(1);
        }
    }
    // A message that changes the command meanwhile stores its value and applies it itself
    // once the board reports armed; until then this waits, then applies whatever is latest.
    for (unsigned waited = 0; waited < kSpindleArmWaitMs; ++waited) {
        if (!instance.armed.load() || !instance.connected.load()) return;
        if (instance.lastReport.Load().armed != 0) break;
        instance.Pause(1);
    }
    if (instance.lastReport.Load().armed == 0) {
        // The arm check reports the board that never armed; the spindle stays off.
        DebugPrint("Spindle not restored: the board did not report armed\n");
        return;
    }
    DebugPrint("Spindle restored after arm: %g RPM, %s\n", instance.spindle.commandRpm.load(),
               instance.spindleOn.load() ? "on" : "off");
    SpindleUpdate(instance);
}

void SpindleAfterDisarm(ControllerInstance& instance) {
    // A spindle run as a motor goes back onto the host axis it was found on.
    if (const ConfigurationRecord* record = instance.config; record != nullptr) {
        const int32_t hostAxis = ostrel::LoadShared(record->spindleHostAxis);
        if (ostrel::LoadShared(record->spindleType) == SpindleControl::kTypeMotor && hostAxis > 0) {
            HostCore::koAxisMapMotor(instance.hostInstance, hostAxis,
                                     ostrel::LoadShared(record->spindleAxis));
        }
    }
    instance.spindle.commandRpm.store(0.0);
    SpindleUpdate(instance);
}

void ApplySpindleControlInput(ControllerInstance& instance) {
    uint8_t* packet = instance.outputPacket;
    instance.spindle.TakeControlInput([packet](int m, const ControlInput& input) {
        PutControlInput(packet, m, input.source, input.index, input.gain);
    });
}

void ThreadingEnable(ControllerInstance& instance) {
    double rpm = 0.0;
    HostCore::koSpindleGetCommandRPM(instance.hostInstance, &rpm);
    // A threading move without a turning spindle would run unsynchronised: it never starts.
    if (!(rpm > 0.0)) {
        ReportError(instance, "Threading Failed. The spindle RPM must be above zero.");
        return;
    }
    uint32_t board = 0;
    if (ConnectedBoardIp(instance, &board)) {
        SendThreadingSync(*instance.CommandLink, board, true, ThreadingTargetRpm(rpm));
    }
    DebugPrint("THREADING: Sync Motion ENABLED. Target RPM %g\n", rpm);
}

void ThreadingDisable(ControllerInstance& instance) {
    SendThreadingOff(instance);
    DebugPrint("THREADING: Sync Motion Disabled\n");
}

void StartRigidTapSequence(ControllerInstance& instance) {
    instance.activeSequence.Install(std::make_unique<OLTRigidTap>(instance));
    instance.activeSequence.With(OLTMotionSequence::kRigidTap, [](OLTMotionSequence& sequence) {
        sequence.Start();
        return false;  // a refused start stays installed until the machine is still
    });
}
