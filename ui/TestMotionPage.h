// The motor page's half of the test move in the configuration window: the message boxes (through
// the window's message-box hook), the pauses, the motor graph's start and stop, and the routing
// of the tested motor's followers to its channel, handed to the instance's tick.
//
// GUI thread (Execute and Cancel run there).
#pragma once

#include "ui/TestMotionInstance.h"

class wxWindow;

namespace ostrel::testmotion {

class PageTestMotionTarget : public InstanceTestMotionTarget {
public:
    PageTestMotionTarget(ControllerInstance& instance, wxWindow* parent, MotorGraphCapture& capture)
        : InstanceTestMotionTarget(instance), parent(parent), capture(capture) {}

    void ShowMessage(const std::string& caption, const std::string& text) override;
    void Pause(int ms) override;
    void StartGraph() override;
    void StopGraph() override;
    // Control-input source 1 (the board's planner) with the master's index and the follower's
    // own gain. The output packet belongs to the tick: the request waits in the instance's
    // per-motor slot until the next tick writes it.
    void RouteToChannel(int slave, int index, float gain) override;

private:
    wxWindow* parent;
    MotorGraphCapture& capture;
};

}  // namespace ostrel::testmotion
