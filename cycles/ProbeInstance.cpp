// Probing of a ControllerInstance (see ProbeInstance.h): the instance's ProbeTarget and the
// join points of motion streaming and status processing.
#include "cycles/ProbeInstance.h"

#include <memory>

#include "config/PrepareConfigurationSignals.h"
#include "cycles/Probe.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"

namespace {

class InstanceProbeTarget final : public ProbeTarget {
public:
    explicit InstanceProbeTarget(ControllerInstance& instance) : ci(instance) {}

    int InputForSignal(int signal) override { return ::InputForSignal(ci, signal); }
    void SetProbePosition(int motor, double counts) override {
        HostCore::koMotionSetProbePos(ci.hostInstance, motor, counts);
    }
    void SetPosition(int motor, double counts) override {
        HostCore::koMotionSetPos(ci.hostInstance, motor, counts);
    }
    void ClearPlanner() override { HostCore::koMotionClearPlanner(ci.hostInstance); }
    void ProbeComplete() override { HostCore::koMotionSetProbeComplete(ci.hostInstance); }
    void ReportError(const char* text) override { ::ReportError(ci, text); }
    void Trace(const char* text) override { DebugPrint("%s", text); }
    CommandResult StartProbe(uint32_t input) override {
        if (ci.CommandLink == nullptr || !ci.connected.load()) return {};
        return SendStartProbe(*ci.CommandLink, ci.boardIp.load(), input);
    }
    void EndProbe() override {
        if (ci.CommandLink != nullptr) SendEndProbe(*ci.CommandLink, ci.boardIp.load());
    }
    int32_t ReportedPosition(int motor) override { return ci.lastReport.Load().position[motor]; }
    void SetProbePending(bool pending) override { ci.probePending.store(pending); }
    void HoldMotionAfterTrigger() override { ci.motionStreamer.RequestPause(true); }

private:
    ControllerInstance& ci;
};

}  // namespace

void StartProbeSequence(ControllerInstance& instance) {
    auto probe = std::make_unique<OLTProbe>(instance, probeNumber.load(),
                                            std::make_unique<InstanceProbeTarget>(instance));
    OLTProbe* started = probe.get();
    instance.activeSequence.Install(std::move(probe));
    // Its result is not acted on: a probe that did not start stays until the probing move
    // ends. The tick is the only thread that destroys a probe short of an abort, which takes
    // the slot's lock; starting under it keeps an abort from destroying the probe meanwhile.
    instance.activeSequence.With(OLTMotionSequence::kProbe, [started](OLTMotionSequence& held) {
        if (&held == started) started->Start();
        return false;
    });
}

void FinishProbeSequence(ControllerInstance& instance) {
    // Only a probe: a torch set-up a host thread installed meanwhile is not this move's.
    instance.activeSequence.With(OLTMotionSequence::kProbe, [](OLTMotionSequence& sequence) {
        sequence.Finish();
        return false;
    });
}

void ProbeTriggered(ControllerInstance& instance, const int32_t (&positions)[8]) {
    const bool taken =
        instance.activeSequence.With(OLTMotionSequence::kProbe, [&](OLTMotionSequence& held) {
            static_cast<OLTProbe&>(held).Digitize(positions);
            return false;
        });
    if (!taken) DebugPrint("Probe trigger ignored: no probe sequence active\n");
}

void ProbeAfterDisarm(ControllerInstance& instance) {
    if (instance.probePending.exchange(false)) {
        HostCore::koMotionSetProbeComplete(instance.hostInstance);
    }
}
