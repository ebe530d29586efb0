// StreamMotion, NextVector and SetStill on a ControllerInstance: the instance's fields as the
// streamer's StreamFields, the host and the StreamLink as its MotionTarget.
#include "runtime/MotionStreaming.h"

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "cycles/ActiveSequence.h"
#include "cycles/ProbeInstance.h"
#include "cycles/SpindleInstance.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/DigitalIo.h"
#include "runtime/ErrorReporting.h"
#include "runtime/MotionStreamer.h"

namespace {

// Source name passed to the host with every log line this target writes.
constexpr const char* kLogSource = "OSTREL";

// Adapter that turns the streamer's callbacks into host calls for this instance's host instance
// and into the instance's own sequence and output functions. A new one is built on the stack for
// each call, so it lives only for that one streamer call.
class InstanceMotionTarget final : public MotionTarget {
public:
    explicit InstanceMotionTarget(ControllerInstance& owner) : instance(owner) {}

    int CyclePlanner(KoPlannerRecord& record) override {
        return HostCore::koMotionCyclePlannerEx(instance.hostInstance, &record);
    }
    // The host's return code is not looked at: the caller gets 0.0 unless the host writes a value.
    double PoundVariable(int variable) override {
        double value = 0.0;
        HostCore::koCntlGetPoundVar(instance.hostInstance, variable, &value);
        return value;
    }
    void SetMotorStill(int motor) override {
        HostCore::koMotionSetStill(instance.hostInstance, motor);
    }
    void HostLog(const char* text, int number) override {
        HostCore::koCntlLog(instance.hostInstance, text, kLogSource, number);
    }
    void Trace(const char* text) override { DebugPrint("%s", text); }
    // Without a StreamLink nothing is sent and the streamer is told false; the length is narrowed
    // to int for SendOutputUpdate.
    bool Send(const uint8_t* data, size_t length) override {
        if (instance.StreamLink == nullptr) return false;
        // Back to where this tick's report came from: boardAddress belongs to threads that
        // may clear it now.
        return SendOutputUpdate(*instance.StreamLink, instance.reportSender, data,
                                static_cast<int>(length));
    }

    void SendSyncOutputs(int line, uint32_t segment) override {
        ::SendSyncOutputs(instance, line, segment);
    }
    void ThreadingEnable() override { ::ThreadingEnable(instance); }
    void ThreadingDisable() override { ::ThreadingDisable(instance); }
    void StartRigidTap() override { StartRigidTapSequence(instance); }
    void StartProbe() override { StartProbeSequence(instance); }
    void FinishProbe() override { FinishProbeSequence(instance); }
    void ServiceSequence(bool mayPoll) override { ServiceActiveSequence(instance, mayPoll); }

private:
    ControllerInstance& instance;
};

// Copies the instance's state into a fresh StreamFields for each streamer call, so every operation
// sees values read at that moment. lastReport comes whole through its sequence lock. Without a
// config, maxBufferLevel keeps the StreamFields default. packet and controlWordRequests point into
// the instance itself, so what the streamer writes there lands in the instance's output packet and
// request list, not in the copy.
StreamFields FieldsOf(ControllerInstance& instance) {
    StreamFields fields;
    fields.connected = instance.connected.load();
    fields.reportReceived = instance.reportReceivedThisTick;
    fields.report = instance.lastReport.Load();
    fields.loopIntervalMs = instance.loopInterval.load(std::memory_order_relaxed);
    if (instance.config != nullptr)
        fields.maxBufferLevel = ostrel::LoadShared(instance.config->maxBufferLevel);
    fields.armed = instance.armed.load();
    fields.armCheckTicks = instance.armCheckTicks.load();
    fields.armInProgress = instance.armInProgress.load();
    fields.errorLatched = ErrorLatch.load();
    fields.homingAxes = instance.homing.Axes();
    fields.motionHoldOff = instance.motionHoldOff.load();
    fields.movingMotors = instance.movingMotors.load();
    fields.sequenceHold = instance.sequenceHold.Held();
    fields.probePending = instance.probePending.load();
    fields.activeSequence = instance.activeSequence.Held();
    fields.packet = instance.outputPacket;
    fields.controlWordRequests = &instance.controlWordRequests;
    return fields;
}

}  // namespace

// Builds the fields and the target, then one streaming pass. Whether anything is sent is decided
// by the streamer from the fields, such as reportReceived.
void StreamMotion(ControllerInstance& instance) {
    StreamFields fields = FieldsOf(instance);
    InstanceMotionTarget target(instance);
    instance.motionStreamer.StreamMotion(fields, target);
}

// One planner cycle through the host's CyclePlanner. out and moveId are passed straight to the
// streamer.
bool NextVector(ControllerInstance& instance, ostrel::MotionVector& out, int& moveId) {
    const StreamFields fields = FieldsOf(instance);
    InstanceMotionTarget target(instance);
    return instance.motionStreamer.NextVector(fields, target, out, moveId);
}

// Uses the same fresh fields and target as the other operations; the host is reached through
// SetMotorStill.
void SetStill(ControllerInstance& instance) {
    const StreamFields fields = FieldsOf(instance);
    InstanceMotionTarget target(instance);
    instance.motionStreamer.SetStill(fields, target);
}
