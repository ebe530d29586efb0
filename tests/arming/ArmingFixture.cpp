// ArmingFixture: instance, host core and simulated board per test (see ArmingFixture.h).
#include "tests/arming/ArmingFixture.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char* FindMember(const KcEvent& event, const char* key) {
    const std::string pattern = std::string("\"") + key + "\":";
    const char* at = std::strstr(event.args, pattern.c_str());
    return at != nullptr ? at + pattern.size() : nullptr;
}

}  // namespace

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

std::vector<KcEvent> ArmingFixture::EventsSinceMark(const char* op) const {
    const uint64_t last = kcEventLastSeq();
    std::vector<KcEvent> all(static_cast<size_t>(last - markSeq) + 1);
    const int n = kcEventRead(markSeq + 1, all.data(), static_cast<int>(all.size()));
    std::vector<KcEvent> matching;
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(all[static_cast<size_t>(i)].op, op) == 0) {
            matching.push_back(all[static_cast<size_t>(i)]);
        }
    }
    return matching;
}

std::vector<std::string> ArmingFixture::ErrorTextsSinceMark() const {
    std::vector<std::string> texts;
    for (const KcEvent& e : EventsSinceMark("koCntlSetLastError"))
        texts.push_back(TextArg(e, "text"));
    return texts;
}

double ArmingFixture::NumArg(const KcEvent& event, const char* key) {
    const char* at = FindMember(event, key);
    if (at == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(at, nullptr);
}

std::string ArmingFixture::TextArg(const KcEvent& event, const char* key) {
    const char* at = FindMember(event, key);
    if (at == nullptr || *at != '"') return "<missing>";
    std::string out;
    for (++at; *at != '\0' && *at != '"'; ++at) {
        if (*at == '\\' && at[1] != '\0') ++at;
        out += *at;
    }
    return out;
}
