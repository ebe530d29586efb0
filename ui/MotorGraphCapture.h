// MotorGraphCapture: the motor graph of the motor page, without the window.
//
// While a test move runs, the board streams one sample per millisecond of the graphed motor
// (commanded position, actual position, step generator) to the graph link, a UDP socket of the
// plug-in bound to the adapter's address and port 62083, 45 samples to a datagram. The capture
// starts and stops that stream, keeps it alive, reads the datagrams without blocking into four
// series of a plot model ("Actual Position", "Actual Speed", "Command Position", "Step Gen"), at
// most 5000 samples, tracks the motor's peak following error and, once the motor has stopped
// (or 5000 samples arrived), turns the speed series into a profile drawn inside the position
// band and fits the plot.
//
// Time comes in as an argument (the window's stopwatch runs on it), so every decision is tested
// by passing times.
//
// Threads. Start and Stop come from the GUI thread (Execute, Cancel, Apply, Close, a tab
// change); UpdateStep, the window's refresh, from the instance's timer thread. One mutex guards
// the link, the counters and the plot model: the GUI side takes it, the refresh only tries it
// and skips a refresh it would have to wait for, so the tick never blocks on the GUI. Opening
// the socket (about 50 ms of settle time) happens outside the lock. The plot model is read
// under the same lock (WithModel) by whoever draws it. Series hold room for 5000 points from
// construction on, so appending never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "ui/plot/PlotModel.h"

class DeviceLink;

namespace ostrel::testmotion {

inline constexpr int kMaxGraphSamples = 5000;
inline constexpr int kGraphDatagramBytes = 1500;
inline constexpr uint16_t kGraphPort = 62083;

// Names of the four series, in the model's order.
inline constexpr const char* kActualPosition = "Actual Position";
inline constexpr const char* kActualSpeed = "Actual Speed";
inline constexpr const char* kCommandPosition = "Command Position";
inline constexpr const char* kStepGen = "Step Gen";
enum GraphSeries : size_t { SeriesActual = 0, SeriesSpeed = 1, SeriesCommand = 2, SeriesStep = 3 };

// The plot of the motor graph: dark background, white axes, "Time (ms)" and "Velocity
// (units/min)", the four pens, a transparent legend at the upper right.
plot::PlotModel MakeMotorGraphModel();

// A stopwatch on times passed in (ms): runs from construction, restarts, pauses, resumes.
class GraphStopwatch {
public:
    void Start(int64_t nowMs) {
        startMs = nowMs;
        pausedAt = -1;
    }
    void Pause(int64_t nowMs) {
        if (pausedAt < 0) pausedAt = nowMs - startMs;
    }
    void Resume(int64_t nowMs) {
        if (pausedAt >= 0) {
            startMs = nowMs - pausedAt;
            pausedAt = -1;
        }
    }
    int64_t TimeMs(int64_t nowMs) const { return pausedAt >= 0 ? pausedAt : nowMs - startMs; }

private:
    int64_t startMs = 0;
    int64_t pausedAt = -1;
};

// What the capture reads from the instance.
struct GraphSubject {
    // The adapter address text the graph link binds to, and the board (network order).
    std::string adapterAddress;
    uint32_t boardAddress = 0;
    // currentMotor, and entry currentMotor of `motors` in the configuration record (counts per
    // unit at +48); not owned.
    int motor = 0;
    const ostrel::MotorRecord* record = nullptr;
    // The page's peakFollowError, eight entries; not owned.
    int32_t* peakFollowError = nullptr;
};

// One captured sample, as received.
struct GraphSample {
    float command = 0.0f;
    int32_t actual = 0;
    int16_t step = 0;
    double speed = 0.0;  // units per minute
};

class MotorGraphCapture {
public:
    MotorGraphCapture();
    ~MotorGraphCapture();
    MotorGraphCapture(const MotorGraphCapture&) = delete;
    MotorGraphCapture& operator=(const MotorGraphCapture&) = delete;

    // Which motor and board the next capture takes. GUI thread, before StartGraphStream.
    void SetSubject(const GraphSubject& subject);

    // StartGraphStream: without a capture running, opens the graph link and starts a fresh
    // capture; then (with a link) sends MOTOR_GRAPH_STREAM start for the motor. False when the
    // link could not be opened. Any thread.
    bool StartGraphStream();
    // StopGraphStream: ends the capture, sends MOTOR_GRAPH_STREAM stop and closes the link.
    void StopGraphStream();
    // The window's refresh step, every ~100 ms: `moving` is the page's moving flag, and
    // `followingError` the motor's following error in the instance's last report. Tries the lock
    // and returns false (nothing done) when another thread holds it.
    bool UpdateStep(bool moving, int32_t followingError, int64_t nowMs);

    // The routines the refresh runs, exposed for tests (they take the lock).
    void ReadGraphSamples(int32_t followingError);
    // One datagram, as ReadGraphSamples handles it; false when it is not a sample packet.
    bool Consume(const void* datagram, int length, int32_t followingError);
    // The first `count` samples of a packet (the export's reader rebuilds a graph with it).
    void ConsumeSamples(const ostrel::MotorGraphSamplesPacket& packet, int count,
                        int32_t followingError = 0);
    void FinishGraph(int64_t nowMs);
    // Empties the four series, the samples and the title (a tab change: the next motor's graph
    // starts empty). Call with the stream stopped.
    void Clear();

    bool CaptureActive() const;
    bool HasLink() const;
    // Samples of the capture running (0 after FinishGraph).
    int SampleCount() const;
    // The graph's title after a capture ("Motor %d Graph"); empty before.
    std::string Title() const;
    // Every sample of the last capture, kept after FinishGraph (for the export).
    std::vector<GraphSample> Samples() const;
    // The plot model, under the capture's lock.
    template <class F>
    void WithModel(F&& use) const {
        std::lock_guard<std::mutex> hold(lock);
        use(static_cast<const plot::PlotModel&>(model));
    }
    plot::PlotModel CopyModel() const;
    // Finished captures since construction (the window redraws when it changes).
    uint64_t Finished() const;

private:
    void SendStream(bool enable);
    void ConsumeLocked(const ostrel::MotorGraphSamplesPacket& packet, int count,
                       int32_t followingError);
    void ReadLocked(int32_t followingError);
    // Empties the samples and the series (the series stay); the caller holds the lock.
    void ClearLocked();
    void FinishLocked(int64_t nowMs);
    void StopLocked(std::unique_ptr<DeviceLink>& closing);

    mutable std::mutex lock;
    GraphSubject subject;
    std::unique_ptr<DeviceLink> link;
    bool captureActive = false;
    int sampleCount = 0;
    int xCounter = 0;
    int32_t previousPosition = 0;
    bool havePrevious = false;
    int keepAlive = 0;
    bool wasMoving = false;
    GraphStopwatch stopwatch;
    bool stopwatchStarted = false;
    std::string title;
    uint64_t finished = 0;
    std::vector<GraphSample> samples;
    plot::PlotModel model;
    alignas(4) uint8_t datagram[kGraphDatagramBytes] = {};
};

}  // namespace ostrel::testmotion
