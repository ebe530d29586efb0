// TestMoveBench: the motor page's test move and motor graph, run by the host program against an
// embedded simulated board (the commands "test-move", "test-cancel", "graph-stop",
// "graph-wait", "graph-export").
//
// The host program cannot reach into the plug-in's instance, so it plays the page itself, with
// the page's own classes (ui/TestMotion.h, ui/MotorGraphCapture.h): its own command link on the
// adapter's address, the graph link on port 62083, the board's downloaded records for the
// routing and the PID record, the host core's axis mapping and soft limits for the motor. The
// board must hold the plug-in's session (connected and, for the move to be accepted, armed).
// A refresh thread plays the window's periodic Update every 100 ms, so the graph step runs on
// another thread than the script's Execute, Cancel and stop, as the timer thread and the GUI
// thread do in the plug-in.
//
// Messages the page would show in a box are printed ("test-move N: CAPTION: TEXT") and kept for
// the quantities; the PID download's operator error disables the machine in the host core and
// sets its last-error text, as the plug-in's ReportError does.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/DeviceLink.h"
#include "tools/korvo-host/CoreBinding.h"
#include "tools/korvo-host/SimEmbedding.h"
#include "ui/MotorGraphCapture.h"
#include "ui/TestMotion.h"

namespace korvohost {

// The page and its capture as the quantities "graph-..." and "test-move-..." read them.
struct GraphReadout {
    std::vector<ostrel::testmotion::GraphSample> samples;
    bool active = false;
    int32_t peakFollowError = 0;  // of the graphed motor
    std::string title;
    std::string caption, text;  // of the last message the page showed
    bool reverse = false;       // the graphed motor's "Reverse" box
    int holdOff = 0;
};

class TestMoveBench {
public:
    using BoardView = std::function<bool(SimBoardView*)>;

    TestMoveBench(const CoreApi& core, int instance, BoardView board);
    ~TestMoveBench();
    TestMoveBench(const TestMoveBench&) = delete;
    TestMoveBench& operator=(const TestMoveBench&) = delete;

    struct Request {
        int motor = 0;
        std::string position, acceleration, velocity;
        bool absolute = false;
        std::optional<bool> reverse;  // check or clear "Reverse"; else as the last move left it
        bool autoReverse = false;
        std::optional<std::array<std::string, 8>> pid;  // "Enable PID" with these texts
    };

    // Execute; false with a reason when the bench cannot run at all (no board).
    bool Execute(const Request& request, ostrel::testmotion::TestMoveResult* result,
                 std::string* error);
    bool Cancel(int motor, std::string* error);
    // Stops the capture without finishing it (Apply, Cancel, Close, a tab change).
    void StopGraph();
    // Waits until no capture runs; false after ms.
    bool WaitCaptureEnd(int ms);
    // FILE.csv: the samples; FILE.png: the graph (drawn by ostrel-motor-graph beside the
    // host program). False with a reason.
    bool Export(const std::string& path, std::string* error);
    // The page and the capture now. Any thread.
    void Read(GraphReadout* out);

private:
    class Target;
    bool Board(SimBoardView* view) const { return board(view); }
    void Refresh();
    bool EnsureLink(const SimBoardView& view, std::string* error);

    const CoreApi& core;
    const int instance;
    BoardView board;
    std::unique_ptr<Target> target;
    ostrel::testmotion::MotorGraphCapture capture;
    DeviceLink commandLink;
    uint32_t boardAddress = 0;
    std::string adapterAddress;

    // The page's state kept between moves.
    std::mutex pageLock;
    int motor = 0;
    std::array<int32_t, 8> peakFollowError{};
    std::array<bool, 8> reverse{};
    std::array<std::optional<ostrel::PidRecord>, 8> pid;
    ostrel::MotorRecord graphRecord{};
    std::string caption, text;
    int holdOff = 0;

    std::atomic<bool> stopping{false};
    std::mutex wakeLock;
    std::condition_variable wake;
    std::thread refresher;
};

}  // namespace korvohost
