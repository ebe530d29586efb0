// ControllerInstance::ProcessStatus: step 6 of a connected tick. Drains the StreamLink and hands
// every datagram to the instance's StatusProcessor, with the instance and the host as its
// target.
//
// The datagrams are received into a buffer on the timer thread's own stack. The receive buffer
// is therefore never shared: every instance has its own timer thread, and the status processing
// of several instances runs at the same time without one report being read while another
// instance's receive overwrites it.
//
// The drain stops when the link is empty, after a session mismatch (the instance has
// disconnected), or after kMaxDatagramsPerTick datagrams: a board (or a flood from its address)
// that never stops sending cannot hold the tick; what is left waits for the next tick.
#include <cstdint>
#include <cstring>

#include "config/ConfigurationRecord.h"
#include "cycles/ProbeInstance.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "platform/Clock.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DigitalIo.h"
#include "runtime/ErrorReporting.h"
#include "runtime/StatusProcessor.h"
#include "runtime/StatusTarget.h"
#include "runtime/UpdateCycle.h"

namespace {

// Several report periods' worth even at the fastest rate; a healthy board sends one or two
// datagrams per tick.
constexpr int kMaxDatagramsPerTick = 64;

// The command word of a datagram the link handed out (it always holds a header).
bool IsStatusReport(const uint8_t* datagram) {
    uint32_t command = 0;
    std::memcpy(&command, datagram + 4, sizeof command);
    return command == ostrel::STATUS_REPORT;
}

// The instance's side of status processing: the host's operations for its host instance, and
// the instance's own reactions.
class InstanceStatusTarget final : public StatusTarget {
public:
    explicit InstanceStatusTarget(ControllerInstance& owner) : instance(owner) {}

    void SetMotorPosition(int motor, double counts) override {
        HostCore::koMotionSetPos(instance.hostInstance, motor, counts);
    }
    void SetMotorVelocity(int motor, double countsPerSecond) override {
        HostCore::koMotionSetVel(instance.hostInstance, motor, countsPerSecond);
    }
    void SetSpindleSensorRpm(double rpm) override {
        HostCore::koSpindleSetSensorRPM(instance.hostInstance, rpm);
    }
    void SetMoveId(int moveId) override {
        HostCore::koMotionSetMoveID(instance.hostInstance, moveId);
    }
    void ReportError(const char* text) override { ::ReportError(instance, text); }
    bool ErrorLatched() const override { return ErrorLatch.load(); }
    void Disconnect() override { instance.Disconnect(); }
    void ConfirmSyncOutputs(uint32_t boardOutputs) override {
        ::ConfirmSyncOutputs(instance, boardOutputs);
    }
    void ProbeTriggered(const int32_t (&positions)[8]) override {
        ::ProbeTriggered(instance, positions);
    }

private:
    ControllerInstance& instance;
};

}  // namespace

void ControllerInstance::ProcessStatus() {
    if (StreamLink == nullptr) return;

    StatusFields fields;
    fields.sessionId = sessionId.load();
    fields.outputEnableMask = outputEnableMask.load();
    // The host wants the drives armed, and the plug-in has not disarmed them itself since.
    fields.armed = armed.load() && !disarmSent.load();
    fields.tickCount = tickCount.load(std::memory_order_relaxed);
    fields.loopIntervalMs = loopInterval.load(std::memory_order_relaxed);
    fields.performanceFrequency = PerformanceFrequency.load(std::memory_order_relaxed);
    if (config != nullptr) {
        fields.motionThresholdCounts = config->motionThresholdCounts;
        fields.motors = config->motors;
    }
    fields.silenceTicks = &silenceTicks;
    fields.armCheckTicks = &armCheckTicks;
    fields.movingMotors = &movingMotors;
    fields.motionHoldOff = &motionHoldOff;
    fields.reportReceived = &reportReceivedThisTick;
    fields.lastReport = &lastReport;

    InstanceStatusTarget target(*this);
    alignas(8) uint8_t buffer[ostrel::MaxDatagram];
    for (int n = 0; n < kMaxDatagramsPerTick; ++n) {
        uint32_t sender = 0;
        const int length = StreamLink->Receive(buffer, static_cast<int>(sizeof buffer), &sender);
        if (length <= 0) return;
        // The link hands out only the board's datagrams: the sender is the board.
        reportSender = sender;
        platform::QueryPerformanceCounter(&fields.receivedAt);
        const auto outcome =
            statusProcessor.ProcessDatagram(buffer, static_cast<size_t>(length), fields, target);
        if (outcome == StatusProcessor::Outcome::Handled && IsStatusReport(buffer)) {
            linkHealth.ReportReceived(platform::MonotonicNanoseconds(),
                                      loopInterval.load(std::memory_order_relaxed));
        }
        if (outcome == StatusProcessor::Outcome::SessionMismatch) return;
    }
}
