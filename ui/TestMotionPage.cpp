// The page's half of the test move; see TestMotionPage.h.
#include "ui/TestMotionPage.h"

#include "platform/Clock.h"
#include "runtime/ControllerInstance.h"
#include "ui/widgets/ConfigWidgets.h"

namespace ostrel::testmotion {

// ShowWarning takes the text before the caption, the reverse of this method's order.
void PageTestMotionTarget::ShowMessage(const std::string& caption, const std::string& text) {
    configwidgets::ShowWarning(parent, text, caption);
}

void PageTestMotionTarget::Pause(int ms) {
    // A zero or negative pause returns at once, so the unsigned cast only ever sees a positive
    // value.
    if (ms > 0) platform::SleepMs(static_cast<uint32_t>(ms));
}

void PageTestMotionTarget::StartGraph() { capture.StartGraphStream(); }

void PageTestMotionTarget::StopGraph() { capture.StopGraphStream(); }

// The follower's own gain travels with the master's index; the request only records the input, and
// nothing reaches the board here.
void PageTestMotionTarget::RouteToChannel(int slave, int index, float gain) {
    ControlInput input;
    input.source = HomingCycle::kPlannerSource;
    input.index = static_cast<uint16_t>(index);
    input.gain = gain;
    instance.testMotionRouting.Request(slave, input);
}

}  // namespace ostrel::testmotion
