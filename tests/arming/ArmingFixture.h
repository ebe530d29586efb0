// ArmingFixture: a real ControllerInstance, the substitute host core and one simulated board on a
// loopback network of the test's own.
//
// Each test names a network 127.70.N.0/24 (N unique per test, so tests run in parallel); the
// board answers at 127.70.N.2 and the instance's adapter list is restricted to 127.70.N.1/24.
// Connect() runs the instance's own connection attempt (discovery, download, session start),
// after which its update cycle ticks at the profile's poll rate, exactly as in the plug-in.
// The host core's notifications go nowhere (no plug-in is attached), so every host message a
// test wants is delivered by calling DispatchHostMessage itself.
//
// The debug console writes into a file of this process; Traces() reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/KorvoCoreControl.h"
#include "link/Packets.h"
#include "runtime/ControllerInstance.h"
#include "sim/Simulator.h"
#include "tests/support/EventLogReader.h"
#include "tests/support/LiveInstanceFixture.h"

class ArmingFixture : public livetest::LiveInstanceFixture {
protected:
    ArmingFixture() : LiveInstanceFixture("127.70", "arming") {}

    // Starts the board of network 127.70.N.0 and points the instance's adapter list at it.
    sim::Simulator& Simulate(int network);
    // A controller instance for host instance 0, built as koPluginInit builds it (not started,
    // not connected).
    ControllerInstance& Instance();
    // Simulate, Instance, one connection attempt that must succeed, and the board's session
    // running. The connection's banner leaves ErrorLatch set and the host's last-error text;
    // the host is then enabled again (as the operator does before an arm), silently.
    ControllerInstance& Connect(int network);

    sim::SimBoard& Board() { return simulator->Board(0); }
    // The ARM_DRIVES packets the board received, oldest first (length-checked).
    std::vector<ostrel::ArmDrivesPacket> ArmPackets() const;
    // Polls every 2 ms until `done` holds or timeoutMs passes.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
        return LiveInstanceFixture::WaitUntil(done, timeoutMs, 2);
    }

    // The host's state of instance 0.
    static KcInstanceState Host() { return livetest::Host(0); }
    // The host's machine control switched on or off as the operator does, without a message.
    static void HostEnable(bool on) { kcCntlSetEnabled(0, on ? 1 : 0, KC_NOTIFY_NONE); }
    // Answers to requests with `code` leave the board `ms` late (0: at once).
    void SlowAnswers(uint32_t code, uint32_t ms) {
        sim::FaultSettings faults;
        faults.answerDelayCode = code;
        faults.answerDelayMs = ms;
        Board().SetFaults(faults);
    }
    // The last-error texts the host was given since the mark.
    std::vector<std::string> ErrorTextsSinceMark() const;
    // Calls of a host operation from the marked event on (Mark: from now on).
    void Mark() { markSeq = kcEventLastSeq(); }
    // Each with its whole argument text parsed.
    std::vector<testsupport::RecordedCall> EventsSinceMark(const char* op) const;
    // A numeric member of a call's argument object (NaN when absent), or a string member as it
    // stands ("<missing>" when absent).
    static double NumArg(const testsupport::RecordedCall& call, const char* key) {
        return call.Number(key);
    }
    static std::string TextArg(const testsupport::RecordedCall& call, const char* key) {
        return call.Arg(key);
    }

    // Everything the debug console has written so far; and the count of a text in it.
    static std::string Traces() { return livetest::Traces::All(); }
    static size_t Count(const std::string& text, const std::string& what) {
        return livetest::Traces::Count(text, what);
    }

    uint64_t markSeq = 0;
};
