// The simulated board's firmware and machine, without any network: what the board does with
// each command, the motion buffer executed one vector per millisecond, eight motors under a
// simple servo model, switches, faults, the board-run cycles, and the status report it fills.
//
// Time is the board's own millisecond count, advanced only by StepMs, so the whole machine is
// deterministic and a test can drive it step by step without a socket or a clock. SimBoard
// owns one, serialises every call under its lock, turns datagrams into these calls and sends
// what comes out (replies, reports, the probe and graph packets).
//
// Faults follow a real board's habits: a fault disarms the drives, flushes the motion buffer,
// ends the board-run cycles and latches its status bit until the next arm; the report that
// first shows the board disarmed also shows why. The board's own connection time-out is the
// one exception: its bit is reported while still armed, and the disarm follows that report,
// because the plug-in names a time-out from the report before the disarm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "sim/BoardSequence.h"
#include "sim/MotionBuffer.h"
#include "sim/MotionDecoder.h"
#include "sim/ServoLoop.h"
#include "sim/SimTypes.h"
#include "sim/TrajectoryWriter.h"

namespace sim {

class BoardMachine {
public:
    struct Reply {
        bool accepted = true;
        uint32_t status = 0;
    };

    enum class MotionOutcome { Queued, Discarded, OutOfSequence, Overflow };

    explicit BoardMachine(const MachineSettings& settings = MachineSettings());

    // Power-on state: no session, no configuration, disarmed, positions and counters zero.
    // The settings stay.
    void PowerOn();

    MachineSettings& Settings() { return settings; }
    const MachineSettings& Settings() const { return settings; }
    int64_t NowMs() const { return nowMs; }

    // ---- Session -----------------------------------------------------------------------
    void StartSession(uint32_t sessionId, uint32_t periodMs);
    void EndSession();
    bool SessionActive() const { return sessionActive; }
    uint32_t SessionId() const { return sessionId; }
    uint32_t PeriodMs() const { return periodMs; }
    // A datagram arrived now (restarts the board's connection time-out).
    void NoteTraffic() { lastTrafficMs = nowMs; }
    uint32_t ConnectionTimeoutMs() const;

    // ---- Commands ----------------------------------------------------------------------
    Reply Arm(uint32_t sessionId, uint16_t outputEnableMask);
    void Disarm();
    void AbortSequences();
    void StoreSystemConfig(const ostrel::SystemConfigPacket& packet);
    void StoreSpindleConfig(const ostrel::SpindleConfigPacket& packet);
    Reply StorePid(uint32_t channel, const ostrel::PidRecord& record);
    Reply StoreMotor(uint32_t motor, const ostrel::MotorRecord& record);
    void ApplyOutputUpdate(const ostrel::OutputUpdatePacket& packet);
    MotionOutcome QueueMotion(const DecodedBlock& block);
    // The next block with vectors that would be queued does not fit (an injected overflow).
    void OverflowNextBlock() { overflowNext = true; }
    void SetSyncOutputs(uint32_t vectorNumber, uint32_t changedMask, uint32_t values);
    void SyncSlavePosition(uint32_t motor, float position);
    void ResetMotorPosition(uint32_t motor);
    // Home reached: the motor's position becomes `counts` (its coupled motors shift with it).
    void SetHomePosition(int motor, double counts);
    void ResetEncoder(uint32_t encoder);
    Reply StartHoming(const ostrel::StartHomingPacket& packet);
    Reply StartProbe(uint32_t inputWord);
    void EndProbe() { probeArmed = false; }
    // The probe fired: buffered motion is dropped and the motors hold where they are.
    void StopAtProbe();
    Reply StartRigidTap(const ostrel::StartRigidTapPacket& packet);
    Reply MoveMotor(const ostrel::MoveMotorVelocityPacket& packet);
    void StopMotor(uint32_t motor);
    void ThreadingSync(bool enable, float rpm);
    Reply ThcControl(const ostrel::ThcControlPacket& packet);
    void GraphStream(bool enable, uint32_t motor);
    void RestartMacro() { ++macroRestarts; }

    // ---- Time --------------------------------------------------------------------------
    // One millisecond of the board's clock.
    void StepMs();
    // Called after each status report: carries out a time-out disarm that report announced.
    void AfterReport();

    // Every field of the status report except the header and the two time stamps.
    void FillReport(ostrel::StatusReport& report) const;

    // ---- Outbox ------------------------------------------------------------------------
    bool TakeProbeTrigger(int32_t positions[MotorCount]);
    bool TakeGraphPacket(ostrel::MotorGraphSamplesPacket& packet);
    // Lines worth logging (faults, session changes), oldest first; empties the list.
    std::vector<std::string> TakeEvents();
    // Changes on every arm and every disarm, so the network side can restart its checks.
    uint32_t ArmGeneration() const { return armGeneration; }

    // ---- The machine's side, from a test or the operator --------------------------------
    void SetInput(int input, bool active);
    void SetEmergencyStop(bool pressed);
    void SetAnalogInput(int channel, int16_t value);
    // Fixes an encoder's count (it no longer follows its motor).
    void SetEncoder(int channel, int32_t count);
    void SetBoardFloat(int slot, uint8_t registerNumber, float value);
    void SetBoardLeds(uint32_t leds) { boardLeds = leds; }
    // Moves a motor by hand (disarmed: the drive does not hold it).
    void SetMotorPosition(int motor, double position);
    // Faults of the drives on cue: motor m's drive stalls, so its following error passes its
    // limit in the next millisecond (while armed); the drive's watchdog trips (fault bit 17).
    // Both disarm as the board's own faults do.
    void StallMotor(int motor);
    void TripDriveWatchdog();

    // ---- State -------------------------------------------------------------------------
    bool Armed() const { return armed; }
    uint16_t OutputEnableMask() const { return outputEnableMask; }
    const BoardConfig& Config() const { return config; }
    double MotorPosition(int motor) const { return position[motor]; }
    bool ProbeArmed() const { return probeArmed; }
    // Fills the machine's part of a snapshot (report, host-side values, counters).
    void FillSnapshot(BoardSnapshot& snapshot) const;
    // The drive limits in force for a motor (motor record, else the model): counts per ms and
    // counts per ms^2 (0 = no acceleration limit).
    double VelocityLimit(int motor) const;
    double AccelerationLimit(int motor) const;
    uint64_t Underruns() const { return underruns; }

    // Every executed vector is written to this file (not owned; null: none). Survives PowerOn.
    void SetTrajectory(TrajectoryWriter* writer) { trajectory = writer; }

private:
    void FaultDisarm(const std::string& reason);
    void ClearOnDisarm();
    void ExecuteVector();
    void ApplyReachedSyncOutputs();
    void StepMotors();
    void UpdateInputsAndSwitches();
    void CheckFaults();
    void StepSpindle();
    void SampleGraph();
    void Event(const std::string& text);
    bool InputActive(int input, bool activeLow) const;
    bool MotorDriven(int motor) const;
    double CountsPerUnit(int motor) const;  // 0 when unknown
    int RoutedChannel(int motor) const;     // -1 unless the motor follows a vector channel
    double RoutedTarget(int motor) const;
    int32_t MaxFollowingError(int motor) const;
    uint32_t AppliedOutputs() const;

    MachineSettings settings;
    int64_t nowMs = 0;

    bool sessionActive = false;
    uint32_t sessionId = 0;
    uint32_t periodMs = 0;
    int64_t lastTrafficMs = 0;

    bool armed = false;
    uint16_t outputEnableMask = 0;
    uint32_t armGeneration = 0;
    bool emergencyStop = false;
    // Latched until the next arm or session.
    bool timeoutLatched = false;
    bool timeoutDisarmPending = false;
    bool overflowLatched = false;
    bool overflowNext = false;
    bool outOfSequenceLatched = false;
    bool watchdogLatched = false;
    uint32_t stalledMotors = 0;
    uint32_t followingErrorMask = 0;

    BoardConfig config;

    // Motors and channels, in counts.
    double position[MotorCount] = {};
    double velocity[MotorCount] = {};
    double target[MotorCount] = {};
    double followingError[MotorCount] = {};
    double channel[MotorCount] = {};
    double servoTau[MotorCount] = {};    // time constant the cached factor below was made for
    double servoAlpha[MotorCount] = {};  // 1 - exp(-1 ms / time constant)
    ServoLoop servoLoop[MotorCount];     // the PID loop of motors with MotorModel::pidServo
    BoardSequence sequences[MotorCount];
    uint32_t homingRunning = 0;
    uint32_t homingFound = 0;
    // The position each motor takes at home (START_HOMING's offset in counts).
    double homingOffsetCounts[MotorCount] = {};
    uint32_t lowLimits = 0;
    uint32_t highLimits = 0;

    // Routing from the output packet; until one arrives motor m follows channel m.
    uint16_t routeSource[MotorCount] = {};
    uint16_t routeIndex[MotorCount] = {};
    float routeGain[MotorCount] = {};

    // Motion execution.
    MotionBuffer buffer;
    bool sequenceSynced = false;
    uint16_t expectedSequence = 0;
    bool haveExecuted = false;
    ostrel::MotionVector lastExecuted{};
    uint32_t executed[MotorCount] = {};
    uint32_t moveId = 0;
    uint64_t vectorsExecuted = 0;
    uint64_t vectorsDiscarded = 0;
    uint64_t faults = 0;
    // Underruns: `flowing` while the last executed vector moved some channel by more than the
    // drive can stop from in one millisecond; the buffer running empty then is an underrun.
    bool flowing = false;
    uint64_t underruns = 0;
    uint32_t lastUnderrunVector = 0;
    bool executedThisMs = false;
    TrajectoryWriter* trajectory = nullptr;

    // I/O.
    uint64_t inputsSet = 0;  // set from outside
    uint64_t inputs = 0;     // as reported, switches included
    int16_t analog[AnalogCount] = {};
    bool encoderFixed[EncoderCount] = {};
    int32_t encoderValue[EncoderCount] = {};
    int32_t encoderOffset[EncoderCount] = {};
    float boardFloats[10] = {};
    uint8_t boardFloatRegisters[10] = {};
    uint32_t boardLeds = 0;
    uint32_t hostOutputs = 0;
    uint32_t syncMask = 0;  // outputs held by a synchronised switch until the host agrees
    uint32_t syncValues = 0;
    struct PendingSync {
        uint32_t vectorNumber;
        uint32_t mask;
        uint32_t values;
    };
    static constexpr int MaxPendingSync = 32;
    PendingSync pendingSync[MaxPendingSync] = {};
    int pendingSyncCount = 0;
    float hostFloats[50] = {};
    uint32_t hostLeds = 0;
    float spindleAnalog = 0.0f;
    uint32_t controlWord = 0;
    double spindleRpm = 0.0;
    double spindleCounts = 0.0;  // the spindle encoder's count

    // Cycles.
    bool probeArmed = false;
    int probeInput = 0;
    bool probeActiveLow = false;
    bool probePending = false;
    int32_t probePositions[MotorCount] = {};
    bool threadingEnabled = false;
    float threadingRpm = 0.0f;
    bool thcActive = false;
    float rigidTapRpm = 0.0f;
    int rigidTapMotor = -1;
    uint32_t macroRestarts = 0;
    uint32_t abortCount = 0;

    // Motor graph.
    bool graphActive = false;
    uint32_t graphMotor = 0;
    int64_t graphRenewedMs = 0;
    int graphSamples = 0;
    ostrel::MotorGraphSamplesPacket graphPacket{};
    bool graphReady = false;
    ostrel::MotorGraphSamplesPacket graphOut{};

    std::vector<std::string> events;
};

}  // namespace sim
