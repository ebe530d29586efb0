// The diagnostics and rigid tap windows against the simulated board, under the test run's X
// server: the plug-in's entry points are compiled into the test, the GUI thread runs with a
// display, and every look at a window is made on that thread.
//
// Loopback networks 127.96.N.0/24 only (N < 10).
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "link/Protocol.h"
#include "plugin/Exports.h"
#include "plugin/GuiThread.h"
#include "plugin/PluginState.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "tests/support/LiveInstanceFixture.h"
#include "ui/ControllerStatusFrame.h"
#include "ui/LatencyCheckPanel.h"
#include "ui/RigidTapFrame.h"

namespace {

using namespace std::chrono_literals;

class InstanceWindows : public livetest::LiveInstanceFixture {
protected:
    InstanceWindows() : LiveInstanceFixture("127.96", "windows") {}

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server";
        LiveInstanceFixture::SetUp();
    }
    void TearDown() override {
        koPluginUnload(0);
        LiveInstanceFixture::TearDown();
    }

    // The plug-in loaded and instance 0 made, with a board on network n.
    ControllerInstance* InitInstance(int network) {
        Adapter(network);
        board = &Simulate(network).Board(0);
        EXPECT_EQ(koPluginLoad(1), 0);
        EXPECT_EQ(koPluginInit(0, 1), 0);
        return PluginState::InstanceAt(0);
    }
    // Started; with waitForConnection, connected to the board.
    static void StartInstance(ControllerInstance* ci, bool waitForConnection = true) {
        EXPECT_EQ(koPluginMsg(0, MSG_START, 0, 0), 0);
        if (waitForConnection) {
            EXPECT_TRUE(WaitUntil([ci] { return ci->connected.load(); }, 10000));
        }
    }
    // The host writes a register and tells the plug-in, as the host program's `reg` does.
    static void WriteRegister(const char* name, double value) {
        KoHandle reg = 0;
        ASSERT_EQ(kcRegFind(0, name, &reg), KO_OK) << name;
        ASSERT_EQ(kcRegWrite(reg, value, KC_NOTIFY_NONE), KO_OK);
        koPluginMsg(0, MSG_REGISTER_CHANGED, reg, 0);
    }
    static double ReadRegister(const char* name) {
        KoHandle reg = 0;
        double value = -1;
        EXPECT_EQ(kcRegFind(0, name, &reg), KO_OK) << name;
        EXPECT_EQ(kcRegRead(reg, &value), KO_OK);
        return value;
    }

    // Runs work on the GUI thread and waits for its result.
    template <typename Result>
    static Result OnGui(std::function<Result()> work) {
        auto done = std::make_shared<std::promise<Result>>();
        std::future<Result> result = done->get_future();
        EXPECT_TRUE(GuiThread::RunOnGui([done, work] { done->set_value(work()); }));
        if (result.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the GUI thread did not answer";
            std::_Exit(1);
        }
        return result.get();
    }

    // Polls a look at the diagnostics window on the GUI thread until it holds.
    bool UntilDiag(const std::function<bool(ControllerStatusFrame&)>& look, int timeoutMs) {
        return WaitUntil(
            [&] {
                return OnGui<bool>([&] {
                    ControllerInstance* ci = PluginState::InstanceAt(0);
                    wxWindow* w = ci ? AsWxWindow(ci->diagnosticsWindow.load()) : nullptr;
                    return w != nullptr && look(*static_cast<ControllerStatusFrame*>(w));
                });
            },
            timeoutMs, 10);
    }

    template <typename Result>
    static Result WithDiag(std::function<Result(ControllerStatusFrame&)> work) {
        return OnGui<Result>([work] {
            ControllerInstance* ci = PluginState::InstanceAt(0);
            return work(
                *static_cast<ControllerStatusFrame*>(AsWxWindow(ci->diagnosticsWindow.load())));
        });
    }

    // Opens the diagnostics window as the host does and waits until it shows.
    void OpenDiagnostics() {
        ASSERT_EQ(koPluginDiag(0), 0);
        ASSERT_TRUE(UntilDiag([](ControllerStatusFrame& f) { return f.IsShown(); }, 5000));
    }

    sim::SimBoard* board = nullptr;
};

TEST_F(InstanceWindows, CleanUpWaitsForAWindowHandlerStillRunningBeforeItDeletesTheLinks) {
    ControllerInstance* ci = InitInstance(6);
    ASSERT_NE(ci, nullptr);
    StartInstance(ci, false);
    ASSERT_TRUE(WaitUntil([ci] { return ci->diagnosticsWindow.load() != nullptr; }, 5000));

    // A handler of the diagnostics window (as a click that resets an encoder is) runs on the
    // GUI thread and uses the links until it is let go.
    std::atomic<bool> entered{false}, release{false}, linksThroughout{true}, cleaned{false};
    const int id = wxID_HIGHEST + 77;
    ASSERT_TRUE(GuiThread::RunOnGui([&, ci] {
        wxWindow* frame = AsWxWindow(ci->diagnosticsWindow.load());
        frame->Bind(
            wxEVT_BUTTON,
            [&, ci](wxCommandEvent&) {
                entered.store(true);
                for (int waited = 0; !release.load() && waited < 5000; ++waited) {
                    if (ci->StreamLink == nullptr || ci->config == nullptr) linksThroughout = false;
                    std::this_thread::sleep_for(1ms);
                }
                if (ci->StreamLink == nullptr || ci->config == nullptr) linksThroughout = false;
            },
            id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(click);
    }));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 5000));

    std::thread cleanup([&] {
        koPluginCleanup(0);
        cleaned.store(true);
    });
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(cleaned.load()) << "the clean-up did not wait for the window's handler";
    release.store(true);
    cleanup.join();
    EXPECT_TRUE(cleaned.load());
    EXPECT_TRUE(linksThroughout.load()) << "the links or the record went away under the handler";
    EXPECT_TRUE(ci->IsKilled());
}

TEST_F(InstanceWindows, TheDiagnosticsWindowFollowsTheBoard) {
    ControllerInstance* ci = InitInstance(1);
    ASSERT_NE(ci, nullptr);
    StartInstance(ci, false);
    // Start made the window hidden; the host's request shows it, offline until the board
    // connects.
    ASSERT_TRUE(WaitUntil([ci] { return ci->diagnosticsWindow.load() != nullptr; }, 5000));
    OpenDiagnostics();
    if (!ci->connected.load()) {
        EXPECT_TRUE(WithDiag<bool>([](ControllerStatusFrame& f) {
            return f.StatusText().EndsWith("\n\nDevice Offline");
        }));
    }
    ASSERT_TRUE(WaitUntil([ci] { return ci->connected.load(); }, 10000));
    EXPECT_TRUE(UntilDiag(
        [](ControllerStatusFrame& f) {
            const wxString t = f.StatusText();
            return t.StartsWith("OSTREL Plugin: 2.00.03\nTarget_Korvo_Build: 2660\nBoard: ") &&
                   t.Contains("\nSerial: 1000 \n") && t.Contains("\nIP: 127.96.1.2 \n") &&
                   t.EndsWith("\nAdapterIP: 127.96.1.1");
        },
        2000));

    // Inputs set on the board light their indicators at the next refresh (every 100 ms): within
    // 400 ms, room for a busy machine's scheduling while a window refreshed only at the rate
    // check's once a second still fails.
    board->SetInput(12, true);
    board->SetInput(45, true);
    const auto set = std::chrono::steady_clock::now();
    ASSERT_TRUE(UntilDiag(
        [](ControllerStatusFrame& f) { return f.InputLedOn(12) && f.InputLedOn(45); }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - set, 400ms);
    EXPECT_FALSE(WithDiag<bool>([](ControllerStatusFrame& f) { return f.InputLedOn(13); }));
    board->SetInput(12, false);
    EXPECT_TRUE(UntilDiag([](ControllerStatusFrame& f) { return !f.InputLedOn(12); }, 2000));

    // The gauge follows the analog input of the channel chosen.
    board->SetAnalogInput(2, 0x4000);
    WithDiag<bool>([](ControllerStatusFrame& f) {
        f.SelectAnalogChannel(2);
        return true;
    });
    EXPECT_TRUE(UntilDiag(
        [](ControllerStatusFrame& f) {
            return f.GaugeValue() == 5000 && f.MillivoltsText() == "5000";
        },
        2000));
    board->SetAnalogInput(2, -32768);
    EXPECT_TRUE(UntilDiag(
        [](ControllerStatusFrame& f) {
            return f.GaugeValue() == -10000 && f.MillivoltsText() == "-10000";
        },
        2000));
    // Another channel with the same word as the last shown of its own still shows at once.
    board->SetAnalogInput(3, 0);
    WithDiag<bool>([](ControllerStatusFrame& f) {
        f.SelectAnalogChannel(3);
        return true;
    });
    EXPECT_TRUE(UntilDiag([](ControllerStatusFrame& f) { return f.GaugeValue() == 0; }, 2000));

    // An encoder reset: No sends nothing, Yes one RESET_ENCODER for that encoder.
    board->SetEncoder(3, 400);
    ASSERT_TRUE(
        UntilDiag([](ControllerStatusFrame& f) { return f.EncoderText(3) == "400"; }, 2000));
    wxString asked;
    WithDiag<bool>([&asked](ControllerStatusFrame& f) {
        f.SetAsk([&asked](const wxString& text, const wxString& caption, long) {
            asked = caption + ": " + text;
            return static_cast<int>(wxNO);
        });
        f.ResetEncoder(3);
        return true;
    });
    EXPECT_EQ(asked, "OSTREL Plugin: Reset Encoder 3?");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(board->CountCode(ostrel::RESET_ENCODER), 0u);
    WithDiag<bool>([](ControllerStatusFrame& f) {
        f.SetAsk([](const wxString&, const wxString&, long) { return static_cast<int>(wxYES); });
        f.ResetEncoder(3);
        return true;
    });
    ASSERT_TRUE(WaitUntil([this] { return board->CountCode(ostrel::RESET_ENCODER) == 1; }, 2000));
    const auto resets = board->DatagramsWithCode(ostrel::RESET_ENCODER);
    ASSERT_EQ(resets.size(), 1u);
    ASSERT_EQ(resets[0].bytes.size(), 12u);
    EXPECT_EQ(resets[0].bytes[8], 3);  // the encoder, an int32 at offset 8
    EXPECT_TRUE(UntilDiag([](ControllerStatusFrame& f) { return f.EncoderText(3) == "0"; }, 2000));

    // The link health group names what went over the wire last.
    EXPECT_TRUE(UntilDiag(
        [](ControllerStatusFrame& f) {
            return f.DatagramText().Contains("STATUS_REPORT") &&
                   f.DatagramText().Contains("OUTPUT_UPDATE") &&
                   f.HealthText().StartsWith("Reports/s: ");
        },
        3000));

    // A board that goes away brings the offline form back.
    board->GoSilent(8000);
    EXPECT_TRUE(UntilDiag(
        [](ControllerStatusFrame& f) { return f.StatusText().EndsWith("\n\nDevice Offline"); },
        10000));
}

TEST_F(InstanceWindows, AnOutputToggledByHandReachesTheBoardUntilTheHostDrivesIt) {
    ControllerInstance* ci = InitInstance(2);
    ASSERT_NE(ci, nullptr);
    // The host maps output 5 to one of its signals before the board connects.
    KoHandle io = 0;
    ASSERT_EQ(kcIoFind(0, "[P11] Output 5", &io), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, SIG_SPINDLE_ON, 1, 0, io), KO_OK);
    StartInstance(ci);
    OpenDiagnostics();
    ASSERT_TRUE(WaitUntil([ci] { return (ci->mappedOutputMask.load() & (1u << 5)) != 0; }, 3000));

    // Disabled machine: the manual output reaches the board and lights its indicator.
    WithDiag<bool>([](ControllerStatusFrame& f) {
        f.ToggleOutput(5);
        // Twice on another output leaves it as it was.
        f.ToggleOutput(6);
        f.ToggleOutput(6);
        return true;
    });
    EXPECT_EQ(ci->manualOutputWord.load(), 1u << 5);
    EXPECT_TRUE(board->WaitFor(
        [](const sim::BoardSnapshot& s) { return (s.report.outputs & (1u << 5)) != 0; }, 2000));
    EXPECT_TRUE(UntilDiag([](ControllerStatusFrame& f) { return f.OutputLedOn(5); }, 2000));
    EXPECT_EQ(board->Snapshot().report.outputs & (1u << 6), 0u);

    // A position reset with the drives disarmed, for the last motor the board has.
    WithDiag<bool>([](ControllerStatusFrame& f) {
        f.SetAsk([](const wxString&, const wxString&, long) { return static_cast<int>(wxYES); });
        f.SelectAxis(7);
        f.ClearPosition();
        return true;
    });
    EXPECT_TRUE(WaitUntil(
        [this] { return board->CountCode(ostrel::RESET_MOTOR_POSITION + 7) == 1; }, 2000));

    // Enabled: the host alone drives a mapped output, and the board switches it off.
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    koPluginMsg(0, MSG_ENABLE_CHANGED, 1, 0);
    ASSERT_TRUE(WaitUntil([ci] { return ci->lastReport.Load().armed != 0; }, 5000));
    EXPECT_TRUE(board->WaitFor(
        [](const sim::BoardSnapshot& s) { return (s.report.outputs & (1u << 5)) == 0; }, 2000));
    EXPECT_TRUE(UntilDiag([](ControllerStatusFrame& f) { return !f.OutputLedOn(5); }, 2000));

    // Armed drives refuse a position reset and nothing is sent.
    wxString refusal;
    WithDiag<bool>([&refusal](ControllerStatusFrame& f) {
        f.SetAsk([&refusal](const wxString& text, const wxString&, long style) {
            refusal = text;
            return static_cast<int>((style & wxOK) ? wxOK : wxYES);
        });
        f.ClearPosition();
        return true;
    });
    EXPECT_EQ(refusal, "Drive must be disarmed for clearing encoder counters");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(board->CountCode(ostrel::RESET_MOTOR_POSITION + 7), 1u);
}

TEST_F(InstanceWindows, LinkHealthShowsReportsTheNetworkLoses) {
    ControllerInstance* ci = InitInstance(3);
    ASSERT_NE(ci, nullptr);
    StartInstance(ci);
    OpenDiagnostics();
    // A second for the figures of a clean link.
    std::this_thread::sleep_for(1500ms);
    const uint64_t sentBefore = board->Snapshot().reportsSent;
    const uint64_t receivedBefore = ci->linkHealth.Read().reports;

    board->SetReportLoss(0.05);
    std::this_thread::sleep_for(3000ms);
    const uint64_t sent = board->Snapshot().reportsSent - sentBefore;
    const LinkHealth::Figures f = ci->linkHealth.Read();
    const uint64_t received = f.reports - receivedBefore;
    ASSERT_GT(sent, 100u);
    // About one in twenty never arrived (a handful may still be in flight at either end).
    const double lost = 1.0 - static_cast<double>(received) / static_cast<double>(sent);
    EXPECT_GT(lost, 0.02) << received << " of " << sent;
    EXPECT_LT(lost, 0.10) << received << " of " << sent;
    EXPECT_LT(f.reportsPerSecond, f.pollFrequency);
    EXPECT_GE(f.largestGapMs, 2.0 * ci->loopInterval.load() - 1.0);
    EXPECT_EQ(f.sessionStarts, 1u);
    // The window shows the same figures.
    EXPECT_TRUE(UntilDiag(
        [](ControllerStatusFrame& w) {
            return w.HealthText().Contains("Session restarts: 0, last start ") &&
                   !w.HealthText().Contains("last start none");
        },
        2000));
}

TEST_F(InstanceWindows, TheLatencyCheckRunsOffTheGuiThreadAndShowsItsResult) {
    ControllerInstance* ci = InitInstance(7);
    ASSERT_NE(ci, nullptr);
    StartInstance(ci);
    OpenDiagnostics();
    EXPECT_TRUE(
        WithDiag<bool>([](ControllerStatusFrame& f) { return f.LatencyCheck().Start(0.5); }));
    // The GUI thread stays free while the check runs: the window still answers at once.
    EXPECT_TRUE(WithDiag<bool>([](ControllerStatusFrame& f) {
        return f.LatencyCheck().Running() && f.LatencyCheck().ResultText().StartsWith("Running");
    }));
    EXPECT_FALSE(
        WithDiag<bool>([](ControllerStatusFrame& f) { return f.LatencyCheck().Start(0.5); }));
    EXPECT_TRUE(
        UntilDiag([](ControllerStatusFrame& f) { return !f.LatencyCheck().Running(); }, 10000));
    const wxString text =
        WithDiag<wxString>([](ControllerStatusFrame& f) { return f.LatencyCheck().ResultText(); });
    EXPECT_TRUE(text.Contains("timer 1 ms: ")) << text;
    EXPECT_TRUE(text.Contains("timer 4 ms: ")) << text;
    // The connected board answered beside the instance's own session, which kept running.
    EXPECT_TRUE(text.Contains("round trip: ") && !text.Contains(" 0 of ")) << text;
    EXPECT_TRUE(text.Contains("recommended: PollFrequency=")) << text;
    EXPECT_TRUE(ci->connected.load());
}

TEST_F(InstanceWindows, TheRigidTapWindowEditsTheRegisters) {
    ControllerInstance* ci = InitInstance(4);
    ASSERT_NE(ci, nullptr);
    auto rigid = [ci](const std::function<void(RigidTapFrame&)>& work) {
        return OnGui<bool>([ci, work] {
            wxWindow* w = AsWxWindow(ci->rigidTapWindow.load());
            if (w == nullptr) return false;
            work(*static_cast<RigidTapFrame*>(w));
            return true;
        });
    };
    auto field = [&](NamedRegister which) {
        wxString text;
        rigid([&](RigidTapFrame& f) { text = f.FieldFor(which)->GetValue(); });
        return text;
    };

    // A value written by the script before the window opens; the window opens through the
    // register as a script opens it.
    WriteRegister("RTapRetractRatio", 1.5);
    WriteRegister("OSTREL_Config", 2);
    ASSERT_TRUE(WaitUntil([ci] { return ci->rigidTapWindow.load() != nullptr; }, 5000));
    EXPECT_EQ(field(NamedRegister::RTapRetractRatio), "1.5");

    // Written by the script while the window is open: shown.
    WriteRegister("RTapRetractRatio", 2.25);
    EXPECT_TRUE(WaitUntil([&] { return field(NamedRegister::RTapRetractRatio) == "2.25"; }, 2000));
    WriteRegister("RTapUseIndexPulse", 1);
    bool checked = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            rigid([&](RigidTapFrame& f) { checked = f.IndexPulseBox()->GetValue(); });
            return checked;
        },
        2000));

    // Typed in the window: the leading number reaches the register; no number is 0.
    const struct {
        const char* typed;
        double value;
    } typedCases[] = {{"2.5x", 2.5}, {"abc", 0.0}, {"3", 3.0}};
    for (const auto& c : typedCases) {
        rigid([&](RigidTapFrame& f) {
            wxTextCtrl* text = f.FieldFor(NamedRegister::RTapRetractRatio);
            text->ChangeValue(c.typed);
            f.CommitField(text);
        });
        EXPECT_EQ(ReadRegister("RTapRetractRatio"), c.value) << c.typed;
    }
    rigid([](RigidTapFrame& f) {
        f.IndexPulseBox()->SetValue(false);
        f.CommitIndexPulse();
    });
    EXPECT_EQ(ReadRegister("RTapUseIndexPulse"), 0.0);

    // The thumbtack keeps the window above the others while pressed.
    bool onTop = false;
    rigid([&](RigidTapFrame& f) {
        f.Pin(true);
        onTop = f.HasFlag(wxSTAY_ON_TOP);
    });
    EXPECT_TRUE(onTop);
    rigid([&](RigidTapFrame& f) {
        f.Pin(false);
        onTop = f.HasFlag(wxSTAY_ON_TOP);
    });
    EXPECT_FALSE(onTop);

    // Closing destroys it and empties the slot; a script's write meanwhile shows on reopening.
    rigid([](RigidTapFrame& f) { f.Close(); });
    ASSERT_TRUE(WaitUntil([ci] { return ci->rigidTapWindow.load() == nullptr; }, 3000));
    WriteRegister("RTapDeccelTime", 125);
    WriteRegister("OSTREL_Config", 2);
    ASSERT_TRUE(WaitUntil([ci] { return ci->rigidTapWindow.load() != nullptr; }, 5000));
    EXPECT_EQ(field(NamedRegister::RTapDeccelTime), "125");
    EXPECT_EQ(field(NamedRegister::RTapRetractRatio), "3");
}

}  // namespace
