// The tick's module table (see TickModules.h).
#include "runtime/TickModules.h"

#include "config/ControlInputFields.h"
#include "cycles/HomingInstance.h"
#include "cycles/ProbeInstance.h"
#include "cycles/SpindleInstance.h"
#include "cycles/TorchHeightInstance.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DigitalIo.h"
#include "runtime/MotionStreaming.h"
#include "runtime/Mpgs.h"
#include "runtime/OutputPacket.h"
#include "runtime/RegisterValues.h"

namespace {

// Step 8: a pending position re-synchronisation counts down only while no motor moves.
void ResyncCountdown(ControllerInstance& ci) {
    if (ci.movingMotors.load() == 0 && ci.motionHoldOff.load() != 0) {
        if (ci.motionHoldOff.fetch_sub(1) - 1 <= 0) ci.SyncPositions();
    }
}

// The configuration window: its test move's routing of followers to the tested motor's
// channel, then the configured control inputs it asked for (its Cancel), which win.
void WindowControlInputs(ControllerInstance& ci) {
    ci.testMotionRouting.TakeInto(ci.outputPacket);
    if (ci.configuredInputsRequest.exchange(false)) SetConfiguredControlInputs(ci);
}

// The motion stream starts over: vector numbers, motion packet sequence and the saved motion
// type are cleared before the stream's next step (its state belongs to the timer thread).
void StreamAfterDisarm(ControllerInstance& ci) { ci.motionStreamer.RequestReset(); }

void DigitalIoIntoPacket(ControllerInstance& ci) {
    UpdateInputs(ci);
    ComposeOutputWord(ci);
}

void RegisterValuesIntoPacket(ControllerInstance& ci) {
    SendRegisterValues(ci);
    // A spindle analog value another thread asked for (a speed factor, a spindle voltage).
    TakeSpindleAnalogRequest(ci);
}

constexpr TickModule kModules[] = {
    {"position re-sync", ResyncCountdown, nullptr, nullptr},
    {"homing", HomingTick, ApplyHomingControlInputs, ResetHoming},
    {"MPGs", UpdateMpgs, nullptr, nullptr},
    {"motion stream", SetStill, nullptr, StreamAfterDisarm},
    {"configuration window", nullptr, WindowControlInputs, nullptr},
    {"spindle", nullptr, ApplySpindleControlInput, SpindleAfterDisarm},
    {"torch height control", nullptr, ApplyTorchControlInput, TorchAfterDisarm},
    {"probe", nullptr, nullptr, ProbeAfterDisarm},
    {"digital I/O", nullptr, DigitalIoIntoPacket, nullptr},
    {"register values", nullptr, RegisterValuesIntoPacket, nullptr},
};

}  // namespace

void RunTickSteps(ControllerInstance& instance) {
    for (const TickModule& m : kModules) {
        if (m.step != nullptr) m.step(instance);
    }
}

void RunPacketSteps(ControllerInstance& instance) {
    for (const TickModule& m : kModules) {
        if (m.intoPacket != nullptr) m.intoPacket(instance);
    }
}

void RunDisarmSteps(ControllerInstance& instance) {
    for (const TickModule& m : kModules) {
        if (m.afterDisarm != nullptr) m.afterDisarm(instance);
    }
}
