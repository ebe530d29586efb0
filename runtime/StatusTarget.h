// StatusTarget: everything status processing does outside its own state, as one narrow
// interface.
//
// Status processing reads the board's datagrams and, for each, tells the host the motor
// positions, speeds, spindle speed and executing move, raises operator errors, disconnects on a
// foreign session, confirms synchronised outputs and hands probe positions on. The instance
// implements this with the host's operations and its own (StatusProcessing.cpp); tests and the
// fuzz target implement it with recorders, so every path of the processing runs without a host,
// a board or a timer. The calls come in exactly the order the processing makes them, which is
// the order the host sees.
//
// Every call is made on the thread that processes the datagram (the instance's timer thread).
#pragma once

#include <cstdint>

class StatusTarget {
public:
    // koMotionSetPos / koMotionSetVel for motor 0..7.
    virtual void SetMotorPosition(int motor, double counts) = 0;
    virtual void SetMotorVelocity(int motor, double countsPerSecond) = 0;
    // koSpindleSetSensorRPM.
    virtual void SetSpindleSensorRpm(double rpm) = 0;
    // koMotionSetMoveID.
    virtual void SetMoveId(int moveId) = 0;
    // ReportError: host disabled, last-error text set, trace, ErrorLatch set.
    virtual void ReportError(const char* text) = 0;
    // The process-wide ErrorLatch as it stands now.
    virtual bool ErrorLatched() const = 0;
    // The instance's Disconnect ("ERROR: OSTREL disconnected", slow period).
    virtual void Disconnect() = 0;
    // Synchronised outputs: the board's present output word, once per accepted report.
    virtual void ConfirmSyncOutputs(uint32_t boardOutputs) = 0;
    // PROBE_TRIGGERED: the eight motor positions at the moment the probe input fired.
    virtual void ProbeTriggered(const int32_t (&positions)[8]) = 0;

protected:
    ~StatusTarget() = default;
};
