// MotionStreamer: the plug-in's side of motion streaming, one object per instance.
//
// The host plans the machine's motion one millisecond at a time; the board executes it from a
// buffer of motion vectors (eight positions in 1/8 count and the vector's number). In every tick
// in which a status report arrived the streamer keeps that buffer filled: it runs the host's
// planner one cycle per vector, packs the vectors into MOTION_DATA blocks with a change mask (a
// value equal to the same value of the tick's previous vector is not sent), and sends the
// tick's OUTPUT_UPDATE with the first block embedded; a tick that makes more than about 150 data
// words sends the rest as stand-alone MOTION_DATA datagrams, each cut at a group boundary.
//
// It also acknowledges the planner's motor-stop reports once the board has executed the motor's
// last vector (SetStill), pauses the stream until the board's buffer is empty when threading or
// rigid tapping begins (the pending planner record is replayed afterwards), and calls the hooks
// of the machine cycles a motion type announces.
//
// Like StatusProcessor, the streamer owns only its own state (the last planner record, the
// vector numbers, the per-motor bookkeeping, the pause, the packet sequence and the
// statistics). The instance fields it reads are handed to it in StreamFields, and everything it
// does outside itself goes through a MotionTarget, so the packing and every decision run in
// unit tests without a host, a board or a timer.
//
// Threads: StreamMotion, NextVector and SetStill run on the instance's timer thread. RequestReset
// (the clean-up after a disarm), RequestPositionSync (a position re-synchronisation) and the
// statistics getters may be called from any thread: the two requests are handed over through
// atomics and applied at the start of the streamer's next step on the timer thread. No
// allocation anywhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/KorvoCore.h"
#include "link/Packets.h"

// Everything the streamer does outside its own state. The calls come in the order the host and
// the board see them. Every call is made on the timer thread.
class MotionTarget {
public:
    // koMotionCyclePlannerEx: one planner cycle into `record`; 0 on success.
    virtual int CyclePlanner(KoPlannerRecord& record) = 0;
    // koCntlGetPoundVar: the host's numbered variable.
    virtual double PoundVariable(int variable) = 0;
    // koMotionSetStill for motor 0..7.
    virtual void SetMotorStill(int motor) = 0;
    // koCntlLog(host instance, text, "OSTREL", number).
    virtual void HostLog(const char* text, int number) = 0;
    // A finished text for the debug console (DebugPrint("%s", text)).
    virtual void Trace(const char* text) = 0;
    // One datagram to the board (StreamLink, port 62083, no answer). True when sent.
    virtual bool Send(const uint8_t* data, size_t length) = 0;

    // ---- Hooks into the machine cycles (synchronised outputs, threading, sequences) ----
    // SendSyncOutputs with the planner's synchronised-output index; `segment` is the number the
    // cycle's vector gets.
    virtual void SendSyncOutputs(int index, uint32_t segment) = 0;
    // The board's threading mode on and off.
    virtual void ThreadingEnable() = 0;
    virtual void ThreadingDisable() = 0;
    // A rigid tap becomes the active sequence and starts.
    virtual void StartRigidTap() = 0;
    // A probe becomes the active sequence and starts.
    virtual void StartProbe() = 0;
    // The probe move has ended: the active probe sequence (if any) finishes.
    virtual void FinishProbe() = 0;
    // Step of the active sequence while the host wants the drives armed: `mayPoll` when the
    // board reports armed and no re-sync is pending; a sequence whose poll fails or that is
    // done is destroyed.
    virtual void ServiceSequence(bool mayPoll) = 0;

protected:
    ~MotionTarget() = default;
};

// The instance's fields that streaming reads. The caller fills one per tick.
struct StreamFields {
    bool connected = false;
    bool reportReceived = false;    // a status report arrived in this tick
    ostrel::StatusReport report{};  // the last status report
    int loopIntervalMs = 10;        // the timer period; "N ms worth of ticks" = N / this
    int maxBufferLevel = 100;       // vectors the board may hold (MaxBufferLevel)
    bool armed = false;             // the host wants the drives armed
    uint32_t armCheckTicks = 0;     // an arm confirmation is running while not 0
    bool armInProgress = false;     // an arm waits for the board's answer or syncs the host
    bool errorLatched = false;      // ErrorLatch
    uint16_t homingAxes = 0;        // axes homing
    int32_t motionHoldOff = 0;      // a position re-sync is pending while not 0
    uint16_t movingMotors = 0;      // bit m: the board reports motor m moving
    bool sequenceHold = false;      // a controller-run sequence drives the motors
    bool probePending = false;      // a probe waits for its trigger
    bool activeSequence = false;    // a machine-cycle sequence exists
    // The instance's 1200-byte OUTPUT_UPDATE packet (the tick has started it) and the control
    // word bits other threads have asked for; the first send of a tick takes them.
    uint8_t* packet = nullptr;
    std::atomic<uint32_t>* controlWordRequests = nullptr;
};

class MotionStreamer {
public:
    static constexpr int kMotors = 8;
    static constexpr int kPoundVariable = 2134;
    // Motion types the planner announces.
    static constexpr int kTypeOrdinary = 0;
    static constexpr int kTypeThreading = 4;
    static constexpr int kTypeRigidTap = 6;
    static constexpr int kTypeProbe = 7;
    static constexpr int kTypeMotorStop = 15;
    // koCntlLog numbers.
    static constexpr int kLogPlannerError = 408;
    static constexpr int kLogStillDelayed = 738;
    static constexpr int kLogSetStill = 789;

    // Step 15 of the tick: fills the board's buffer and sends the output packet (only in a tick
    // with a status report while connected; otherwise nothing is sent). Returns the datagrams
    // sent.
    int StreamMotion(StreamFields& fields, MotionTarget& target);
    // One planner cycle (or the replay of the paused record). True when it produced a vector:
    // `out` holds the positions (motors without a valid entry keep their value) and its number.
    bool NextVector(const StreamFields& fields, MotionTarget& target, ostrel::MotionVector& out,
                    int& moveId);
    // Step 11 of the tick: acknowledges the planner's motor-stop reports to the host.
    void SetStill(const StreamFields& fields, MotionTarget& target);

    // The clean-up after a disarm (any thread): the vector counter, the per-motor vector
    // numbers, the motion packet sequence and the saved motion type are cleared before the
    // streamer's next step.
    void RequestReset() { resetRequested.store(true); }
    // A position re-synchronisation (any thread): the host now stands where the board last
    // reported, so the planner record's motor positions and the last position sent for each
    // motor become these positions (counts) before the streamer's next step. The next planned
    // positions are then compared with where the board is. A request made while an earlier one
    // is still pending replaces it.
    void RequestPositionSync(const int32_t (&positions)[kMotors]);
    // A machine cycle's hold (any thread): no new motion is streamed until the board's buffer is
    // empty and its motors still, as for threading. With `dropStopReports` the motor-stop
    // reports counted so far are dropped too (a probe fired: the host's planner was cleared and
    // the stops it reported belong to the move that was cut off). Applied before the streamer's
    // next step.
    void RequestPause(bool dropStopReports) {
        pauseRequest.fetch_or(dropStopReports ? (kPauseWanted | kDropStops) : kPauseWanted);
    }
    // A stop or a disarm (any thread): a threading or rigid-tap record waiting for the board to
    // empty is forgotten, never replayed, and the wait ends; a pause asked for before this call
    // is dropped with it. Applied before the streamer's next step, ahead of later pauses.
    void RequestCancelCycles() {
        pauseRequest.store(0);
        cancelRequested.store(true);
    }

    // ---- State (timer thread) ----
    uint32_t VectorCounter() const { return vectorCounter; }
    uint32_t LastChangeNumber(int motor) const { return lastChange[motor]; }
    int32_t LastSentPosition(int motor) const { return lastSent[motor]; }
    // The position the next vector carries for a motor without a valid planner entry, 1/8 count.
    int32_t VectorPosition(int motor) const { return current.position[motor]; }
    uint8_t MotorStopCount(int motor) const { return motorStopCounts[motor]; }
    bool MotionPaused() const { return motionPaused; }
    bool ReplayPending() const { return replayPlannerRecord; }
    uint16_t PacketSequence() const { return packetSequence; }
    uint32_t StillDelayTicks() const { return stillDelayTicks; }
    const KoPlannerRecord& PlannerRecord() const { return plannerRecord; }

    // ---- Statistics (any thread) ----
    // Values produced in the last tick that streamed (9 per vector).
    uint32_t ValuesProduced() const { return valuesProduced.load(std::memory_order_relaxed); }
    // Share of the values the change masks saved in the last block, in percent.
    int CompressionPercent() const { return compressionPercent.load(std::memory_order_relaxed); }
    // Blocks with motion data sent since construction.
    uint32_t MotionPacketsSent() const { return motionPacketsSent.load(std::memory_order_relaxed); }

private:
    // The block being built: its header at `packet + 140`, its words from `packet + 156`.
    struct Block {
        uint8_t* base = nullptr;    // the MOTION_DATA header
        uint32_t* words = nullptr;  // the first data word
        uint32_t wordCount = 0;
        uint16_t vectorCount = 0;
        int groupPosition = 0;  // 0..2: the next vector's place in its group
        size_t maskIndex = 0;   // the open group's mask word
        uint32_t mask = 0xFFFFFFFFu;
    };

    // The requests other threads made since the last step: the reset first, then the
    // cancellation, the pause and the sync.
    void ApplyPendingRequests();
    void AddVector(Block& block, const ostrel::MotionVector& vector, int moveId, bool firstOfTick,
                   int64_t& freeWords, MotionTarget& target);
    void FillHeader(Block& block);
    // The block goes out: whole OUTPUT_UPDATE when it is the tick's first send, else alone.
    void SendBlock(Block& block, bool firstSend, StreamFields& fields, MotionTarget& target);

    KoPlannerRecord plannerRecord{};
    KoPlannerRecord workRecord{};
    // The motion type of the last record; kUnseen after a replay is armed, so the replayed
    // record's type counts as new.
    static constexpr int kUnseen = -0x7FFFFFFF;
    int savedMotionType = 0;
    uint32_t vectorCounter = 0;
    uint32_t lastChange[kMotors] = {};
    int32_t lastSent[kMotors] = {};
    uint8_t motorStopCounts[kMotors] = {};
    bool motionPaused = false;
    bool replayPlannerRecord = false;
    uint16_t packetSequence = 0;
    // One second worth of ticks after a delayed acknowledgement was traced: no further trace
    // until it has run out. Kept per instance (see SetStill).
    uint32_t stillDelayTicks = 0;
    // The vector under construction (motors without a valid entry keep their last value) and
    // the tick's previous vector, against which values are compared.
    ostrel::MotionVector current{};
    ostrel::MotionVector previous{};

    std::atomic<bool> resetRequested{false};
    std::atomic<bool> cancelRequested{false};
    static constexpr uint32_t kPauseWanted = 1;
    static constexpr uint32_t kDropStops = 2;
    std::atomic<uint32_t> pauseRequest{0};
    // The position sync hand-over: the positions are stored into the slot before the flag is
    // released. A reader that takes the flag while a later request is still writing may see a
    // mix of the two, but that writer raises the flag again after its last store, so the next
    // step applies the later request whole.
    std::atomic<int32_t> syncSlot[kMotors] = {};
    std::atomic<bool> syncRequested{false};
    std::atomic<uint32_t> valuesProduced{0};
    std::atomic<int> compressionPercent{0};
    std::atomic<uint32_t> motionPacketsSent{0};
};
