// The motor graph's capture: the stream's start, keep-alive and stop as a board on loopback sees
// them, the samples read into the four series, the finishing arithmetic and the window's refresh
// step with times passed in. Networks 127.97.0.0/24 and 127.97.6.0/24 (graph link .1, board .2).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <thread>

#include "link/Protocol.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "tests/support/Ipv4.h"
#include "ui/MotorGraphCapture.h"
#include "ui/MotorGraphCsv.h"

namespace {

using namespace ostrel::testmotion;
using testsupport::Ip;

ostrel::MotorGraphSamplesPacket Packet(int first, int (*position)(int)) {
    ostrel::MotorGraphSamplesPacket p{};
    p.header = {ostrel::PacketMagic, ostrel::MOTOR_GRAPH_SAMPLES};
    for (int i = 0; i < ostrel::GraphSamplesPerPacket; ++i) {
        p.actualPosition[i] = position(first + i);
        p.commandedPosition[i] = static_cast<float>(position(first + i) + 5);
        p.stepGenerator[i] = static_cast<int16_t>(first + i);
    }
    return p;
}

int Ramp(int k) { return 10 * k; }

// A capture of motor 2 whose record has 1000 counts per unit, without a link.
struct Fixture {
    ostrel::MotorRecord record{};
    int32_t peaks[8] = {};
    MotorGraphCapture capture;
    Fixture() {
        record.countsPerUnit = 1000.0f;
        GraphSubject s;
        s.motor = 2;
        s.record = &record;
        s.peakFollowError = peaks;
        capture.SetSubject(s);
    }
};

TEST(MotorGraphModel, HasTheFourPensOnADarkPlotWithTheAxisTitles) {
    const auto model = MakeMotorGraphModel();
    ASSERT_EQ(model.SeriesCount(), 4u);
    const char* names[] = {"Actual Position", "Actual Speed", "Command Position", "Step Gen"};
    const ostrel::plot::PlotColour pens[] = {
        {100, 200, 255}, {0, 255, 0}, {255, 0, 0}, {200, 50, 200}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(model.Series(i).name, names[i]);
        EXPECT_EQ(model.Series(i).colour, pens[i]);
        EXPECT_EQ(model.Series(i).width, 1.0);
    }
    EXPECT_EQ(model.style.background, (ostrel::plot::PlotColour{10, 10, 10}));
    EXPECT_EQ(model.style.foreground, (ostrel::plot::PlotColour{255, 255, 255}));
    EXPECT_EQ(model.style.marginBottom, 25.0);
    EXPECT_EQ(model.style.legendBackground.alpha, 0);
    EXPECT_EQ(model.x.Title(), "Time (ms)");
    EXPECT_EQ(model.y.Title(), "Velocity (units/min)");
}

TEST(MotorGraphSamples, FillTheSeriesWithSpeedInUnitsPerMinuteAndTrackThePeakError) {
    Fixture f;
    f.peaks[2] = 3;
    auto p = Packet(0, [](int k) { return k < 3 ? -20 + 10 * k : 0 + 10 * (k - 2); });
    ASSERT_TRUE(f.capture.Consume(&p, sizeof p, -17));
    const auto model = f.capture.CopyModel();
    ASSERT_EQ(model.Series(SeriesActual).points.size(), 45u);
    EXPECT_EQ(model.Series(SeriesActual).points[1].y, -10.0);
    EXPECT_EQ(model.Series(SeriesCommand).points[1].y, -5.0);
    EXPECT_EQ(model.Series(SeriesStep).points[4].y, 4.0);
    EXPECT_EQ(model.Series(SeriesStep).points[4].x, 4.0);
    // 10 counts per ms at 1000 counts per unit: 600 units/min; none for the first sample, and a
    // motor passing through position 0 keeps its speed.
    EXPECT_EQ(model.Series(SeriesSpeed).points[0].y, 0.0);
    EXPECT_EQ(model.Series(SeriesSpeed).points[1].y, 600.0);
    EXPECT_EQ(model.Series(SeriesSpeed).points[3].y, 600.0);
    EXPECT_EQ(f.peaks[2], 17);
    EXPECT_EQ(f.capture.SampleCount(), 45);
}

TEST(MotorGraphSamples, OtherPacketsAreSkippedAndAnUnpreparedRecordGivesNoSpeed) {
    Fixture f;
    f.record.countsPerUnit = -1.0f;
    auto p = Packet(0, Ramp);
    ostrel::MotorGraphSamplesPacket other = p;
    other.header.command = ostrel::STATUS_REPORT;
    EXPECT_FALSE(f.capture.Consume(&other, sizeof other, 0));
    EXPECT_FALSE(f.capture.Consume(&p, sizeof p - 1, 0));
    EXPECT_TRUE(f.capture.Consume(&p, sizeof p, 0));
    EXPECT_EQ(f.capture.SampleCount(), 45);
    for (const auto& s : f.capture.Samples()) EXPECT_EQ(s.speed, 0.0);
}

TEST(MotorGraphSamples, StopAt5000) {
    Fixture f;
    for (int first = 0; first < 5100; first += 45) {
        auto p = Packet(first, Ramp);
        f.capture.Consume(&p, sizeof p, 0);
    }
    EXPECT_EQ(f.capture.SampleCount(), kMaxGraphSamples);
    EXPECT_EQ(f.capture.Samples().back().actual, Ramp(4999));
}

TEST(MotorGraphFinish, DrawsTheSpeedInsideThePositionBandAndFitsThePlot) {
    Fixture f;
    // Positions 0, 10, 30, 30, 20 (command 5 above each): ymin 0, ymax 35, range 35, largest
    // step 20, scale 35 / 20 = 1, half of it 0: the profile lies flat at ymin + 0.2 x range.
    ostrel::MotorGraphSamplesPacket p{};
    p.header = {ostrel::PacketMagic, ostrel::MOTOR_GRAPH_SAMPLES};
    const int pos[] = {0, 10, 30, 30, 20};
    for (int i = 0; i < 5; ++i) {
        p.actualPosition[i] = pos[i];
        p.commandedPosition[i] = static_cast<float>(pos[i] + 5);
    }
    f.capture.ConsumeSamples(p, 5);
    f.capture.FinishGraph(100);
    auto model = f.capture.CopyModel();
    for (const auto& point : model.Series(SeriesSpeed).points) EXPECT_DOUBLE_EQ(point.y, 7.0);
    EXPECT_EQ(model.x.view, (ostrel::plot::PlotRange{0.0, 5.0}));
    EXPECT_EQ(model.y.view, (ostrel::plot::PlotRange{0.0, 35.0}));
    EXPECT_EQ(f.capture.Title(), "Motor 2 Graph");
    EXPECT_EQ(f.capture.SampleCount(), 0);

    // A larger band: range 100, step 10, scale 10, half 5: value = |step| x 5 + 0 + 20.
    Fixture g;
    const int pos2[] = {0, 10, 20, 20, 95};
    for (int i = 0; i < 5; ++i) {
        p.actualPosition[i] = pos2[i];
        p.commandedPosition[i] = static_cast<float>(i == 4 ? 100 : pos2[i]);
    }
    p.actualPosition[4] = 25;
    g.capture.ConsumeSamples(p, 5);
    g.capture.FinishGraph(0);
    model = g.capture.CopyModel();
    const double expected[] = {70.0, 70.0, 20.0, 45.0, 45.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(model.Series(SeriesSpeed).points[i].y, expected[i]) << i;
}

TEST(MotorGraphFinish, OneSampleOrNoneAreHandled) {
    Fixture f;
    f.capture.FinishGraph(0);
    EXPECT_EQ(f.capture.Title(), "");
    auto p = Packet(0, Ramp);
    f.capture.ConsumeSamples(p, 1);
    f.capture.FinishGraph(0);
    const auto model = f.capture.CopyModel();
    ASSERT_EQ(model.Series(SeriesSpeed).points.size(), 1u);
    EXPECT_TRUE(std::isfinite(model.Series(SeriesSpeed).points[0].y));
}

// A board's samples may hold any float as the commanded position: not a number, or beyond the
// counts' range, and positions a whole int32 span apart. The finished graph is drawn all the
// same, inside a finite band (this used to convert a NaN and overflow the band's arithmetic).
// A corrupt record's counts per unit (far beyond the int range, or not a number) gives a finite
// speed or none, never an undefined conversion.
TEST(MotorGraphSamples, AScaleBeyondRangeOrNotANumberGivesAFiniteSpeed) {
    for (const float scale : {1e35f, -1e35f, std::nanf("")}) {
        Fixture f;
        f.record.countsPerUnit = scale;
        f.capture.ConsumeSamples(Packet(0, Ramp), 10);
        for (const GraphSample& s : f.capture.Samples())
            ASSERT_TRUE(std::isfinite(s.speed) && s.speed >= 0) << scale;
    }
}

TEST(MotorGraphFinish, CommandsThatAreNotNumbersOrOutOfRangeGiveAFiniteBand) {
    for (const float odd : {std::nanf(""), 1e30f, -1e30f}) {
        Fixture f;
        ostrel::MotorGraphSamplesPacket p = Packet(0, Ramp);
        p.commandedPosition[3] = odd;
        p.actualPosition[4] = INT32_MAX;
        p.actualPosition[5] = INT32_MIN;
        f.capture.ConsumeSamples(p, ostrel::GraphSamplesPerPacket);
        f.capture.FinishGraph(0);
        const auto model = f.capture.CopyModel();
        EXPECT_TRUE(std::isfinite(model.y.view.min) && std::isfinite(model.y.view.max)) << odd;
        EXPECT_LT(model.y.view.min, model.y.view.max) << odd;
        for (const auto& point : model.Series(SeriesSpeed).points)
            ASSERT_TRUE(std::isfinite(point.y)) << odd;
    }
}

// ---- With a board on loopback -----------------------------------------------------------------

// Board and graph link on network 127.97.N.0/24, one per test (ctest runs them side by side).
struct Board {
    platform::UdpSocket socket;
    std::string net;
    // The board listens on its command port, 62083, as the graph link does on the adapter.
    explicit Board(const std::string& net) : net(net) {
        EXPECT_TRUE(socket.Open(Ip(net + ".2"), kGraphPort));
    }
    // The next MOTOR_GRAPH_STREAM's (enable, motor), or (-1, -1) when none comes within 200 ms.
    std::pair<int, int> NextStream() {
        uint8_t buffer[64];
        for (int i = 0; i < 200; ++i) {
            uint32_t from = 0;
            uint16_t port = 0;
            const int n = socket.ReceiveFrom(buffer, sizeof buffer, &from, &port);
            if (n == 32 && ostrel::ReadWord(buffer, 4) == ostrel::MOTOR_GRAPH_STREAM) {
                EXPECT_EQ(port, kGraphPort);
                return {static_cast<int>(ostrel::ReadWord(buffer, 8)),
                        static_cast<int>(ostrel::ReadWord(buffer, 12))};
            }
            platform::SleepMs(1);
        }
        return {-1, -1};
    }
    void SendSamples(const ostrel::MotorGraphSamplesPacket& p) {
        socket.SendTo(Ip(net + ".1"), kGraphPort, &p, sizeof p);
    }
};

struct LiveFixture : Fixture {
    Board board;
    explicit LiveFixture(int network) : board("127.97." + std::to_string(network)) {
        GraphSubject s;
        s.adapterAddress = board.net + ".1";
        s.boardAddress = Ip(board.net + ".2");
        s.motor = 2;
        s.record = &record;
        s.peakFollowError = peaks;
        capture.SetSubject(s);
    }
};

TEST(MotorGraphStream, StartsKeepsAliveOnEveryRefreshAndStopsWithTheMotor) {
    LiveFixture f(0);
    f.peaks[2] = 99;
    ASSERT_TRUE(f.capture.StartGraphStream());
    EXPECT_EQ(f.board.NextStream(), std::make_pair(1, 2));
    EXPECT_EQ(f.peaks[2], 0);
    EXPECT_TRUE(f.capture.CaptureActive());

    // The first refresh only counts; every later one repeats the start.
    int64_t now = 1000;
    EXPECT_TRUE(f.capture.UpdateStep(false, 0, now));
    EXPECT_EQ(f.board.NextStream(), std::make_pair(-1, -1));
    EXPECT_TRUE(f.capture.UpdateStep(true, 0, now += 100));
    EXPECT_EQ(f.board.NextStream(), std::make_pair(1, 2));

    for (int first = 0; first < 90; first += 45) f.board.SendSamples(Packet(first, Ramp));
    platform::SleepMs(20);
    EXPECT_TRUE(f.capture.UpdateStep(true, -40, now += 100));
    EXPECT_EQ(f.board.NextStream(), std::make_pair(1, 2));
    EXPECT_EQ(f.capture.SampleCount(), 90);
    EXPECT_EQ(f.peaks[2], 40);

    // The motor stops: the stopwatch restarts at 0, and more than 1 ms later the capture ends,
    // with the samples that arrived since the last refresh.
    EXPECT_TRUE(f.capture.UpdateStep(false, 0, now += 100));
    EXPECT_TRUE(f.capture.CaptureActive());
    EXPECT_EQ(f.board.NextStream(), std::make_pair(1, 2));
    f.board.SendSamples(Packet(90, Ramp));
    platform::SleepMs(20);
    EXPECT_TRUE(f.capture.UpdateStep(false, 0, now += 2));
    EXPECT_EQ(f.board.NextStream(), std::make_pair(0, 2));
    EXPECT_FALSE(f.capture.CaptureActive());
    EXPECT_FALSE(f.capture.HasLink());
    EXPECT_EQ(f.capture.Title(), "Motor 2 Graph");
    EXPECT_EQ(f.capture.Samples().size(), 135u);

    // Nothing more is sent once stopped, and a second capture starts clean.
    EXPECT_TRUE(f.capture.UpdateStep(false, 0, now += 100));
    EXPECT_EQ(f.board.NextStream(), std::make_pair(-1, -1));
    ASSERT_TRUE(f.capture.StartGraphStream());
    EXPECT_EQ(f.board.NextStream(), std::make_pair(1, 2));
    EXPECT_EQ(f.capture.Samples().size(), 0u);
    EXPECT_EQ(f.capture.CopyModel().Series(SeriesActual).points.size(), 0u);
    f.board.SendSamples(Packet(0, Ramp));
    platform::SleepMs(20);
    f.capture.UpdateStep(true, 0, now += 100);
    EXPECT_EQ(f.capture.CopyModel().Series(SeriesActual).points.front().x, 0.0);
    f.capture.StopGraphStream();
    EXPECT_EQ(f.board.NextStream(), std::make_pair(1, 2));  // the refresh's keep-alive
    EXPECT_EQ(f.board.NextStream(), std::make_pair(0, 2));
}

TEST(MotorGraphStream, EndsAt5000SamplesWhileTheMotorStillMoves) {
    LiveFixture f(6);
    ASSERT_TRUE(f.capture.StartGraphStream());
    int64_t now = 0;
    f.capture.UpdateStep(true, 0, now);
    for (int first = 0; first < 5040; first += 45) {
        f.board.SendSamples(Packet(first, Ramp));
        if (first % 900 == 0) {
            platform::SleepMs(5);
            f.capture.UpdateStep(true, 0, now += 100);
        }
    }
    platform::SleepMs(20);
    f.capture.UpdateStep(true, 0, now += 100);
    EXPECT_EQ(f.capture.Samples().size(), static_cast<size_t>(kMaxGraphSamples));
    EXPECT_TRUE(f.capture.CaptureActive());
    f.capture.UpdateStep(true, 0, now += 100);
    EXPECT_FALSE(f.capture.CaptureActive());
    EXPECT_EQ(f.capture.Title(), "Motor 2 Graph");
}

TEST(MotorGraphCsv, WritesTheSamplesWithUnitsAndReadsThemBack) {
    Fixture f;
    auto p = Packet(0, Ramp);
    f.capture.Consume(&p, sizeof p, 0);
    std::stringstream text;
    WriteMotorGraphCsv(f.capture.Samples(), text);
    std::string first;
    std::getline(text, first);
    EXPECT_EQ(first,
              "Time (ms),Actual Position (counts),Actual Speed (units/min),Command Position "
              "(counts),Step Gen (raw)");
    std::string second;
    std::getline(text, second);
    EXPECT_EQ(second, "0,0,0,5,0");
    text.seekg(0);
    std::vector<GraphSample> back;
    std::string error;
    ASSERT_TRUE(ReadMotorGraphCsv(text, &back, &error)) << error;
    ASSERT_EQ(back.size(), 45u);
    EXPECT_EQ(back[44].actual, 440);
    EXPECT_EQ(back[44].speed, 600.0);
    EXPECT_EQ(back[44].command, 445.0f);
    EXPECT_EQ(back[44].step, 44);

    std::stringstream broken(
        "Time (ms),Actual Position (counts),Actual Speed (units/min),"
        "Command Position (counts),Step Gen (raw)\n1,2,3\n");
    EXPECT_FALSE(ReadMotorGraphCsv(broken, &back, &error));
    EXPECT_EQ(error, "line 2: expected 5 numbers");
}

}  // namespace
