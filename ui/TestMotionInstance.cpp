// The instance's half of the test move and graph; see TestMotionInstance.h.
#include "ui/TestMotionInstance.h"

#include <cstdlib>

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "link/BoardCommands.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/ErrorReporting.h"
#include "runtime/UpdateCycle.h"

namespace ostrel::testmotion {

// The connection flag is an atomic and is read with load().
bool InstanceTestMotionTarget::Connected() { return instance.connected.load(); }

std::string InstanceTestMotionTarget::DeviceName() { return instance.deviceName; }

void InstanceTestMotionTarget::ReportError(const std::string& text) {
    ::ReportError(instance, text.c_str());
}

CommandResult InstanceTestMotionTarget::DownloadPid(int channel, const ostrel::PidRecord& record) {
    // With no command link nothing is sent and a default CommandResult is returned.
    if (instance.CommandLink == nullptr) return {};
    return SendPidConfig(*instance.CommandLink, instance.boardIp.load(),
                         static_cast<uint16_t>(channel), record, kPidTries);
}

CommandResult InstanceTestMotionTarget::MoveMotor(uint16_t mode, uint16_t motor, float target,
                                                  float acceleration, float velocity,
                                                  uint32_t tag) {
    if (instance.CommandLink == nullptr) return {};
    return SendMoveMotorVelocity(*instance.CommandLink, instance.boardIp.load(), mode, motor,
                                 target, acceleration, velocity, tag, kTestMoveTries);
}

void InstanceTestMotionTarget::StopMotor(int motor) {
    // With no command link the stop is not sent.
    if (instance.CommandLink != nullptr)
        SendStopMotorMotion(*instance.CommandLink, instance.boardIp.load(),
                            static_cast<uint32_t>(motor));
}

// Stores the tick count computed by Execute into the instance's atomic hold-off.
void InstanceTestMotionTarget::SetMotionHoldOff(int ticks) { instance.motionHoldOff.store(ticks); }

int InstanceTestMotionTarget::LoopIntervalMs() { return LoopInterval.load(); }

// Each call gives a new rand() value.
uint32_t InstanceTestMotionTarget::Tag() { return static_cast<uint32_t>(std::rand()); }

TestMoveMachine TestMoveMachineOf(const ControllerInstance& instance, int motor,
                                  int32_t workingMfe) {
    TestMoveMachine machine;
    machine.motor = motor;
    machine.workingMfe = workingMfe;
    // The routing of all eight motors is copied through LoadShared; with no config the motors stay
    // value-initialised.
    if (instance.config != nullptr)
        for (int i = 0; i < kMotors; ++i)
            machine.motors[i] = ostrel::LoadShared(instance.config->motors[i]);
    // The host's tables, asked of the host core itself: the instance's copies belong to its
    // timer thread, which refreshes them every tick.
    KoMotorInfo motorInfo{};
    // The motor range is checked before the host is asked, so a bad index never reaches
    // koMotorGetInfoStruct; if either query fails, axis stays -1 and no soft limits are set.
    if (motor >= 0 && motor < kMotors &&
        HostCore::koMotorGetInfoStruct(instance.hostInstance, motor, &motorInfo) == KO_OK) {
        const int axis = motorInfo.axis;
        KoAxisInfo axisInfo{};
        if (axis >= 0 && axis < ControllerInstance::kAxes &&
            HostCore::koAxisGetInfoStruct(instance.hostInstance, axis, &axisInfo) == KO_OK) {
            machine.axis = axis;
            // Slot ids are copied as the host gives them; Execute skips any outside 0..7.
            for (int s = 0; s < kAxisSlots; ++s) machine.axisMotors[s] = axisInfo.motorIds[s];
            // The axis's soft limits, when the host has any, and where the motor stands now (its
            // position in the last report, in units), so that a target beyond them is refused.
            if (axisInfo.softMinimum < axisInfo.softMaximum) {
                machine.softMin = axisInfo.softMinimum;
                machine.softMax = axisInfo.softMaximum;
            }
        }
    }
    // Position in units is reported counts divided by counts per unit: 2000 counts at 400 counts
    // per unit is 5 units. Zero or negative counts per unit leave it at 0.
    const double countsPerUnit = motor >= 0 && motor < kMotors
                                     ? static_cast<double>(machine.motors[motor].countsPerUnit)
                                     : 0.0;
    if (countsPerUnit > 0.0)
        machine.positionUnits = instance.lastReport.Load().position[motor] / countsPerUnit;
    return machine;
}

// Collects what the graph needs; record points into the live config entry, or is null when there
// is no config or the motor is out of range.
GraphSubject GraphSubjectOf(const ControllerInstance& instance, int motor,
                            int32_t* peakFollowError) {
    GraphSubject subject;
    subject.adapterAddress = instance.adapterAddress.Text();
    subject.boardAddress = instance.boardIp.load();
    subject.motor = motor;
    subject.record = instance.config != nullptr && motor >= 0 && motor < kMotors
                         ? &instance.config->motors[motor]
                         : nullptr;
    subject.peakFollowError = peakFollowError;
    return subject;
}

void UpdateGraph(MotorGraphCapture& capture, const ControllerInstance& instance, int motor,
                 bool moving, int64_t nowMs) {
    // Nothing is captured while offline or for a motor out of range.
    if (!instance.connected.load() || motor < 0 || motor >= kMotors) return;
    const ostrel::StatusReport report = instance.lastReport.Load();
    // Adds one step per call from this motor's following error in the latest report, stamped with
    // nowMs.
    capture.UpdateStep(moving, report.followingError[motor], nowMs);
}

}  // namespace ostrel::testmotion
