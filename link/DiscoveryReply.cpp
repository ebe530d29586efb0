// Reading and judging a discovery reply, and the connection banner (see DiscoveryReply.h).
#include "link/DiscoveryReply.h"

#include <cstdio>
#include <cstring>

#include "link/Packets.h"
#include "link/Protocol.h"
#include "runtime/PluginIdentity.h"

namespace {

// The host build the plug-in was made for, shown in the banner.
constexpr int kTargetKorvoBuild = 2660;

// A configured serial below this value names a board by the low 24 bits of its serial only.
constexpr uint32_t kShortSerialLimit = 0xFFFFFFu;

}  // namespace

// Works on a local copy and assigns *out only once every check has passed.
bool ParseDiscoveryReply(const void* datagram, size_t length, DiscoveryReply* out) {
    // This one length check covers every read below: the last word read, fpgaWord at offset 20,
    // ends at byte 24.
    if (datagram == nullptr || out == nullptr || length < kDiscoveryReplyMinBytes) return false;
    if (ostrel::ReadWord(datagram, offsetof(ostrel::PacketHeader, command)) !=
        ostrel::DISCOVER_REPLY) {
        return false;
    }
    // Two words are packed. For example, versionWord 0x77620805 gives firmware 0x0805 and board id
    // 0x7762.
    const uint32_t versionWord =
        ostrel::ReadWord(datagram, offsetof(ostrel::DiscoverReply, versionWord));
    const uint32_t fpgaWord = ostrel::ReadWord(datagram, offsetof(ostrel::DiscoverReply, fpgaWord));
    DiscoveryReply reply;
    reply.address = ostrel::ReadWord(datagram, offsetof(ostrel::DiscoverReply, address));
    reply.firmwareVersion = static_cast<uint16_t>(versionWord & 0xFFFFu);
    reply.boardId = static_cast<uint16_t>(versionWord >> 16);
    reply.serial = ostrel::ReadWord(datagram, offsetof(ostrel::DiscoverReply, serial));
    // Only the high half of fpgaWord is kept, and its low 16 bits are dropped.
    reply.fpgaVersion = static_cast<uint16_t>(fpgaWord >> 16);
    *out = reply;
    return true;
}

ReplyVerdict ExamineDiscoveryReply(const DiscoveryReply& reply, uint32_t adapterAddress,
                                   uint32_t adapterMask, uint32_t configuredSerial,
                                   uint32_t* boardSerial) {
    // The mask is applied before any check, so the serial that is compared and the serial that is
    // stored are the same value. Configured 0x123456 with a reply serial of 0xAB123456 gives
    // 0x123456, which matches. A configured 0 is also below the limit, so first-board mode stores
    // 24 bits as well.
    uint32_t serial = reply.serial;
    if (configuredSerial < kShortSerialLimit) serial &= kShortSerialLimit;
    if (boardSerial != nullptr) *boardSerial = serial;

    // Both addresses are masked exactly as given, so the adapter address and mask must be in the
    // same byte order as the reply's address.
    if ((adapterMask & adapterAddress) != (adapterMask & reply.address)) {
        return ReplyVerdict::OtherNetwork;
    }
    // The checks run in a fixed order and the first one that fails decides the verdict. A board on
    // another network is reported as OtherNetwork even when its serial also differs.
    if (configuredSerial != 0 && configuredSerial != serial) return ReplyVerdict::SerialMismatch;
    if (reply.boardId != ostrel::SupportedBoardId) return ReplyVerdict::UnsupportedBoard;
    if (reply.firmwareVersion >= ostrel::FirmwareNeedingNewFpga &&
        reply.fpgaVersion == ostrel::IncompatibleFpgaVersion) {
        return ReplyVerdict::IncompatibleFpga;
    }
    return ReplyVerdict::Accept;
}

int FormatConnectionBanner(char* out, size_t capacity, uint32_t boardSerial,
                           uint16_t firmwareVersion, uint16_t fpgaVersion, const char* boardAddress,
                           const char* adapterAddress) {
    // With capacity 0, writing even the terminator would fall outside out.
    if (out == nullptr || capacity == 0) return 0;
    const int length = std::snprintf(
        out, capacity,
        "%s Plugin: %s, Target_Korvo_Build: %d, Board: %04X, Serial: %X, FW: %X.%02X, "
        "FPGA: %04X, IP: %s, AdapterIP: %s",
        kDeviceName, kPluginVersion, kTargetKorvoBuild, ostrel::SupportedBoardId, boardSerial,
        static_cast<unsigned>(firmwareVersion >> 8), static_cast<unsigned>(firmwareVersion & 0xFFu),
        fpgaVersion, boardAddress != nullptr ? boardAddress : "",
        adapterAddress != nullptr ? adapterAddress : "");
    // A negative result from snprintf is an encoding error, so the buffer is left as an empty
    // string.
    if (length < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the untruncated length. With capacity 50 and a 120-character banner, this
    // returns 49, the count actually held in out.
    return static_cast<size_t>(length) < capacity ? length : static_cast<int>(capacity - 1);
}
