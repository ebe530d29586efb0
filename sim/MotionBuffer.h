// The board's motion buffer: decoded vectors waiting to be executed, one per millisecond.
//
// The board reports its buffer in two measures, and the plug-in steers by both: the vector
// level (vectors waiting) and the fill in words against a capacity in words. A word here is a
// word of the received motion data, so a vector costs what it cost on the wire (its values
// plus its share of the group header and the block's host-variable word); the plug-in's own
// count of free words then matches the board's exactly. Storage is one ring allocated at
// construction, so queueing and executing never allocate.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/MotionDecoder.h"

namespace sim {

class MotionBuffer {
public:
    // Slots for vectors; vectors can cost no word of their own (a repeated vector in a group),
    // so the slot count is a limit of its own.
    static constexpr uint32_t SlotCount = 8192;

    explicit MotionBuffer(uint32_t capacityWords = 2048);

    void SetCapacityWords(uint32_t words) { capacityWords = words; }
    uint32_t CapacityWords() const { return capacityWords; }
    uint32_t FillWords() const { return fillWords; }
    uint32_t Level() const { return count; }
    bool Empty() const { return count == 0; }

    // True when `vectors` vectors costing `words` words in all fit.
    bool Fits(uint32_t words, uint32_t vectors) const;
    // Appends one vector; false (nothing changed) when it does not fit.
    bool Push(const DecodedVector& vector);
    // Takes the oldest vector; false when empty.
    bool Pop(DecodedVector& out);
    void Clear();

private:
    std::vector<DecodedVector> slots;
    uint32_t head = 0;  // next to pop
    uint32_t count = 0;
    uint32_t fillWords = 0;
    uint32_t capacityWords;
};

}  // namespace sim
