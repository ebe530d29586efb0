// The probing cycle (see Probe.h).
#include "cycles/Probe.h"

#include <cstdio>
#include <utility>

#include "host/KorvoCore.h"

std::atomic<int> probeNumber{0};

namespace {

constexpr int kProbeSignals[4] = {SIG_PROBE, SIG_PROBE_1, SIG_PROBE_2, SIG_PROBE_3};
constexpr uint32_t kActiveLow = 0x8000;

}  // namespace

int OLTProbe::SignalOf(int probe) { return probe >= 0 && probe < 4 ? kProbeSignals[probe] : -1; }

OLTProbe::OLTProbe(ControllerInstance& owner, int probe, std::unique_ptr<ProbeTarget> probeTarget)
    : OLTMotionSequence(owner, kProbe), target(std::move(probeTarget)) {
    done.store(false);
    if (probe < 0 || probe > 3) {
        done.store(true);
        return;
    }
    const int found = target->InputForSignal(SignalOf(probe));
    input = found < 0 ? kNoInput : static_cast<uint32_t>(found);
}

bool OLTProbe::Start() {
    if (input == kNoInput) {
        target->ReportError("Invalid Digitize Signal Selected");
        return false;
    }
    // Stop acknowledgements wait: the host must not take a motor as still before it knows
    // whether the probe fired.
    target->SetProbePending(true);
    target->Trace("Probe sequence called. Delaying Motor Sync\n");
    const CommandResult result = target->StartProbe(input);
    if (result.Accepted()) {
        char text[96];
        std::snprintf(text, sizeof text, "Probing Message Sent: Input: %d, ActiveLow: %d\n",
                      static_cast<int>(input & 0xFF), (input & kActiveLow) != 0 ? 1 : 0);
        target->Trace(text);
        started = true;
        return true;
    }
    target->SetProbePending(false);
    if (result.outcome == CommandOutcome::Refused) {
        // The stylus already touches: a probing move that went on would drive it into the
        // part. The host is disabled, which stops the move and fails the program at its line.
        target->ReportError(
            "ERROR starting Probing Sequence. Check if Digitize Input is currently active.");
    } else {
        target->ReportError("ERROR starting Probing Sequence. No response from controller");
    }
    return false;
}

void OLTProbe::Digitize(const int32_t (&positions)[kMotors]) {
    // A trigger for a probe the board never started (or a second one for the same probe)
    // belongs to an earlier probing move: taking it would clear the planner of this one.
    if (!started || digitized) {
        target->Trace("Probe trigger ignored: no probe waiting for it\n");
        return;
    }
    target->Trace("Probe Digitize Triggered\n");
    target->HoldMotionAfterTrigger();
    for (int m = 0; m < kMotors; ++m) {
        target->SetProbePosition(m, positions[m]);
        target->SetPosition(m, target->ReportedPosition(m));
    }
    target->ClearPlanner();
    digitized = true;
    target->EndProbe();
}

bool OLTProbe::Finish() {
    target->ClearPlanner();
    if (digitized) {
        for (int m = 0; m < kMotors; ++m) target->SetPosition(m, target->ReportedPosition(m));
        target->ProbeComplete();
        target->Trace("Probe Complete\n");
    } else {
        target->Trace("Probe Stopped with no digitize\n");
        // The board still watches the input: without END_PROBE a later contact (a tool change,
        // a jog onto the plate) would fire this probe and stop whatever moves then.
        if (started) target->EndProbe();
    }
    target->SetProbePending(false);
    done.store(true);
    return true;
}
