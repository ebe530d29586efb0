// The motor page's test move and motor graph through the real configuration window (under Xvfb)
// against the simulated board: the page's buttons are pressed, the window's periodic refresh is
// played by the test as the refresh hook plays it, and the board's records, the capture's
// samples, the exported files and the messages are checked. Message boxes are answered by the
// test (their texts and captions recorded).
//
// Loopback networks 127.98.N.0/24.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "link/Packets.h"
#include "runtime/ControlInputSlots.h"
#include "runtime/HostMessages.h"
#include "tests/support/FileText.h"
#include "tests/support/LiveInstanceFixture.h"
#include "tests/ui/ConfigWindowFixture.h"
#include "ui/AxisConfigPanel.h"
#include "ui/KvConfigFrame.h"
#include "ui/MotorGraphCapture.h"
#include "ui/MotorGraphCsv.h"
#include "ui/MotorGraphPanel.h"
#include "ui/TestMotion.h"
#include "ui/widgets/ConfigWidgets.h"

namespace {

using namespace ostrel::testmotion;

constexpr uint32_t kMoveMotorVelocity = 0xD032;
constexpr uint32_t kMotorGraphStream = 0xD0BE;

class TestMotionWindow : public windowtest::ConfigWindowFixture {
protected:
    TestMotionWindow() : ConfigWindowFixture("127.98", "testmotionwindow") {}

    // An instance connected to the board of network N and armed, its window open on Motor[0].
    void OpenArmedOnMotor0(int network) {
        OpenConnected(network);
        ControllerInstance& ci = *instance;
        kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
        DispatchHostMessage(ci, MSG_ENABLE_CHANGED, 1, 0);
        ASSERT_TRUE(WaitUntil([&] { return ci.lastReport.Load().armed != 0; }, 3000));
        SelectTab(1);
    }
    // Every button a test presses here must be enabled.
    static void Click(wxWindow* parent, const char* name) {
        wxButton* button = ButtonOf(parent, name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->IsEnabled()) << name;
        ConfigWindowFixture::Click(parent, name);
    }
    static void Check(wxWindow* parent, const char* name, bool checked) {
        auto* box = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName(name, parent));
        ASSERT_NE(box, nullptr) << name;
        box->SetValue(checked);
    }
    static bool Checked(wxWindow* parent, const char* name) {
        auto* box = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName(name, parent));
        return box != nullptr && box->GetValue();
    }

    // The test-motion texts: distance or target, acceleration, velocity.
    void TypeMove(const char* position, const char* acceleration, const char* velocity) {
        Type(Axis(), "ID_TEXTCTRL1", position);
        Type(Axis(), "ID_TEXTCTRL2", acceleration);
        Type(Axis(), "ID_TEXTCTRL19", velocity);
    }
    // The window's refresh about every 100 ms (the refresh hook's rhythm) until `done` or the
    // time-out.
    bool RefreshUntil(const std::function<bool()>& done, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            frame->Update();
            Pump();
        }
        return true;
    }
    bool CaptureFinished(uint64_t before) {
        return RefreshUntil([&] { return frame->Graph().Finished() > before; }, 10000);
    }
    size_t Received(uint32_t code) const { return board->DatagramsWithCode(code).size(); }
    // Counts per unit of motor 0 as the board was configured.
    double CountsPerUnit() const { return instance->config->motors[0].countsPerUnit; }
};

// The first capture's command ends at the target and the actual position follows it; Auto-
// Reverse sends the second move back and its capture starts from an empty graph; "Export Data"
// writes the samples shown.
TEST_F(TestMotionWindow, ATestMoveIsCapturedGraphedReversedAndExported) {
    OpenArmedOnMotor0(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->GraphPanel()->IsShown());
    const double cpu = CountsPerUnit();
    ASSERT_GT(cpu, 0.0);
    TypeMove("10", "1000", "1200");
    Check(Axis(), "ID_CHECKBOX1", false);
    Check(Axis(), "ID_CHECKBOX2", true);

    Click(Axis(), "ID_BUTTON3");
    EXPECT_TRUE(messages.empty()) << messages.front().second << ": " << messages.front().first;
    EXPECT_TRUE(Checked(Axis(), "ID_CHECKBOX1")) << "Auto-Reverse toggles Reverse";
    ASSERT_TRUE(CaptureFinished(0)) << "samples " << frame->Graph().SampleCount();
    // The motor has stopped: "Execute" is offered again.
    EXPECT_TRUE(RefreshUntil([&] { return ButtonOf(Axis(), "ID_BUTTON3")->IsEnabled(); }, 3000));

    const double target = 10.0 * cpu;
    const std::vector<GraphSample> first = frame->Graph().Samples();
    ASSERT_GT(first.size(), 100u);
    EXPECT_NEAR(first.back().command, target, 0.5);
    EXPECT_NEAR(first.back().actual, target, 0.01 * target);
    // The actual position follows the command the whole way, not only at the end.
    double worst = 0.0;
    for (const GraphSample& s : first)
        worst = std::max(worst, std::fabs(s.actual - static_cast<double>(s.command)));
    EXPECT_LT(worst, 0.1 * target);
    EXPECT_EQ(std::string(Axis()->FindWindowByName("ID_STATICTEXT28", Axis())->GetLabel()),
              "Motor 0 Graph");
    EXPECT_FALSE(frame->Graph().CaptureActive());
    EXPECT_TRUE(WaitUntil([&] { return !board->Snapshot().graphStreaming; }, 1000));

    // The way back: a distance of -10 and a capture of its own.
    const size_t movesBefore = Received(kMoveMotorVelocity);
    Click(Axis(), "ID_BUTTON3");
    ASSERT_EQ(Received(kMoveMotorVelocity), movesBefore + 1);
    float sent = 0.0f;
    std::memcpy(&sent, board->DatagramsWithCode(kMoveMotorVelocity).back().bytes.data() + 12, 4);
    EXPECT_EQ(sent, -10.0f);
    EXPECT_FALSE(Checked(Axis(), "ID_CHECKBOX1"));
    ASSERT_TRUE(CaptureFinished(1));
    const std::vector<GraphSample> second = frame->Graph().Samples();
    ASSERT_GT(second.size(), 100u);
    EXPECT_NEAR(second.front().command, target, 0.02 * target) << "starts where the first ended";
    EXPECT_NEAR(second.back().command, 0.0, 0.5);
    EXPECT_NEAR(second.back().actual, 0.0, 0.01 * target);
    frame->Graph().WithModel([&](const ostrel::plot::PlotModel& model) {
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(model.Series(k).points.size(), second.size()) << k;
            EXPECT_EQ(model.Series(k).points.front().x, 0.0) << k;
        }
    });

    // Export Data: FILE.csv holds exactly these samples, FILE.png the picture.
    const std::string base = ::testing::TempDir() + "testmotionwindow-" + std::to_string(getpid());
    frame->exportPath = base + ".csv";
    Click(Axis(), "ID_BUTTON1");
    EXPECT_TRUE(messages.empty());
    std::vector<GraphSample> read;
    std::string error;
    std::istringstream csv(testsupport::ReadFile(base + ".csv"));
    ASSERT_TRUE(ReadMotorGraphCsv(csv, &read, &error)) << error;
    ASSERT_EQ(read.size(), second.size());
    for (size_t k = 0; k < read.size(); k += 97) {
        EXPECT_EQ(read[k].actual, second[k].actual) << k;
        EXPECT_FLOAT_EQ(read[k].command, second[k].command) << k;
        EXPECT_EQ(read[k].step, second[k].step) << k;
    }
    const std::string png = testsupport::ReadFile(base + ".png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A tab change mid-capture stops the stream without drawing a graph and leaves no sample packet
// flowing; Cancel stops the motor.
TEST_F(TestMotionWindow, SelectingTheSystemTabMidCaptureStopsTheStream) {
    OpenArmedOnMotor0(1);
    if (HasFatalFailure()) return;
    TypeMove("100", "100", "300");
    Click(Axis(), "ID_BUTTON3");
    ASSERT_TRUE(messages.empty()) << messages.front().first;
    ASSERT_TRUE(RefreshUntil([&] { return frame->Graph().SampleCount() > 200; }, 5000));
    ASSERT_TRUE(board->Snapshot().graphStreaming);
    // No second move while the shown motor is moving.
    EXPECT_TRUE(RefreshUntil([&] { return !ButtonOf(Axis(), "ID_BUTTON3")->IsEnabled(); }, 1000));

    SelectTab(0);
    // The graph is empty: the next motor's tab does not show this motor's samples.
    EXPECT_TRUE(frame->Graph().Samples().empty());
    size_t points = 0;
    frame->Graph().WithModel([&](const ostrel::plot::PlotModel& model) {
        for (size_t i = 0; i < model.SeriesCount(); ++i) points += model.Series(i).points.size();
    });
    EXPECT_EQ(points, 0u);
    EXPECT_EQ(frame->AxisPage()->GraphTitle()->GetLabel(), "");
    EXPECT_FALSE(frame->Graph().CaptureActive());
    EXPECT_FALSE(frame->Graph().HasLink());
    EXPECT_FALSE(frame->GraphPanel()->IsShown());
    EXPECT_EQ(frame->Graph().Finished(), 0u) << "stopped, not finished";
    EXPECT_TRUE(WaitUntil([&] { return !board->Snapshot().graphStreaming; }, 1000));
    const sim::ReceivedDatagram stop = board->DatagramsWithCode(kMotorGraphStream).back();
    int32_t enable = -1;
    std::memcpy(&enable, stop.bytes.data() + 8, 4);
    EXPECT_EQ(enable, 0);
    // Further refreshes on the System tab start nothing again.
    const size_t streamPackets = Received(kMotorGraphStream);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        frame->Update();
        Pump();
    }
    EXPECT_EQ(Received(kMotorGraphStream), streamPackets);
    EXPECT_FALSE(board->Snapshot().graphStreaming);

    // Back on the motor page, Cancel stops the move on the board.
    SelectTab(1);
    Click(Axis(), "ID_BUTTON4");
    // Sent without waiting for an answer: the board takes it in its own time.
    EXPECT_TRUE(WaitUntil([&] { return Received(0xD096) == 1u; }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return instance->movingMotors.load() == 0; }, 5000));
}

// What the page refuses itself and what the board refuses: the texts the operator reads, and no
// capture left running.
TEST_F(TestMotionWindow, RefusedMovesShowTheirTextsAndLeaveNoCapture) {
    OpenArmedOnMotor0(2);
    if (HasFatalFailure()) return;
    struct Case {
        const char* position;
        const char* acceleration;
        const char* velocity;
        uint32_t refusal;  // the board's status for MOVE_MOTOR_VELOCITY, 0: accepted
        const char* text;
    };
    const Case cases[] = {
        {"10", "100", "0", 0, kBadVelocity},
        {"10", "100", "fast", 0, kBadVelocity},
        {"10", "0", "600", 0, kBadAcceleration},
        {"1", "100", "600", 304, kInvalidMotorConfig},
        {"1", "100", "600", 303, kOppositeDirection},
        {"1", "100", "600", 305, kMotorNotEnabled},
        {"1", "100", "600", 0x1ab, "Error Code: 1ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        board->ClearRefusals();
        if (c.refusal != 0) board->RefuseCommand(kMoveMotorVelocity, c.refusal);
        const size_t moves = Received(kMoveMotorVelocity);
        TypeMove(c.position, c.acceleration, c.velocity);
        Click(Axis(), "ID_BUTTON3");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, c.text);
        EXPECT_EQ(messages[0].second, "OSTREL: Execute Motion Failed");
        EXPECT_EQ(Received(kMoveMotorVelocity), moves + (c.refusal != 0 ? 1 : 0));
        EXPECT_FALSE(frame->Graph().CaptureActive());
        EXPECT_FALSE(frame->Graph().HasLink());
        EXPECT_TRUE(WaitUntil([&] { return !board->Snapshot().graphStreaming; }, 1000));
    }
    board->ClearRefusals();

    // Offline: the plug-in's own caption, nothing sent.
    instance->Stop();
    messages.clear();
    const size_t moves = Received(kMoveMotorVelocity);
    TypeMove("1", "100", "600");
    Click(Axis(), "ID_BUTTON3");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(std::string(kNotOnline), std::string(kPluginCaption)));
    EXPECT_EQ(Received(kMoveMotorVelocity), moves);
}

// "Enable PID" on a master: its follower is routed to the master's channel through the tick's
// output packet, and the master's PID record goes to both channels.
TEST_F(TestMotionWindow, ExecuteRoutesTheAxisFollowerToTheMastersChannel) {
    OpenArmedOnMotor0(3);
    if (HasFatalFailure()) return;
    const int32_t motors[KO_AXIS_MOTOR_SLOTS] = {0, 2, -1, -1, -1, -1};
    ASSERT_EQ(kcAxisSetMotors(0, 0, motors), KO_OK);
    instance->config->pidEnabled[0] = true;
    Check(Axis(), "ID_CHECKBOX4", true);
    Type(Axis(), "ID_TEXTCTRL8", "4321");
    const float gain2 = instance->config->motors[2].controlInputGain;
    const int32_t index0 = instance->config->motors[0].controlInputIndex;
    ASSERT_NE(board->Snapshot().controlInputIndex[2], static_cast<uint16_t>(index0)) << "fixture";

    TypeMove("1", "100", "600");
    Click(Axis(), "ID_BUTTON3");
    ASSERT_TRUE(messages.empty()) << messages.front().first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const sim::BoardSnapshot s = board->Snapshot();
            return s.controlInputSource[2] == 1 &&
                   s.controlInputIndex[2] == static_cast<uint16_t>(index0);
        },
        1000));
    EXPECT_FLOAT_EQ(board->Snapshot().controlInputGain[2], gain2);
    std::vector<uint16_t> channels;
    for (const sim::ReceivedDatagram& d : board->DatagramsWithCode(0xD02A)) {
        uint16_t channel = 0;
        int32_t p = 0;
        std::memcpy(&channel, d.bytes.data() + 8, 2);
        std::memcpy(&p, d.bytes.data() + 12, 4);
        if (p == 4321) channels.push_back(channel);
    }
    // As the axis's master and its follower, then as itself.
    ASSERT_GE(channels.size(), 3u);
    EXPECT_EQ(std::vector<uint16_t>(channels.begin(), channels.begin() + 3),
              (std::vector<uint16_t>{0, 2, 0}));
    EXPECT_EQ(instance->config->pidChannels[0].pGain, 4321);
    ASSERT_TRUE(CaptureFinished(0));
}

// The slots the GUI thread hands control inputs to the tick through: the latest request per
// motor wins, a taken request is gone, Clear drops what waits, the gain's bits survive.
TEST(ControlInputSlotsTest, HandsTheLatestRequestPerMotorToOneTake) {
    ControlInputSlots slots;
    slots.Request(3, {1, 5, 0.25f});
    slots.Request(3, {1, 6, -1.5f});
    slots.Request(7, {2, 0xFFFF, 3.0e-7f});
    slots.Request(8, {1, 1, 1.0f});  // no such motor
    std::vector<std::pair<int, ControlInput>> taken;
    slots.Take([&](int m, const ControlInput& in) { taken.emplace_back(m, in); });
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].first, 3);
    EXPECT_EQ(taken[0].second.index, 6);
    EXPECT_EQ(taken[0].second.gain, -1.5f);
    EXPECT_EQ(taken[1].first, 7);
    EXPECT_EQ(taken[1].second.source, 2);
    EXPECT_EQ(taken[1].second.index, 0xFFFF);
    EXPECT_EQ(taken[1].second.gain, 3.0e-7f);
    slots.Take([&](int, const ControlInput&) { ADD_FAILURE() << "taken twice"; });

    slots.Request(0, {1, 2, 1.0f});
    slots.Clear();
    EXPECT_FALSE(slots.Pending(0));
    uint8_t packet[sizeof(ostrel::OutputUpdatePacket)] = {};
    slots.Request(1, {1, 4, 0.5f});
    slots.TakeInto(packet);
    ostrel::OutputUpdatePacket out;
    std::memcpy(&out, packet, sizeof out);
    EXPECT_EQ(out.controlInputSource[1], 1);
    EXPECT_EQ(out.controlInputIndex[1], 4);
    EXPECT_EQ(out.controlInputGain[1], 0.5f);
    EXPECT_EQ(out.controlInputSource[0], 0);
}

}  // namespace
