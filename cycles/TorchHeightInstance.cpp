// Torch height control of a ControllerInstance (see TorchHeightInstance.h).
#include "cycles/TorchHeightInstance.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "config/ControlInputFields.h"
#include "config/PrepareConfigurationSignals.h"
#include "config/RegisterReactions.h"
#include "cycles/Spindle.h"
#include "cycles/TorchHeight.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/OutputPacket.h"

namespace {

// The Z control-input request: bit 63 pending, bit 8 handed to the board (else configured),
// the motor in bits 0..7.
constexpr uint64_t kControlPending = uint64_t{1} << 63;
constexpr uint64_t kControlToBoard = uint64_t{1} << 8;

class InstanceThcTarget final : public ThcTarget {
public:
    explicit InstanceThcTarget(ControllerInstance& instance) : ci(instance) {}

    bool AxisRecord(int axis, KoAxisInfo& info) override {
        // Read from the host now: the tick's copy of the axes belongs to the timer thread.
        return HostCore::koAxisGetInfoStruct(ci.hostInstance, axis, &info) == KO_OK;
    }
    int InputForSignal(int signal) override { return ::InputForSignal(ci, signal); }
    bool ReadRegister(NamedRegister which, double& value, int& handle) override {
        const KoHandle h = ci.namedRegisters[static_cast<int>(which)];
        handle = static_cast<int>(h);
        return HostCore::koRegGetValue(h, &value) == KO_OK;
    }
    void ReportError(const char* text) override { ::ReportError(ci, text); }
    void Trace(const char* text) override { DebugPrint("%s", text); }
    CommandResult ThcEnable(const ostrel::ThcControlPacket& packet) override {
        if (ci.CommandLink == nullptr || !ci.connected.load()) return {};
        return SendThcEnable(*ci.CommandLink, ci.boardIp.load(), packet);
    }
    CommandResult ThcDisable() override {
        if (ci.CommandLink == nullptr || !ci.connected.load()) return {};
        return SendThcDisable(*ci.CommandLink, ci.boardIp.load());
    }
    // The set-up's own claim: a set-up replaced or discarded gives back only what it took.
    void SetSequenceHold(bool hold) override { holdClaim.Set(ci.sequenceHold, hold); }
    void PauseMotion() override { ci.motionStreamer.RequestPause(false); }
    void HandZToBoard(int motor) override {
        ci.torchControlInput.store(kControlPending | kControlToBoard |
                                   static_cast<uint64_t>(motor));
    }
    void RestoreControlInput(int motor) override {
        ci.torchControlInput.store(kControlPending | static_cast<uint64_t>(motor));
    }
    void ZeroSpindleCommand() override {
        // The host's speed is forgotten, and since the value last applied no longer stands in
        // the packet, the next spindle update goes out whatever it computes (the host's next
        // "S" of the same speed too). In torch height mode the field carries the torch's speed
        // factor: it keeps the register's value rather than dropping to 0.
        const std::unique_lock<std::mutex> hold = ci.spindle.Hold();
        ci.spindle.commandRpm.store(0.0);
        ci.spindle.ForceResend();
        RestoreThcSpeedFactor(ci);
    }
    void MarkPositionsChanged() override {
        ci.controlWordRequests.fetch_or(ostrel::ControlPositionsChanged);
    }
    void SetMotionHoldOff(uint32_t ms) override {
        ci.motionHoldOff.store(static_cast<int32_t>(ci.TicksFor(ms)));
    }
    uint16_t MovingMotors() override { return ci.movingMotors.load(); }
    uint16_t HomingWord() override { return ci.lastReport.Load().homingWord; }
    int32_t TicksFor(uint32_t ms) override { return static_cast<int32_t>(ci.TicksFor(ms)); }

private:
    ControllerInstance& ci;
    SequenceHold::Claim holdClaim;
};

}  // namespace

void SwitchTorchHeightControl(ControllerInstance& instance, bool on) {
    if (!on) {
        DisableTorchHeightControl(instance);
        return;
    }
    auto setup = std::make_unique<OLTTHCSetup>(instance, instance.thcModeEnabled.load(),
                                               std::make_unique<InstanceThcTarget>(instance));
    // A failed set-up is destroyed at once, which releases the holds it took.
    if (setup->errorCode != 0 || !setup->Start()) return;
    instance.activeSequence.Install(std::move(setup));
}

bool DisableTorchHeightControl(ControllerInstance& instance) {
    InstanceThcTarget target(instance);
    return DisableTorchHeightControl(target);
}

void ApplyTorchControlInput(ControllerInstance& instance) {
    const uint64_t request = instance.torchControlInput.exchange(0);
    if ((request & kControlPending) == 0) return;
    const int motor = static_cast<int>(request & 0xFF);
    // The configured input as it stands in the record (an empty report: no board ownership).
    SetConfiguredControlInput(instance, motor, ostrel::StatusReport{});
    if ((request & kControlToBoard) != 0 && motor >= 0 && motor < ControllerInstance::kMotors) {
        const uint16_t source = kPlannerControlSource;
        std::memcpy(instance.outputPacket +
                        offsetof(ostrel::OutputUpdatePacket, controlInputSource) +
                        2 * static_cast<size_t>(motor),
                    &source, sizeof source);
    }
}

void TorchAfterDisarm(ControllerInstance& instance) { instance.spindleOn.store(false); }
