// StatusProcessor: what the plug-in makes of every datagram its board sends on the StreamLink.
//
// The board reports its state every tick period (STATUS_REPORT, 404 bytes) and now and then
// sends a message of its own (BOARD_MESSAGE text, FORCE_SYNC, PROBE_TRIGGERED, and 0xD050, which
// is ignored). For each report the processor passes the driven motors' positions and speeds,
// the spindle speed and the executing move to the host, keeps the moving-motor mask, notices
// the board disarming itself and names the reason, and finally keeps the report as the
// instance's lastReport for every other part of the plug-in.
//
// The processor owns only the state nobody else reads as it changes (previous velocities, the
// report timing and the spindle averaging); the instance fields it shares with other parts are
// handed to it in StatusFields, and everything it does outside itself goes through a
// StatusTarget. That keeps it free of the host, the network and the timer, so the unit tests and
// the fuzz target drive the very code the tick runs.
//
// Untrusted input: every datagram is length-checked before a field is read. A datagram too
// short for the fields its kind needs is dropped whole (counted in ShortDatagrams) and never
// read from leftover bytes; a BOARD_MESSAGE whose length field points past the datagram is cut
// at the datagram's end. Position differences are computed in 64 bits, so no report can
// overflow them.
//
// Threads: Process* run on the instance's timer thread; the getters may be called from any
// thread. No allocation except when a fault text is formatted (the board has just disarmed).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/Packets.h"

class ReportSnapshot;
class StatusTarget;

// The instance's fields that status processing reads and writes. The caller fills one per
// drain of the link; every pointer must be set.
struct StatusFields {
    // Read once per drain.
    uint32_t sessionId = 0;         // the session the plug-in started
    uint16_t outputEnableMask = 0;  // motors whose position and speed go to the host
    bool armed = false;             // the host wants the drives armed
    uint32_t tickCount = 0;         // ticks since construction (named in the overflow text)
    int loopIntervalMs = 10;        // the timer period: "N ms worth of ticks" = N / this
    double performanceFrequency = 1.0;
    // Set per datagram: the performance counter when it was read (the report rate is measured
    // from these; 0 measures nothing).
    int64_t receivedAt = 0;
    // Per motor (8 entries): the movement in counts that counts as moving, and the motor
    // record whose PidFeedbackSource picks the time base. Null: 0 for every motor.
    const uint16_t* motionThresholdCounts = nullptr;
    const ostrel::MotorRecord* motors = nullptr;

    // Updated as processing goes (other threads may read them at any time).
    std::atomic<uint32_t>* silenceTicks = nullptr;   // 0 for every datagram
    std::atomic<uint32_t>* armCheckTicks = nullptr;  // 0 once the board reports armed
    std::atomic<uint16_t>* movingMotors = nullptr;
    std::atomic<int32_t>* motionHoldOff = nullptr;  // FORCE_SYNC: 50 ms worth of ticks
    bool* reportReceived = nullptr;                 // set for every report
    ReportSnapshot* lastReport = nullptr;           // the previous report; replaced
};

class StatusProcessor {
public:
    static constexpr int kMotors = 8;

    enum class Outcome {
        Handled,          // a datagram of a kind the plug-in acts on
        Ignored,          // 0xD050 and every code the plug-in does not know
        TooShort,         // too short for its kind: dropped unread
        SessionMismatch,  // a report of a foreign session: disconnected, stop the drain
    };

    // One datagram of `length` bytes as received. Never reads beyond `length`.
    Outcome ProcessDatagram(const uint8_t* data, size_t length, StatusFields& fields,
                            StatusTarget& target);
    // One whole status report.
    Outcome ProcessReport(const ostrel::StatusReport& report, StatusFields& fields,
                          StatusTarget& target);

    // Status reports per second, measured over about a second of reports (0 before the first
    // measurement). Any thread.
    double ReportsPerSecond() const { return reportsPerSecond.load(std::memory_order_relaxed); }
    // The spindle speed averaged over about 50 ms of reports, as last given to the host.
    double SensorSpeed() const { return sensorSpeed.load(std::memory_order_relaxed); }
    // Datagrams dropped because they were too short for their kind.
    uint32_t ShortDatagrams() const { return shortDatagrams.load(std::memory_order_relaxed); }
    // The velocity last computed for motor m (counts per second; 0 for a bad m). Timer thread.
    double PreviousVelocity(int motor) const {
        return motor >= 0 && motor < kMotors ? previousVelocity[motor] : 0.0;
    }

private:
    void TrackReportTiming(const StatusFields& fields);
    void PassMotors(const ostrel::StatusReport& report, const ostrel::StatusReport& previous,
                    StatusFields& fields, StatusTarget& target);
    void AverageSpindleSpeed(const ostrel::StatusReport& report, const StatusFields& fields,
                             StatusTarget& target);
    void ReportSelfDisarm(const ostrel::StatusReport& report, const ostrel::StatusReport& previous,
                          const StatusFields& fields, StatusTarget& target);

    double previousVelocity[kMotors] = {};
    // Report timing: sum of intervals (seconds), reports counted, counter value of the last.
    double intervalSum = 0.0;
    uint32_t reportCount = 0;
    int64_t lastReportTime = 0;
    // Spindle averaging.
    double speedSum = 0.0;
    uint32_t speedCount = 0;

    std::atomic<double> reportsPerSecond{0.0};
    std::atomic<double> sensorSpeed{0.0};
    std::atomic<uint32_t> shortDatagrams{0};
};
