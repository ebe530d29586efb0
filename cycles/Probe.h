// OLTProbe: the probing cycle. The host's planner announces a probing move (motion type 7);
// motion streaming creates the probe, which tells the board which input is the probe. The board
// stops the motion when that input fires and sends PROBE_TRIGGERED with the motors' positions;
// the probe hands them to the host as the probe positions, puts the host where the board last
// reported it, and clears the host's planner. When the planner leaves the probing move the probe
// finishes: with the host told the probe completed when it fired, without otherwise.
//
// Like HomingCycle, the probe owns only its own state (its input, whether it was started and
// whether it fired). Everything done outside goes through a ProbeTarget, so every decision runs
// in unit tests without a host, a board or a timer.
//
// Threads: construction, Start, Digitize, Poll and Finish all run on the instance's timer thread
// (motion streaming and status processing). probePending is an atomic of the instance that the
// disarm also takes on a host thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "cycles/MotionSequence.h"
#include "link/BoardCommands.h"

// The probe chosen by the host with message 1015, 0..3; shared by every instance.
extern std::atomic<int> probeNumber;

// Everything the probe does outside its own state.
class ProbeTarget {
public:
    virtual ~ProbeTarget() = default;
    // ---- Host ----
    // The input behind a host input signal as InputForSignal finds it, or -1.
    virtual int InputForSignal(int signal) = 0;
    // koMotionSetProbePos, koMotionSetPos (counts), koMotionClearPlanner,
    // koMotionSetProbeComplete.
    virtual void SetProbePosition(int motor, double counts) = 0;
    virtual void SetPosition(int motor, double counts) = 0;
    virtual void ClearPlanner() = 0;
    virtual void ProbeComplete() = 0;
    // ReportError (host disabled, latch set) and a debug-console trace.
    virtual void ReportError(const char* text) = 0;
    virtual void Trace(const char* text) = 0;

    // ---- Board ----
    // START_PROBE on the command link, awaited; END_PROBE, not awaited.
    virtual CommandResult StartProbe(uint32_t input) = 0;
    virtual void EndProbe() = 0;

    // ---- Instance ----
    // Motor m's position in the last status report, counts.
    virtual int32_t ReportedPosition(int motor) = 0;
    // probePending: set, cleared.
    virtual void SetProbePending(bool pending) = 0;
    // The stop reports counted so far are dropped and no new motion is streamed until the
    // board's motion buffer is empty (motorStopCounts and motionPaused of the stream).
    virtual void HoldMotionAfterTrigger() = 0;
};

class OLTProbe final : public OLTMotionSequence {
public:
    static constexpr int kMotors = 8;
    static constexpr uint32_t kNoInput = 0xFFFF;
    // The host input signal of probe 0..3.
    static int SignalOf(int probe);

    // Looks up the input of probe `probe` (probeNumber); input is kNoInput and the probe done
    // when there is none. The probe owns its target.
    OLTProbe(ControllerInstance& owner, int probe, std::unique_ptr<ProbeTarget> target);

    bool Start() override;
    // Always true: the probe ends only through Finish.
    bool Poll() override { return true; }
    bool Finish() override;
    // The board's trigger with the positions (counts) it reported.
    void Digitize(const int32_t (&positions)[kMotors]);

    uint32_t Input() const { return input; }
    bool Digitized() const { return digitized; }

private:
    std::unique_ptr<ProbeTarget> target;
    uint32_t input = kNoInput;
    // The board accepted START_PROBE: only such a probe can fire.
    bool started = false;
    bool digitized = false;
};
