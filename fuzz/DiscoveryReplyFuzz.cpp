// Fuzzes the discovery reply: any datagram a board (or anything else on the network) may send in
// answer to the broadcast goes through the same reading, judging and banner steps as in a
// connection attempt. The reading must never look past the datagram, and whatever it reads
// must be exactly the bytes at the reply's offsets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/AdapterList.h"
#include "link/DiscoveryReply.h"
#include "link/Packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first eight bytes choose the adapter's mask and the configured serial; the rest is the
    // datagram, as received into the 32-byte discovery buffer.
    if (size < 8) return 0;
    const uint32_t maskBits = ostrel::ReadWord(data, 0) % 33;
    const uint32_t configuredSerial = ostrel::ReadWord(data, 4);
    const uint8_t* datagram = data + 8;
    size_t length = size - 8;
    if (length > static_cast<size_t>(kDiscoveryReadBytes)) length = kDiscoveryReadBytes;

    DiscoveryReply reply;
    if (!ParseDiscoveryReply(datagram, length, &reply)) {
        if (length >= kDiscoveryReplyMinBytes && ostrel::ReadWord(datagram, 4) == 0x40008001u)
            __builtin_trap();
        return 0;
    }
    if (length < kDiscoveryReplyMinBytes || ostrel::ReadWord(datagram, 4) != 0x40008001u)
        __builtin_trap();
    if (reply.address != ostrel::ReadWord(datagram, 8) ||
        reply.serial != ostrel::ReadWord(datagram, 16))
        __builtin_trap();
    if (reply.firmwareVersion != (ostrel::ReadWord(datagram, 12) & 0xFFFF) ||
        reply.boardId != (ostrel::ReadWord(datagram, 12) >> 16) ||
        reply.fpgaVersion != (ostrel::ReadWord(datagram, 20) >> 16)) {
        __builtin_trap();
    }

    // Judged on an adapter of the board's own network and on one of another network.
    const uint32_t hostMask = maskBits == 0 ? 0u : 0xFFFFFFFFu << (32 - maskBits);
    const uint32_t mask = __builtin_bswap32(hostMask);
    for (const uint32_t adapter : {reply.address ^ 0x01000000u, reply.address ^ 0x00000080u}) {
        uint32_t serial = 0;
        const ReplyVerdict verdict =
            ExamineDiscoveryReply(reply, adapter, mask, configuredSerial, &serial);
        const bool sameNetwork = (adapter & mask) == (reply.address & mask);
        if ((verdict == ReplyVerdict::OtherNetwork) == sameNetwork) __builtin_trap();
        if (configuredSerial < 0xFFFFFFu ? serial != (reply.serial & 0xFFFFFFu)
                                         : serial != reply.serial) {
            __builtin_trap();
        }
        if (verdict == ReplyVerdict::Accept) {
            if (reply.boardId != 0x7762) __builtin_trap();
            if (configuredSerial != 0 && configuredSerial != serial) __builtin_trap();
            char banner[256];
            const int written = FormatConnectionBanner(
                banner, sizeof banner, serial, reply.firmwareVersion, reply.fpgaVersion,
                AddressToText(reply.address).c_str(), AddressToText(adapter).c_str());
            if (written <= 0 || written > 255 || banner[written] != '\0') __builtin_trap();
        }
    }
    return 0;
}
