// The board's motion buffer; see MotionBuffer.h.
#include "sim/MotionBuffer.h"

namespace sim {

// All SlotCount slots are allocated here, so Push and Pop only copy.
MotionBuffer::MotionBuffer(uint32_t capacityWords)
    : slots(SlotCount), capacityWords(capacityWords) {}

bool MotionBuffer::Fits(uint32_t words, uint32_t vectors) const {
    // The 64-bit sum keeps fillWords + words from wrapping past the capacity test.
    return count + vectors <= SlotCount &&
           static_cast<uint64_t>(fillWords) + words <= capacityWords;
}

bool MotionBuffer::Push(const DecodedVector& vector) {
    if (!Fits(vector.words, 1)) return false;
    // The tail follows head by count slots, modulo SlotCount.
    slots[(head + count) % SlotCount] = vector;
    ++count;
    fillWords += vector.words;
    return true;
}

bool MotionBuffer::Pop(DecodedVector& out) {
    if (count == 0) return false;
    out = slots[head];
    head = (head + 1) % SlotCount;
    --count;
    // The words the vector brought in Push are subtracted, so the fill returns to 0 once the
    // buffer is empty.
    fillWords -= out.words;
    return true;
}

void MotionBuffer::Clear() {
    head = 0;
    count = 0;
    fillWords = 0;
}

}  // namespace sim
