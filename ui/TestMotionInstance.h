// The instance's half of the motor page's test move and graph: what TestMotion asks of the board
// and the instance (its link, its board, its hold-off, its error report), what Execute and the
// capture read from it, and the window's graph step with the moving flag and following error of
// its last report. The page derives from InstanceTestMotionTarget and adds its own half: the
// message boxes, the pauses, the graph's start and stop, and the routing of slave motors.
//
// Threads: the target's operations run on the GUI thread (Execute, Cancel); UpdateGraph on the
// instance's timer thread (RefreshHost). What they read of the instance is atomic or, for the
// configuration, read as the page reads it; the host's motor and axis tables come from the host
// core, not from the instance's copies, which the timer thread rewrites every tick.
#pragma once

#include <cstdint>

#include "ui/MotorGraphCapture.h"
#include "ui/TestMotion.h"

class ControllerInstance;

namespace ostrel::testmotion {

class InstanceTestMotionTarget : public TestMotionTarget {
public:
    explicit InstanceTestMotionTarget(ControllerInstance& instance) : instance(instance) {}

    bool Connected() override;
    std::string DeviceName() override;
    void ReportError(const std::string& text) override;
    CommandResult DownloadPid(int channel, const ostrel::PidRecord& record) override;
    CommandResult MoveMotor(uint16_t mode, uint16_t motor, float target, float acceleration,
                            float velocity, uint32_t tag) override;
    void StopMotor(int motor) override;
    void SetMotionHoldOff(int ticks) override;
    int LoopIntervalMs() override;
    uint32_t Tag() override;

protected:
    ControllerInstance& instance;
};

// Execute's view of motor m: the configuration record's routing, the host's axis of the motor
// and that axis's motor slots (asked of the host core); `workingMfe` is the page's working
// record's MFE. GUI thread.
TestMoveMachine TestMoveMachineOf(const ControllerInstance& instance, int motor,
                                  int32_t workingMfe);
// The capture's subject for motor m: the adapter and the board, entry m of `motors` in the
// configuration record, the page's peakFollowError.
GraphSubject GraphSubjectOf(const ControllerInstance& instance, int motor,
                            int32_t* peakFollowError);
// The window's graph step (only while the instance is connected): `moving` is the page's moving
// flag; the following error of the motor is the last report's. Timer thread.
void UpdateGraph(MotorGraphCapture& capture, const ControllerInstance& instance, int motor,
                 bool moving, int64_t nowMs);

}  // namespace ostrel::testmotion
