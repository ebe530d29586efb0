// RigidTapCycle: the decisions of one rigid tapping cycle, which the board runs by itself.
//
// Z feeds down one thread pitch per spindle revolution; near the bottom the spindle slows
// linearly to the minimum tap speed, holds it, drifts to a stop, reverses, and Z retracts in
// step. The plug-in computes the set points of that profile from the host's rigid-tap move and
// the rigid-tap registers, checks that the depth leaves room to slow down, sends them in one
// START_RIGID_TAP, and then waits until the spindle has stopped and Z is still; the finish
// re-sends the host's spindle command, which the cycle had taken over.
//
// Like HomingCycle, the cycle owns only its own state (done, the wait before supervision); the
// instance's values come in RigidTapSetup / RigidTapStartFields / RigidTapPollFields and
// everything done outside goes through a RigidTapTarget. OLTRigidTap (cycles/SpindleInstance)
// wraps it as the instance's active sequence.
//
// Threads: Prepare, Start and Poll run on the timer thread inside the tick; Finish there too,
// or on the thread that destroys the sequence (an abort on a host thread). The target's
// operations hand their effects over through atomics.
#pragma once

#include <cstdint>

#include "config/NamedRegister.h"
#include "host/KorvoCore.h"
#include "link/BoardCommands.h"
#include "link/Packets.h"

// What construction needs.
struct RigidTapSetup {
    int32_t spindleType = 0;
    int32_t rpmSyncSource = 0;  // 1: the spindle's speed comes from an encoder
    int zMotor = -1;            // master motor of host axis 2 (Z)
    // The motors in the slots of host axis 2 (slot 0 the master; -1 empty).
    int zAxisMotors[KO_AXIS_MOTOR_SLOTS] = {-1, -1, -1, -1, -1, -1};
    int spindleMotor = 0;  // SpindleAxis
};

// What Start needs besides the host's move and registers.
struct RigidTapStartFields {
    double countsPerUnit = 0.0;  // of zMotor's configuration record
    int loopIntervalMs = 10;
    // For the trace: the board's executed vector number of zMotor, the plug-in's vector number
    // of zMotor's last change, and the board's buffer fill.
    uint32_t boardVector = 0;
    uint32_t plugInVector = 0;
    uint32_t bufferFill = 0;
};

struct RigidTapPollFields {
    double spindleSpeed = 0.0;  // averaged sensor speed
    uint16_t movingMotors = 0;
    uint16_t homingWord = 0;  // bits 0..7: a board sequence of motor m runs
};

class RigidTapTarget {
public:
    // koMotionGetRigidTapParams; false when the host has none.
    virtual bool ReadMove(KoRigidTapRecord& record) = 0;
    // koSpindleGetCurrentRange; koSpindleGetMaxRPM of that range (1.0 when the host has none).
    virtual int SpindleRange() = 0;
    virtual double MaxRpm(int range) = 0;
    // koRegGetValue of a rigid-tap register; false when unreadable.
    virtual bool Register(NamedRegister which, double& value) = 0;
    // koCntlGetPoundVar(4005): the active feed mode (94 = units per minute).
    virtual double FeedMode() = 0;
    // START_RIGID_TAP, awaited (1000 tries).
    virtual CommandResult SendStart(const ostrel::StartRigidTapPacket& packet) = 0;
    // The tap's claim on sequenceHold, taken or given back (each at most once counts).
    virtual void SetSequenceHold(bool hold) = 0;
    // motionPaused: no new motion until the board's buffer is empty and its motors still.
    virtual void PauseMotion() = 0;
    // The spindle voltage of the output packet 0.0 and commandRPM 0: the board owns the spindle.
    virtual void ReleaseSpindle() = 0;
    // Bits ORed into the control word of the next output packet.
    virtual void RequestControlBits(uint32_t bits) = 0;
    // lastSpindleOutput = 9999 and SpindleUpdate: the host's command goes out again.
    virtual void ResendSpindle() = 0;
    virtual void ReportError(const char* text) = 0;
    virtual void Trace(const char* text) = 0;

protected:
    ~RigidTapTarget() = default;
};

class RigidTapCycle {
public:
    static constexpr int kZAxis = 2;
    static constexpr int kFeedModeVariable = 4005;
    static constexpr int kUnitsPerMinute = 94;
    static constexpr uint32_t kStartWaitMs = 500;
    // Below this averaged speed (RPM, either sign) the spindle counts as stopped.
    static constexpr double kStoppedRpm = 1.0;
    // Once Z and every motor are still, the spindle gets this long to read as stopped; an
    // encoder that keeps dithering by a count then ends the cycle all the same.
    static constexpr uint32_t kSpindleSettleMs = 1000;

    // Construction: checks the spindle and Z, and holds the host's motion. Done (and
    // ErrorCode 1) when the cycle cannot run.
    void Prepare(const RigidTapSetup& setup, RigidTapTarget& target);
    // Computes and sends the cycle; false when it was not started.
    bool Start(const RigidTapStartFields& fields, RigidTapTarget& target);
    // Each tick: true while the cycle goes on; finishes once the spindle stopped and Z is still,
    // or once Z has been still for kSpindleSettleMs while the spindle still reads as turning.
    bool Poll(const RigidTapPollFields& fields, RigidTapTarget& target);
    // Gives the spindle back to the host's command and releases the hold.
    void Finish(RigidTapTarget& target);

    bool Done() const { return done; }
    int ErrorCode() const { return errorCode; }
    int ZMotor() const { return zMotor; }
    int WaitTicks() const { return waitTicks; }

private:
    // Start's work; false when the cycle was not started.
    bool Send(const RigidTapStartFields& fields, RigidTapTarget& target);

    bool done = true;
    int errorCode = 0;
    int waitTicks = 0;
    // Ticks of kSpindleSettleMs, and how many of them have passed with Z still.
    int settleTicks = 1;
    int stillTicks = 0;
    int zMotor = -1;
    uint32_t slaveMask = 0;
    int spindleMotor = 0;
};
