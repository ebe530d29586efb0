// Decoding of one MOTION_DATA block: the header, the host variable word and the groups of up
// to three vectors whose change masks say which of the nine values each vector carries.
//
// The decoder is written from the block's wire description alone (not from the plug-in's
// encoder), so a test that feeds the plug-in's packets through it checks the two against each
// other. It is a pure function over the bytes and the previous vector of the stream: values a
// vector does not carry repeat those of the vector before it, which may have come in an
// earlier block of the same tick. It never reads outside the given bytes.
//
// Problems come in two kinds: malformed blocks (counts that do not add up, data that runs
// short) are not decoded at all; irregular but decodable ones (a tick's first vector that does
// not carry every value, mask bits set where no vector is) decode and are reported as
// violations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Packets.h"

namespace sim {

struct DecodedVector {
    ostrel::MotionVector vector{};
    uint32_t moveId = 0;
    // Words this vector occupies in the block: its values, plus the group's mask and move id
    // for a group's first vector, plus the host variable word for the block's first vector.
    // The words of a block add up to its word count.
    uint32_t words = 0;
    // Bit i set: value i (0..7 the positions, 8 the number) was carried by this vector; a
    // clear bit repeats the vector before it (the change mask, inverted, for this vector).
    uint16_t carried = 0;
};

struct DecodedBlock {
    uint16_t sequence = 0;
    uint16_t vectorCount = 0;
    uint32_t wordCount = 0;
    float hostVariable = 0.0f;  // the first data word (host variable 2134)
    std::vector<DecodedVector> vectors;
};

class MotionDecoder {
public:
    // A block can hold at most this many vectors (a group of three vectors that repeat their
    // predecessor costs two words; 1200-byte datagrams hold at most 261 words).
    static constexpr uint32_t MaxVectors = 400;

    enum class Result { Ok, Irregular, Malformed };

    // block points at the 16-byte block header; length is the bytes available from there.
    // previous is the last vector of the stream, or null when the stream starts here.
    // opensTick: the block is the first of a tick (embedded in OUTPUT_UPDATE), so its first
    // vector must carry all nine values. Problems are appended to `problems`.
    static Result Decode(const uint8_t* block, size_t length, const ostrel::MotionVector* previous,
                         bool opensTick, DecodedBlock& out, std::vector<std::string>& problems);
};

}  // namespace sim
