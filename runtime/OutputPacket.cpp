// Framing and sending of the per-tick OUTPUT_UPDATE packet (see OutputPacket.h).
//
// The packet is a byte buffer; fields are copied in and out with memcpy at the offsets the
// OutputUpdatePacket layout pins down (the buffer is 4-aligned, but copying keeps the code free
// of aliasing questions).
#include "runtime/OutputPacket.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "runtime/ControllerInstance.h"

namespace {

constexpr size_t kControlWord = offsetof(ostrel::OutputUpdatePacket, controlWord);  // 72
constexpr size_t kMotionBlock = offsetof(ostrel::OutputUpdatePacket, motion);       // 140
static_assert(kControlWord == 72 && kMotionBlock == 140);
static_assert(ostrel::OutputUpdateMinBytes == 156);
static_assert(ControllerInstance::kPacketBytes >= ostrel::MaxDatagram);

uint32_t LoadControlWord(const uint8_t* packet) {
    uint32_t word;
    std::memcpy(&word, packet + kControlWord, sizeof word);
    return word;
}

void StoreControlWord(uint8_t* packet, uint32_t word) {
    std::memcpy(packet + kControlWord, &word, sizeof word);
}

}  // namespace

void StartOutputPacket(ControllerInstance& instance) {
    const ostrel::PacketHeader header{ostrel::PacketMagic, ostrel::OUTPUT_UPDATE};
    std::memcpy(instance.outputPacket, &header, sizeof header);
}

bool SendOutputPacket(ControllerInstance& instance) {
    if (!instance.connected.load() || !instance.reportReceivedThisTick) return false;
    if (instance.StreamLink == nullptr) return false;
    uint8_t* packet = instance.outputPacket;

    // An empty motion block: +140 magic, +144 0xD03D, +148 (sequence << 16) | 0 vectors,
    // +152 0 data words.
    ostrel::MotionBlockHeader block;
    std::memcpy(&block, packet + kMotionBlock, sizeof block);
    block.header.magic = ostrel::PacketMagic;
    block.header.command = ostrel::MOTION_DATA;
    block.sequenceAndCount &= 0xFFFF0000u;
    block.wordCount = 0;
    std::memcpy(packet + kMotionBlock, &block, sizeof block);

    uint32_t control = LoadControlWord(packet);
    control |= instance.controlWordRequests.exchange(0);
    StoreControlWord(packet, control);

    // Back to where this tick's report came from (the StreamLink admits only the board), as a
    // number: boardAddress belongs to threads that may clear it now.
    const bool sent = SendOutputUpdate(*instance.StreamLink, instance.reportSender, packet,
                                       static_cast<int>(ostrel::OutputUpdateMinBytes));
    StoreControlWord(packet, control & ~ostrel::ControlAbort);
    return sent;
}
