// Register values to and from the board (see RegisterValues.h).
#include "runtime/RegisterValues.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "link/Packets.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"

std::atomic<int> FloatRegisterCursor{0};

namespace {

// A double as the float the board receives: infinities and NaN as they are, finite values
// beyond the float range at its largest value (a plain conversion of those is undefined).
float ToWireFloat(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isfinite(v) && v > kMax) return std::numeric_limits<float>::max();
    if (std::isfinite(v) && v < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

// The register's value differs from what the board last received. A NaN the board already
// has is not sent again every tick.
bool Differs(double v, float lastSent) {
    if (std::isnan(v) && std::isnan(lastSent)) return false;
    return v != static_cast<double>(lastSent);
}

}  // namespace

void FloatSlotChooser::Choose(Source& source, std::atomic<int>& cursor, FloatSlots& out) {
    int filled = 0;
    // The cursor is shared by every instance without a lock; each instance takes a value and
    // writes back where it stopped, so only a register's turn can be repeated or skipped.
    int k = cursor.load(std::memory_order_relaxed);
    if (k < 0 || k >= kFloatRegisterCount) k = 0;
    for (int examined = 0; examined < kFloatRegisterCount && filled < FloatSlots::kSlots;
         ++examined) {
        double v = 0.0;
        if (source.Read(k, &v) && Differs(v, lastSent[k])) {
            lastSent[k] = ToWireFloat(v);
            out.value[filled] = lastSent[k];
            out.registerNumber[filled] = static_cast<uint8_t>(k);
            ++filled;
        }
        k = k + 1 == kFloatRegisterCount ? 0 : k + 1;
    }
    cursor.store(k, std::memory_order_relaxed);
    for (; filled < FloatSlots::kSlots; ++filled) {
        const int r = source.Random() % kFloatRegisterCount;
        const int pick = r < 0 ? -r : r;
        double v = 0.0;
        // A register the host cannot read now repeats what the board last received.
        out.value[filled] = source.Read(pick, &v) ? ToWireFloat(v) : lastSent[pick];
        out.registerNumber[filled] = static_cast<uint8_t>(pick);
    }
}

namespace {

class HostFloatSource final : public FloatSlotChooser::Source {
public:
    explicit HostFloatSource(const ControllerInstance& owner) : instance(owner) {}
    bool Read(int k, double* value) override {
        return HostCore::koRegGetValue(instance.floatToBoardRegisters[k], value) == KO_OK;
    }
    int Random() override { return std::rand(); }

private:
    const ControllerInstance& instance;
};

}  // namespace

void SendRegisterValues(ControllerInstance& instance) {
    uint32_t leds = 0;
    for (int i = 0; i < kLedRegisterCount; ++i) {
        int32_t v = 0;
        if (HostCore::koRegGetValueLong(instance.ledToBoardRegisters[i], &v) == KO_OK && v != 0) {
            leds |= 1u << i;
        }
    }
    FloatSlots slots;
    HostFloatSource source(instance);
    instance.registerValues.Choose(source, FloatRegisterCursor, slots);

    uint8_t* packet = instance.outputPacket;
    std::memcpy(packet + offsetof(ostrel::OutputUpdatePacket, ledWord), &leds, sizeof leds);
    std::memcpy(packet + offsetof(ostrel::OutputUpdatePacket, floatValues), slots.value,
                sizeof slots.value);
    std::memcpy(packet + offsetof(ostrel::OutputUpdatePacket, floatRegisters), slots.registerNumber,
                sizeof slots.registerNumber);
}

void ReceiveRegisterValues(ControllerInstance& instance) {
    const ostrel::StatusReport report = instance.lastReport.Load();
    for (int i = 0; i < kEncoderRegisterCount; ++i) {
        HostCore::koRegSetValueLong(instance.encoderRegisters[i], report.encoder[i]);
    }
    for (int s = 0; s < FloatSlots::kSlots; ++s) {
        const int k = report.floatRegisters[s];
        if (k >= kFloatRegisterCount) continue;
        HostCore::koRegSetValue(instance.floatFromBoardRegisters[k],
                                static_cast<double>(report.floatValues[s]));
    }
    for (int i = 0; i < kLedRegisterCount; ++i) {
        HostCore::koRegSetValue(instance.ledFromBoardRegisters[i],
                                ((report.ledWord >> i) & 1u) != 0 ? 1.0 : 0.0);
    }
    for (int i = 0; i < kAnalogRegisterCount; ++i) {
        HostCore::koRegSetValue(instance.analogRegisters[i],
                                AnalogRegisterValue(report.analogInput[i]));
    }
}
