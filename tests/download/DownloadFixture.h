// Shared set-up of the configuration download tests: the substitute host core, a real
// ControllerInstance, a simulated board on a loopback network of its own, and the debug console
// written to a file the tests read.
//
// Networks: 127.60.N.0/24, one per test (N is given by each test), named to the instance
// through the OSTREL_ADAPTERS override, so nothing leaves loopback.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "host/KorvoCoreControl.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/Process.h"
#include "platform/UdpSocket.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/UpdateCycle.h"
#include "sim/Simulator.h"
#include "tests/support/LiveInstanceFixture.h"

namespace downloadtest {

using livetest::Host;
using livetest::Ip;
using livetest::Traces;

// The request codes of a download, in the order a board received them.
inline bool IsDownloadCode(uint32_t code) {
    return code == ostrel::DOWNLOAD_SYSTEM_CONFIG || code == ostrel::DOWNLOAD_SPINDLE_CONFIG ||
           code == ostrel::DOWNLOAD_PID_CONFIG || code == ostrel::DOWNLOAD_AXIS_CONFIG;
}

// One received download request as text: "SYSTEM", "SPINDLE", "PID 4", "AXIS 1".
inline std::string Describe(const sim::ReceivedDatagram& d) {
    auto u16At = [&](size_t offset) -> unsigned {
        if (d.bytes.size() < offset + 2) return 0xFFFFu;
        uint16_t value;
        std::memcpy(&value, d.bytes.data() + offset, sizeof value);
        return value;
    };
    switch (d.code) {
        case ostrel::DOWNLOAD_SYSTEM_CONFIG:
            return "SYSTEM";
        case ostrel::DOWNLOAD_SPINDLE_CONFIG:
            return "SPINDLE";
        case ostrel::DOWNLOAD_PID_CONFIG:
            return "PID " + std::to_string(u16At(8));
        case ostrel::DOWNLOAD_AXIS_CONFIG:
            return "AXIS " + std::to_string(u16At(8));
        default:
            return "?";
    }
}

// The download requests a board received, described, oldest first.
inline std::vector<std::string> DownloadSequence(const sim::SimBoard& board) {
    std::vector<std::string> out;
    for (const sim::ReceivedDatagram& d : board.Datagrams()) {
        if (IsDownloadCode(d.code)) out.push_back(Describe(d));
    }
    return out;
}

class DownloadFixture : public livetest::LiveInstanceFixture {
protected:
    DownloadFixture() : LiveInstanceFixture("127.60", "download") {}

    // A board at 127.60.net.2 answering on the adapter 127.60.net.1/24, and an instance looking
    // for it, built as the plug-in builds it (profile loaded: every PID channel enabled).
    void Prepare(int net) {
        subnet = Network(net);
        Simulate(net);
        Adapter(net);
        MakeInstance();
        instance->config->serialNumber = 0x1000;
    }

    // The instance alone, for tests that need no board.
    void MakeInstance() { CreateInstance(); }

    sim::SimBoard& Board() { return simulator->Board(0); }
    ConfigurationRecord& Record() { return *instance->config; }

    static KoHandle Io(const char* name) {
        KoHandle io = KO_HANDLE_NONE;
        EXPECT_EQ(kcIoFind(0, name, &io), KO_OK) << name;
        return io;
    }

    static void MapAxis(int axis, std::vector<int32_t> ids) {
        ids.resize(KO_AXIS_MOTOR_SLOTS, -1);
        ASSERT_EQ(kcAxisSetMotors(0, axis, ids.data()), KO_OK);
    }

    std::string subnet;
};

}  // namespace downloadtest
