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
