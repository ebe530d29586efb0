// ArmedInstance: what the streaming benchmarks do before they measure: wait for a condition,
// and bring a controller instance to a running session with its simulated board armed and
// streaming allowed.
#pragma once

#include <chrono>
#include <thread>

#include "host/KorvoCoreControl.h"
#include "link/ArmDrives.h"
#include "runtime/ControllerInstance.h"

namespace bench {

// Polls `done` every 5 ms; its last answer after timeoutMs.
template <typename F>
bool WaitUntil(F done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The instance has a session whose reports arrive.
inline bool SessionRuns(const ControllerInstance& instance) {
    const uint32_t id = instance.sessionId.load();
    return instance.connected.load() && id != 0 && instance.lastReport.Load().sessionId == id;
}

// Starts the instance, waits for its session (10 s), enables the host and arms the drives,
// then waits until the board reports them armed and the arm's check and hold are over (5 s).
inline bool StartConnectedAndArmed(ControllerInstance& ci) {
    if (ci.Start() != 0 || !WaitUntil([&] { return SessionRuns(ci); }, 10000)) return false;
    kcCntlSetEnabled(ci.hostInstance, 1, KC_NOTIFY_NONE);
    ci.armed.store(true);
    return ArmDrives(true, ci, 0, true) && WaitUntil(
                                               [&] {
                                                   return ci.lastReport.Load().armed != 0 &&
                                                          ci.armCheckTicks.load() == 0 &&
                                                          ci.motionHoldOff.load() == 0;
                                               },
                                               5000);
}

}  // namespace bench
