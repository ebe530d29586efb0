// The motor graph's capture; see MotorGraphCapture.h.
#include "ui/MotorGraphCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "ui/plot/PlotView.h"

namespace ostrel::testmotion {

namespace {

// A flood of datagrams must not hold one refresh for ever: more than a whole capture's worth
// (5000 / 45) are never waiting at once on a healthy link.
constexpr int kMaxDatagramsPerRefresh = 256;

}  // namespace

plot::PlotModel MakeMotorGraphModel() {
    plot::PlotModel model;
    model.style = plot::PlotStyle::Dark();
    model.style.foreground = {255, 255, 255};
    model.style.marginTop = 0.0;
    model.style.marginRight = 0.0;
    model.style.marginBottom = 25.0;
    model.style.marginLeft = 0.0;
    model.style.fontPoints = 7.0;
    model.style.gridLines = false;
    model.style.legend = true;
    model.style.legendCorner = plot::LegendCorner::TopRight;
    model.style.legendBackground = {10, 10, 10, 0};  // transparent brush
    model.x = plot::PlotAxis{"Time", "ms"};
    model.y = plot::PlotAxis{"Velocity", "units/min"};
    auto series = [](const char* name, plot::PlotColour colour, const char* unit) {
        plot::PlotSeries s;
        s.name = name;
        s.colour = colour;
        s.width = 1.0;
        s.style = plot::LineStyle::Solid;
        s.unit = unit;
        s.points.reserve(kMaxGraphSamples);
        return s;
    };
    model.AddSeries(series(kActualPosition, {100, 200, 255}, "counts"));
    model.AddSeries(series(kActualSpeed, {0, 255, 0}, "units/min"));
    model.AddSeries(series(kCommandPosition, {255, 0, 0}, "counts"));
    model.AddSeries(series(kStepGen, {200, 50, 200}, "raw"));
    return model;
}

MotorGraphCapture::MotorGraphCapture() : model(MakeMotorGraphModel()) {
    samples.reserve(kMaxGraphSamples);
}

MotorGraphCapture::~MotorGraphCapture() { StopGraphStream(); }

void MotorGraphCapture::SetSubject(const GraphSubject& value) {
    std::lock_guard<std::mutex> hold(lock);
    subject = value;
}

void MotorGraphCapture::SendStream(bool enable) {
    if (link) SendMotorGraphStream(*link, subject.boardAddress, enable, subject.motor);
}

bool MotorGraphCapture::StartGraphStream() {
    std::unique_lock<std::mutex> hold(lock);
    if (!captureActive) {
        const std::string adapter = subject.adapterAddress;
        const uint32_t board = subject.boardAddress;
        std::unique_ptr<DeviceLink> old = std::move(link);
        hold.unlock();
        if (old) old->Close();
        old.reset();
        // The socket's settle time runs outside the lock: the refresh goes on meanwhile.
        auto fresh = std::make_unique<DeviceLink>();
        const bool opened = fresh->Open(adapter.c_str(), kGraphPort);
        fresh->SetPeer(board);
        hold.lock();
        if (!opened) return false;
        if (!captureActive) {
            if (link) link->Close();
            link = std::move(fresh);
            ClearLocked();
            captureActive = true;
            if (subject.peakFollowError != nullptr && subject.motor >= 0 && subject.motor < 8)
                subject.peakFollowError[subject.motor] = 0;
        } else {
            // Another thread started the capture meanwhile: its link serves.
            fresh->Close();
        }
    }
    SendStream(true);
    return link != nullptr;
}

void MotorGraphCapture::StopLocked(std::unique_ptr<DeviceLink>& closing) {
    captureActive = false;
    if (link) {
        SendStream(false);
        closing = std::move(link);
    }
}

void MotorGraphCapture::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    ClearLocked();
    title.clear();
}

void MotorGraphCapture::ClearLocked() {
    model.ClearPoints();
    // The graph follows the samples as they come, until FinishGraph fits it.
    model.x.autoscale = model.y.autoscale = true;
    samples.clear();
    sampleCount = 0;
    xCounter = 0;
    previousPosition = 0;
    havePrevious = false;
}

void MotorGraphCapture::StopGraphStream() {
    std::unique_ptr<DeviceLink> closing;
    {
        std::lock_guard<std::mutex> hold(lock);
        StopLocked(closing);
    }
    if (closing) closing->Close();
}

bool MotorGraphCapture::Consume(const void* data, int length, int32_t followingError) {
    if (length < static_cast<int>(sizeof(ostrel::MotorGraphSamplesPacket))) return false;
    if (ostrel::ReadWord(data, 4) != ostrel::MOTOR_GRAPH_SAMPLES) return false;
    ostrel::MotorGraphSamplesPacket packet;
    std::memcpy(&packet, data, sizeof packet);
    std::lock_guard<std::mutex> hold(lock);
    ConsumeLocked(packet, ostrel::GraphSamplesPerPacket, followingError);
    return true;
}

void MotorGraphCapture::ConsumeSamples(const ostrel::MotorGraphSamplesPacket& packet, int count,
                                       int32_t followingError) {
    std::lock_guard<std::mutex> hold(lock);
    ConsumeLocked(packet, std::clamp(count, 0, ostrel::GraphSamplesPerPacket), followingError);
}

void MotorGraphCapture::ConsumeLocked(const ostrel::MotorGraphSamplesPacket& packet, int count,
                                      int32_t followingError) {
    // Counts per unit as a whole number, as the speed has always been figured; a record that
    // has not been prepared yet (-1) or a scale below one count gives no speed, not a division
    // by zero.
    // A scale beyond the int range (a corrupt record) is held to it rather than converted into
    // an undefined value; NaN gives no speed.
    const float perUnit = subject.record != nullptr ? subject.record->countsPerUnit : 0.0f;
    const int countsPerUnit =
        std::isnan(perUnit) ? 0
                            : static_cast<int>(std::clamp(perUnit, -2147483520.0f, 2147483520.0f));
    for (int i = 0; i < count && sampleCount < kMaxGraphSamples; ++i) {
        GraphSample sample;
        sample.command = packet.commandedPosition[i];
        sample.actual = packet.actualPosition[i];
        sample.step = packet.stepGenerator[i];
        const double x = xCounter;
        model.Series(SeriesActual).points.push_back({x, static_cast<double>(sample.actual)});
        model.Series(SeriesCommand).points.push_back({x, static_cast<double>(sample.command)});
        model.Series(SeriesStep).points.push_back({x, static_cast<double>(sample.step)});
        // Units per minute at one sample per millisecond; none for the first sample, which has
        // no predecessor (a motor passing through position 0 still has a speed).
        if (havePrevious && countsPerUnit > 0)
            sample.speed = std::fabs(static_cast<double>(sample.actual) - previousPosition) /
                           countsPerUnit * 60000.0;
        model.Series(SeriesSpeed).points.push_back({x, sample.speed});
        if (subject.peakFollowError != nullptr && subject.motor >= 0 && subject.motor < 8) {
            const int32_t magnitude =
                followingError == INT32_MIN ? INT32_MAX : std::abs(followingError);
            int32_t& peak = subject.peakFollowError[subject.motor];
            peak = std::max(peak, magnitude);
        }
        samples.push_back(sample);
        previousPosition = sample.actual;
        havePrevious = true;
        ++sampleCount;
        ++xCounter;
    }
}

void MotorGraphCapture::ReadGraphSamples(int32_t followingError) {
    std::lock_guard<std::mutex> hold(lock);
    ReadLocked(followingError);
}

void MotorGraphCapture::ReadLocked(int32_t followingError) {
    for (int i = 0; i < kMaxDatagramsPerRefresh && link; ++i) {
        const int n = link->Receive(datagram, sizeof datagram);
        if (n <= 0) break;
        if (n < static_cast<int>(sizeof(ostrel::MotorGraphSamplesPacket)) ||
            ostrel::ReadWord(datagram, 4) != ostrel::MOTOR_GRAPH_SAMPLES)
            continue;
        ostrel::MotorGraphSamplesPacket packet;
        std::memcpy(&packet, datagram, sizeof packet);
        ConsumeLocked(packet, ostrel::GraphSamplesPerPacket, followingError);
    }
}

void MotorGraphCapture::FinishGraph(int64_t nowMs) {
    std::lock_guard<std::mutex> hold(lock);
    FinishLocked(nowMs);
}

void MotorGraphCapture::FinishLocked(int64_t nowMs) {
    const int n = sampleCount;
    if (n == 0) {
        model.ClearPoints();
        return;
    }
    auto& actual = model.Series(SeriesActual).points;
    auto& command = model.Series(SeriesCommand).points;
    auto& speed = model.Series(SeriesSpeed).points;
    // Whole counts, as the band has always been figured; a commanded position the board sent
    // that is not a number, or lies beyond the counts' range, is held to that range rather than
    // converted into an undefined value (and the differences are taken in 64 bits).
    const auto counts = [](double y) -> int64_t {
        if (std::isnan(y)) return 0;
        return static_cast<int64_t>(
            std::clamp(y, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    };
    int64_t ymax = counts(actual[0].y), ymin = ymax;
    for (const auto* series : {&actual, &command})
        for (const auto& p : *series) {
            ymax = std::max(ymax, counts(p.y));
            ymin = std::min(ymin, counts(p.y));
        }
    const int64_t range = ymax - ymin;
    int64_t step = 0;
    for (int k = 0; k + 1 < n; ++k)
        step = std::max(step, std::abs(counts(actual[k + 1].y) - counts(actual[k].y)));
    const int64_t scale = step == 0 ? 0 : range / step;
    // The speed profile drawn inside the position band: one sample's move, scaled so the
    // fastest fills about half of it, above a fifth of the band.
    const double floor = static_cast<double>(ymin) + 0.2 * static_cast<double>(range);
    for (int k = 0; k + 1 < n; ++k)
        speed[k].y =
            std::fabs(actual[k + 1].y - actual[k].y) * static_cast<double>(scale / 2) + floor;
    // The last value repeats the one before; a single sample has none before it.
    speed[n - 1].y = n >= 2 ? speed[n - 2].y : floor;
    model.x.view = plot::NormaliseRange(0.0, static_cast<double>(n));
    model.y.view = plot::NormaliseRange(static_cast<double>(ymin), static_cast<double>(ymax));
    model.x.autoscale = model.y.autoscale = false;
    sampleCount = 0;
    char text[32];
    std::snprintf(text, sizeof text, "Motor %d Graph", subject.motor);
    title = text;
    stopwatch.Pause(nowMs);
    ++finished;
}

bool MotorGraphCapture::UpdateStep(bool moving, int32_t followingError, int64_t nowMs) {
    std::unique_lock<std::mutex> hold(lock, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    if (!stopwatchStarted) {
        stopwatch.Start(nowMs);
        stopwatchStarted = true;
    }
    if (wasMoving && !moving) stopwatch.Start(nowMs);
    if (!wasMoving && moving) stopwatch.Resume(nowMs);
    wasMoving = moving;

    std::unique_ptr<DeviceLink> closing;
    if (sampleCount > 0 &&
        (sampleCount >= kMaxGraphSamples || (!moving && stopwatch.TimeMs(nowMs) > 1))) {
        // What the board sent since the last refresh is the end of the move (up to 100 ms of
        // it, the settling the operator looks for): read it before the link goes.
        ReadLocked(followingError);
        StopLocked(closing);
        FinishLocked(nowMs);
    }
    if (captureActive) {
        if (keepAlive > 5) {
            keepAlive = 0;
            SendStream(true);
        }
        keepAlive += 100;
        ReadLocked(followingError);
    }
    hold.unlock();
    if (closing) closing->Close();
    return true;
}

bool MotorGraphCapture::CaptureActive() const {
    std::lock_guard<std::mutex> hold(lock);
    return captureActive;
}

bool MotorGraphCapture::HasLink() const {
    std::lock_guard<std::mutex> hold(lock);
    return link != nullptr;
}

int MotorGraphCapture::SampleCount() const {
    std::lock_guard<std::mutex> hold(lock);
    return sampleCount;
}

std::string MotorGraphCapture::Title() const {
    std::lock_guard<std::mutex> hold(lock);
    return title;
}

std::vector<GraphSample> MotorGraphCapture::Samples() const {
    std::lock_guard<std::mutex> hold(lock);
    return samples;
}

plot::PlotModel MotorGraphCapture::CopyModel() const {
    std::lock_guard<std::mutex> hold(lock);
    return model;
}

uint64_t MotorGraphCapture::Finished() const {
    std::lock_guard<std::mutex> hold(lock);
    return finished;
}

}  // namespace ostrel::testmotion
