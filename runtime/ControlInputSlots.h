// ControlInputSlots: control inputs another thread asks the tick to put into the output packet,
// one atomic slot per motor. The configuration window's test move routes the followers of the
// tested motor to its channel this way: the output packet belongs to the timer thread, so the
// GUI thread only stores the request and the tick takes it with an exchange (a later request for
// the same motor replaces one not yet taken).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cycles/Homing.h"
#include "link/Packets.h"

class ControlInputSlots {
public:
    static constexpr int kMotors = 8;

    // Any thread. Motors outside 0..7 are ignored.
    void Request(int motor, const ControlInput& input) {
        if (motor < 0 || motor >= kMotors) return;
        uint32_t gainBits = 0;
        std::memcpy(&gainBits, &input.gain, sizeof gainBits);
        const uint64_t packed = kPending | (static_cast<uint64_t>(input.source & 0x7FFF) << 48) |
                                (static_cast<uint64_t>(input.index) << 32) | gainBits;
        slots[motor].store(packed);
    }
    bool Pending(int motor) const { return (slots[motor].load() & kPending) != 0; }
    // Drops every request not yet taken. Any thread.
    void Clear() {
        for (auto& slot : slots) slot.store(0);
    }
    // The tick: `apply(motor, input)` for every request since the last call.
    template <class Apply>
    void Take(Apply&& apply) {
        for (int m = 0; m < kMotors; ++m) {
            const uint64_t slot = slots[m].exchange(0);
            if ((slot & kPending) == 0) continue;
            ControlInput input;
            input.source = static_cast<uint16_t>((slot >> 48) & 0x7FFF);
            input.index = static_cast<uint16_t>(slot >> 32);
            const auto gainBits = static_cast<uint32_t>(slot);
            std::memcpy(&input.gain, &gainBits, sizeof gainBits);
            apply(m, input);
        }
    }
    // The tick's use: the requests written into the output packet's control-input arrays.
    void TakeInto(uint8_t* packet) {
        Take([packet](int m, const ControlInput& input) {
            const auto i = static_cast<size_t>(m);
            std::memcpy(packet + offsetof(ostrel::OutputUpdatePacket, controlInputSource) + 2 * i,
                        &input.source, 2);
            std::memcpy(packet + offsetof(ostrel::OutputUpdatePacket, controlInputIndex) + 2 * i,
                        &input.index, 2);
            std::memcpy(packet + offsetof(ostrel::OutputUpdatePacket, controlInputGain) + 4 * i,
                        &input.gain, 4);
        });
    }

private:
    static constexpr uint64_t kPending = 1ull << 63;
    std::atomic<uint64_t> slots[kMotors] = {};
};
