// ArmingFixture: instance, host core and simulated board per test (see ArmingFixture.h).
#include "tests/arming/ArmingFixture.h"

#include <cstring>

sim::Simulator& ArmingFixture::Simulate(int network) {
    LiveInstanceFixture::Simulate(network);
    Adapter(network);
    return *simulator;
}

ControllerInstance& ArmingFixture::Instance() { return CreateInstance(); }

ControllerInstance& ArmingFixture::Connect(int network) {
    Simulate(network);
    ControllerInstance& ci = Instance();
    EXPECT_TRUE(ci.ConnectToBoard());
    EXPECT_TRUE(Board().WaitFor([](const sim::BoardSnapshot& s) { return s.sessionActive; }, 2000));
    // The first status reports reach the instance's tick.
    EXPECT_TRUE(
        WaitUntil([&] { return ci.lastReport.Load().sessionId == ci.sessionId.load(); }, 2000));
    // The operator enables the machine again after the banner (without telling the plug-in:
    // each test delivers the enable message it means, or arms by hand).
    kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE);
    return ci;
}

std::vector<ostrel::ArmDrivesPacket> ArmingFixture::ArmPackets() const {
    std::vector<ostrel::ArmDrivesPacket> packets;
    for (const sim::ReceivedDatagram& d :
         simulator->Board(0).DatagramsWithCode(ostrel::ARM_DRIVES)) {
        EXPECT_EQ(d.bytes.size(), sizeof(ostrel::ArmDrivesPacket));
        if (d.bytes.size() != sizeof(ostrel::ArmDrivesPacket)) continue;
        ostrel::ArmDrivesPacket packet;
        std::memcpy(&packet, d.bytes.data(), sizeof packet);
        packets.push_back(packet);
    }
    return packets;
}

std::vector<testsupport::RecordedCall> ArmingFixture::EventsSinceMark(const char* op) const {
    return testsupport::CoreCalls(op, markSeq + 1);
}

std::vector<std::string> ArmingFixture::ErrorTextsSinceMark() const {
    std::vector<std::string> texts;
    for (const testsupport::RecordedCall& e : EventsSinceMark("koCntlSetLastError"))
        texts.push_back(TextArg(e, "text"));
    return texts;
}
