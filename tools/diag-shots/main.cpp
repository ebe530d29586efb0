// ostrel-diag-shots: renders the diagnostics window and the rigid tap window to PNG files,
// for the README. Run it under an X server (xvfb-run): it starts a simulated board on a
// loopback subnet, loads the plug-in's code in this process as a host would, lets the board
// connect, sets a few inputs, encoder counts and an analog value on the board, opens both
// windows and copies what they show into the files.
//
//   xvfb-run -a ostrel-diag-shots [--subnet 127.96.9] [--out DIR]
//
// With --no-sim it starts no board of its own and connects to one already answering on the
// subnet (an ostrel-sim started beside it: under Wine, whose sockets do not pass the subnet's
// broadcast between two programs' boards in one process, the Windows build's pictures are taken
// this way); the inputs, counts and analog value are then the outside board's.
//
// It runs from the folder that holds libKorvoCore.so (the build's bin folder), as the plug-in
// loads the host core from its working directory.
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "platform/Process.h"
#include "plugin/Exports.h"
#include "plugin/GuiThread.h"
#include "plugin/PluginState.h"
#include "plugin/WindowSlots.h"
#include "runtime/ControllerInstance.h"
#include "sim/Simulator.h"
#include "tools/window-shots/Shoot.h"

namespace {

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs work on the GUI thread and waits for it.
bool OnGui(const std::function<bool()>& work) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    if (!GuiThread::RunOnGui([done, work] { done->set_value(work()); })) return false;
    if (result.wait_for(10s) != std::future_status::ready) return false;
    return result.get();
}

bool WriteRegister(const char* name, double value) {
    KoHandle reg = 0;
    if (kcRegFind(0, name, &reg) != KO_OK) return false;
    kcRegWrite(reg, value, KC_NOTIFY_NONE);
    koPluginMsg(0, MSG_REGISTER_CHANGED, reg, 0);
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "ostrel-diag-shots: %s\n", what);
    koPluginUnload(0);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string subnet = "127.96.9";
    std::string out = ".";
    bool ownBoard = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sim") == 0) ownBoard = false;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--subnet") == 0)
            subnet = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0)
            out = argv[++i];
    }
    if (!platform::DesktopAvailable()) {
        std::fprintf(stderr, "ostrel-diag-shots: needs a display (run it under xvfb-run)\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<sim::Simulator> simulator;
    if (ownBoard) simulator = sim::Simulator::Launch(subnet, 1, &error);
    if (ownBoard && !simulator) {
        std::fprintf(stderr, "ostrel-diag-shots: %s\n", error.c_str());
        return 1;
    }
    const std::string adapters = subnet + ".1/24";
    platform::EnvironmentSet("OSTREL_ADAPTERS", adapters.c_str());

    if (koPluginLoad(1) != 0 || koPluginInit(0, 1) != 0) return Fail("the plug-in did not load");
    ControllerInstance* ci = PluginState::InstanceAt(0);
    if (ci == nullptr) return Fail("no instance");
    koPluginMsg(0, MSG_START, 0, 0);
    if (!WaitUntil([ci] { return ci->connected.load(); }, 15000)) return Fail("no connection");

    if (simulator) {
        sim::SimBoard& board = simulator->Board(0);
        for (int input : {0, 3, 17, 18, 40}) board.SetInput(input, true);
        board.SetEncoder(0, 12800);
        board.SetEncoder(1, -4096);
        board.SetAnalogInput(0, 0x3400);
    }
    ci->manualOutputWord.fetch_or(0x5u);
    koPluginDiag(0);
    // A few refreshes and a second of link figures.
    std::this_thread::sleep_for(2500ms);
    const std::string diagPath = out + "/diagnostics-window.png";
    if (!OnGui([ci, &diagPath] {
            return ShootWindow(AsWxWindow(ci->diagnosticsWindow.load()), diagPath);
        })) {
        return Fail("the diagnostics window could not be rendered");
    }

    WriteRegister("RTapDeccelTime", 120);
    WriteRegister("RTapMinTapRPM", 200);
    WriteRegister("RTapRetractRatio", 1.5);
    WriteRegister("RTapUseIndexPulse", 1);
    WriteRegister("OSTREL_Config", 2);
    if (!WaitUntil([ci] { return ci->rigidTapWindow.load() != nullptr; }, 5000)) {
        return Fail("the rigid tap window did not open");
    }
    std::this_thread::sleep_for(500ms);
    const std::string tapPath = out + "/rigid-tap-window.png";
    if (!OnGui([ci, &tapPath] {
            return ShootWindow(AsWxWindow(ci->rigidTapWindow.load()), tapPath);
        })) {
        return Fail("the rigid tap window could not be rendered");
    }
    std::printf("%s\n%s\n", diagPath.c_str(), tapPath.c_str());
    koPluginUnload(0);
    if (simulator) simulator->Stop();
    return 0;
}
