// Framing of the per-tick OUTPUT_UPDATE packet (see OutputPacket.h).
//
// The packet is a byte buffer; fields are copied in with memcpy at the offsets the
// OutputUpdatePacket layout pins down.
#include "runtime/OutputPacket.h"

#include <cstring>

#include "link/Packets.h"
#include "runtime/ControllerInstance.h"

static_assert(ostrel::OutputUpdateMinBytes == 156);
static_assert(ControllerInstance::kPacketBytes >= ostrel::MaxDatagram);

void StartOutputPacket(ControllerInstance& instance) {
    const ostrel::PacketHeader header{ostrel::PacketMagic, ostrel::OUTPUT_UPDATE};
    std::memcpy(instance.outputPacket, &header, sizeof header);
}

namespace {
constexpr uint64_t kRequestPending = uint64_t{1} << 32;
}  // namespace

void RequestSpindleAnalog(ControllerInstance& instance, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    instance.spindleAnalogRequest.store(kRequestPending | bits);
}

void TakeSpindleAnalogRequest(ControllerInstance& instance) {
    const uint64_t request = instance.spindleAnalogRequest.exchange(0);
    if ((request & kRequestPending) == 0) return;
    const uint32_t bits = static_cast<uint32_t>(request);
    std::memcpy(instance.outputPacket + offsetof(ostrel::OutputUpdatePacket, spindleAnalog), &bits,
                sizeof bits);
}
