// The host program's test-move bench; see TestMoveBench.h.
#include "tools/korvo-host/TestMoveBench.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "link/BoardCommands.h"
#include "platform/Clock.h"
#include "platform/Ipv4Text.h"
#include "platform/Process.h"
#include "ui/MotorGraphCsv.h"

extern char** environ;

namespace korvohost {

namespace {

// Longest wait of the refresh thread between graph steps; a notify from the destructor ends the
// wait sooner.
constexpr int kRefreshMs = 100;

// Milliseconds on the steady clock, which wall-clock changes do not move; the capture's step times
// and the WaitCaptureEnd deadline are both taken from it, so they compare directly.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Folder of the running executable, or "." when its path cannot be found or has no parent; Export
// looks for the graph-drawing program here.
std::string ProgramFolder() {
    std::string path;
    if (!platform::GetExecutablePath(&path)) return ".";
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A tail longer than s gives false before compare is reached, so the start offset never goes below
// zero.
bool EndsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

// The page's side of the test move, on the simulated board.
class TestMoveBench::Target : public ostrel::testmotion::TestMotionTarget {
public:
    // Keeps a reference to the bench, so the bench must outlive the target; the bench owns it
    // through a unique_ptr and destroys it with itself.
    explicit Target(TestMoveBench& bench) : bench(bench) {}

    // A missing board view and a board without an active session both count as not connected.
    bool Connected() override {
        SimBoardView view;
        return bench.Board(&view) && view.sessionActive;
    }
    // Walks the core's device list for the entry of this bench's instance; when no entry matches
    // or every lookup fails, the name is "OSTREL".
    std::string DeviceName() override {
        for (int i = 0; i < bench.core.kcDeviceCount(); ++i) {
            KcDeviceInfo d;
            if (bench.core.kcDeviceGet(i, &d) == KO_OK && d.instance == bench.instance)
                return d.name;
        }
        return "OSTREL";
    }
    // The printed line is flushed at once so a reader of standard output sees it; the copy kept
    // under pageLock is what Read reports as the last message.
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::printf("test-move %d: %s: %s\n", bench.instance, caption.c_str(), text.c_str());
        std::fflush(stdout);
        std::lock_guard<std::mutex> hold(bench.pageLock);
        bench.caption = caption;
        bench.text = text;
    }
    // Sets the instance's last-error text first, then calls kcCntlSetEnabled for the instance with
    // 0 and 1.
    void ReportError(const std::string& text) override {
        bench.core.kcCntlSetLastError(bench.instance, text.c_str());
        bench.core.kcCntlSetEnabled(bench.instance, 0, 1);
    }
    // Blocks the calling thread, which is the one running TestMotion::Execute or Cancel.
    void Pause(int ms) override { platform::SleepMs(static_cast<uint32_t>(ms)); }
    void StartGraph() override { bench.capture.StartGraphStream(); }
    void StopGraph() override { bench.capture.StopGraphStream(); }
    // The routing goes to the board in the plug-in's output packet, out of the bench's reach.
    void RouteToChannel(int, int, float) override {}
    // Goes over the bench's own command link to boardAddress, so EnsureLink must have opened the
    // link first; Execute and Cancel both call it before the motion code runs.
    CommandResult DownloadPid(int channel, const ostrel::PidRecord& record) override {
        return SendPidConfig(bench.commandLink, bench.boardAddress, static_cast<uint16_t>(channel),
                             record, ostrel::testmotion::kPidTries);
    }
    // Same link and address as DownloadPid, retried up to kTestMoveTries times.
    CommandResult MoveMotor(uint16_t mode, uint16_t motor, float target, float acceleration,
                            float velocity, uint32_t tag) override {
        return SendMoveMotorVelocity(bench.commandLink, bench.boardAddress, mode, motor, target,
                                     acceleration, velocity, tag, kTestMoveTries);
    }
    // The send's result is not looked at.
    void StopMotor(int motor) override {
        SendStopMotorMotion(bench.commandLink, bench.boardAddress, static_cast<uint32_t>(motor));
    }
    // Written under pageLock because Read copies holdOff from another thread.
    void SetMotionHoldOff(int ticks) override {
        std::lock_guard<std::mutex> hold(bench.pageLock);
        bench.holdOff = ticks;
    }
    // The board's loop period in ms, or 1 when the view is unavailable or reports 0, so the value
    // is never zero.
    int LoopIntervalMs() override {
        SimBoardView view;
        return bench.Board(&view) && view.periodMs > 0 ? static_cast<int>(view.periodMs) : 1;
    }
    uint32_t Tag() override { return static_cast<uint32_t>(std::rand()); }

private:
    TestMoveBench& bench;
};

TestMoveBench::TestMoveBench(const CoreApi& core, int instance, BoardView board)
    : core(core),
      instance(instance),
      board(std::move(board)),
      target(std::make_unique<Target>(*this)) {
    // Started in the body, after every member is constructed, because Refresh reads board,
    // pageLock and capture from its first pass.
    refresher = std::thread([this] { Refresh(); });
}

TestMoveBench::~TestMoveBench() {
    {
        // stopping is set under wakeLock so Refresh cannot test it and then start a wait that
        // misses the notify, which would hold the join for up to a full refresh period.
        std::lock_guard<std::mutex> hold(wakeLock);
        stopping = true;
    }
    wake.notify_all();
    // The thread is joined before the graph stream stops and the link closes, so no graph step
    // runs on the capture after StopGraphStream.
    if (refresher.joinable()) refresher.join();
    capture.StopGraphStream();
    commandLink.Close();
}

void TestMoveBench::Refresh() {
    // wakeLock is held for the whole loop except during the wait, so stopping is always read under
    // the lock.
    std::unique_lock<std::mutex> hold(wakeLock);
    while (!stopping) {
        wake.wait_for(hold, std::chrono::milliseconds(kRefreshMs));
        if (stopping) break;
        SimBoardView view;
        // The window refreshes its graph only while the instance is connected.
        if (!Board(&view) || !view.sessionActive) continue;
        // The graphed motor is read under pageLock because Execute changes it from the script's
        // thread.
        int m;
        {
            std::lock_guard<std::mutex> page(pageLock);
            m = motor;
        }
        // Bit m of movingMask marks motor m as moving, and it counts only while the board is
        // armed; for example mask 0b0100 with m 2 gives moving when armed, not moving when
        // disarmed.
        const bool moving = view.armed && (view.movingMask >> m & 1u) != 0;
        capture.UpdateStep(moving, view.followingError[m], NowMs());
    }
}

bool TestMoveBench::EnsureLink(const SimBoardView& view, std::string* error) {
    // An open link is reused only while the board keeps its address; a new address reopens the
    // link on that board's adapter.
    if (commandLink.HasSocket() && boardAddress == view.address) return true;
    boardAddress = view.address;
    // The adapter is the board's network with host number 1 (network order: last octet high).
    adapterAddress = platform::Ipv4Text((view.address & 0x00FFFFFFu) | (1u << 24));
    // boardAddress already holds the new address when the open fails, but HasSocket stays false,
    // so the next call tries the open again.
    if (!commandLink.Open(adapterAddress.c_str(), 0)) {
        *error = "cannot open a command link on " + adapterAddress;
        return false;
    }
    // The peer is set only once the open has succeeded.
    commandLink.SetPeer(boardAddress);
    return true;
}

bool TestMoveBench::Execute(const Request& request, ostrel::testmotion::TestMoveResult* result,
                            std::string* error) {
    using namespace ostrel::testmotion;
    SimBoardView view;
    if (!Board(&view)) {
        *error =
            "no simulated board for instance " + std::to_string(instance) + " (run with --sim)";
        return false;
    }
    // Checked before any per-motor array is indexed with the motor number.
    if (request.motor < 0 || request.motor >= kMotors) {
        *error = "motor 0..7";
        return false;
    }
    if (!EnsureLink(view, error)) return false;
    const int m = request.motor;

    TestMoveMachine machine;
    machine.motor = m;
    // The machine gets every motor's record; the working following-error limit starts as the
    // chosen motor's.
    for (int i = 0; i < kMotors; ++i) machine.motors[i] = view.motors[i];
    machine.workingMfe = view.motors[m].maxFollowingError;
    KoMotorInfo info{};
    // Axis data is filled in only when the core maps the motor to an axis; soft limits are taken
    // only when low < high, so an empty or inverted range leaves the machine's own limits.
    if (core.kcMotorGetInfo(instance, m, &info) == KO_OK && info.axis >= 0) {
        machine.axis = info.axis;
        KoAxisInfo axis{};
        if (core.kcAxisGetInfo(instance, info.axis, &axis) == KO_OK)
            for (int s = 0; s < kAxisSlots; ++s) machine.axisMotors[s] = axis.motorIds[s];
        double low = 0.0, high = 0.0;
        if (core.kcAxisGetSoftLimits(instance, info.axis, &low, &high) == KO_OK && low < high) {
            machine.softMin = low;
            machine.softMax = high;
        }
    }
    const double cpu = view.motors[m].countsPerUnit;
    // Board position in counts turned into units, with 0 when counts per unit is not positive; for
    // example 4000 counts at 2000 counts per unit gives 2.0.
    machine.positionUnits = cpu > 0.0 ? view.position[m] / cpu : 0.0;

    TestMoveControls controls;
    controls.position = request.position;
    controls.acceleration = request.acceleration;
    controls.velocity = request.velocity;
    controls.absolute = request.absolute;
    controls.autoReverse = request.autoReverse;
    bool pidEnabled = request.pid.has_value();
    ostrel::PidRecord record;
    {
        std::lock_guard<std::mutex> hold(pageLock);
        // A request without a reverse setting keeps the box as the last move on this motor left
        // it.
        if (request.reverse) reverse[m] = *request.reverse;
        controls.reverse = reverse[m];
        // The first move on a motor takes its PID record from the board's downloaded one; later
        // moves start from what the previous move stored.
        if (!pid[m]) pid[m] = view.pid[m];
        record = *pid[m];
        caption.clear();
        text.clear();
        motor = m;
        graphRecord = view.motors[m];
    }
    controls.enablePid = pidEnabled;
    if (request.pid) controls.pidTexts = *request.pid;

    // The graph takes the motor loaded in the page and its record.
    GraphSubject subject;
    subject.adapterAddress = adapterAddress;
    subject.boardAddress = boardAddress;
    subject.motor = m;
    // The capture is handed pointers into the bench's own graphRecord and peakFollowError, so
    // those stay at fixed addresses for the bench's lifetime; graphRecord is rewritten under
    // pageLock before each move.
    subject.record = &graphRecord;
    subject.peakFollowError = peakFollowError.data();
    capture.SetSubject(subject);

    TestMotion motion(*target);
    *result = motion.Execute(machine, controls, record, pidEnabled);
    std::lock_guard<std::mutex> hold(pageLock);
    // The reverse box and PID record as the move left them become the page state for the next move
    // on this motor.
    reverse[m] = controls.reverse;
    pid[m] = record;
    return true;
}

bool TestMoveBench::Cancel(int m, std::string* error) {
    SimBoardView view;
    if (!Board(&view)) {
        *error = "no simulated board for instance " + std::to_string(instance);
        return false;
    }
    if (!EnsureLink(view, error)) return false;
    // A temporary TestMotion on the same target sends the cancel; it needs the link, hence
    // EnsureLink above.
    ostrel::testmotion::TestMotion(*target).Cancel(m);
    return true;
}

void TestMoveBench::StopGraph() { capture.StopGraphStream(); }

// Polls every 5 ms; it returns false once the deadline passes with a capture still active, and
// true at once when none runs.
bool TestMoveBench::WaitCaptureEnd(int ms) {
    const int64_t end = NowMs() + ms;
    while (capture.CaptureActive()) {
        if (NowMs() >= end) return false;
        platform::SleepMs(5);
    }
    return true;
}

bool TestMoveBench::Export(const std::string& path, std::string* error) {
    // One copy of the samples is taken, so the CSV and the picture come from the same data.
    const auto samples = capture.Samples();
    if (EndsWith(path, ".csv")) return ostrel::testmotion::SaveMotorGraphCsv(samples, path, error);
    if (!EndsWith(path, ".png")) {
        *error = "the file must end with .csv or .png";
        return false;
    }
    // The picture is drawn by a program of its own: the plug-in runs its window library in this
    // process already.
    const std::string csv = path + ".samples.csv";
    if (!ostrel::testmotion::SaveMotorGraphCsv(samples, csv, error)) return false;
    const std::string tool = ProgramFolder() + "/ostrel-motor-graph" + OSTREL_PROGRAM_SUFFIX;
    int m;
    double cpu;
    {
        std::lock_guard<std::mutex> hold(pageLock);
        // The graphed motor and its counts per unit are passed as text arguments so the picture
        // can label and scale the motor's values.
        m = motor;
        cpu = graphRecord.countsPerUnit;
    }
    const std::string motorText = std::to_string(m), cpuText = std::to_string(cpu);
    const char* argv[] = {tool.c_str(),      csv.c_str(),     path.c_str(),
                          motorText.c_str(), cpuText.c_str(), nullptr};
    const int exitCode = platform::RunProgram(argv);
    // Removed whether or not the drawing succeeded.
    std::remove(csv.c_str());
    if (exitCode != 0) {
        *error = exitCode > 0 ? tool + " could not draw " + path : "cannot run " + tool;
        return false;
    }
    return true;
}

void TestMoveBench::Read(GraphReadout* out) {
    // The samples are copied before pageLock is taken; every per-motor value below is picked by
    // the motor of the last Execute.
    out->samples = capture.Samples();
    std::lock_guard<std::mutex> hold(pageLock);
    out->active = capture.CaptureActive();
    out->title = capture.Title();
    out->peakFollowError = peakFollowError[motor];
    out->caption = caption;
    out->text = text;
    out->reverse = reverse[motor];
    out->holdOff = holdOff;
}

}  // namespace korvohost
