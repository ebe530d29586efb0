// Decoding of one motion block; see MotionDecoder.h.
//
// Wire shape (after the 16-byte header, `wordCount` u32 data words):
//   word 0                    f32 host variable 2134
//   per group of <= 3 vectors u32 change mask, u32 move id of the group's first vector,
//                             then for g = 0..2, i = 0..8 the value i of vector g when bit
//                             9 * g + i of the mask is clear (a set bit repeats the value of
//                             the vector before).
// Bits 27..31 of a mask and the bits of vector slots a short last group does not fill stay set.
#include "sim/MotionDecoder.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// The block's wire constants, kept here rather than taken from the plug-in's packet header so
// that a change on the sending side cannot silently change what the board accepts.
constexpr uint32_t BlockMagic = 0xAFFCDCB5u;
constexpr uint32_t BlockCode = 0xD03Du;
constexpr size_t HeaderBytes = 16;
constexpr uint32_t ValuesPerVector = 9;
constexpr uint32_t VectorsPerGroup = 3;
static_assert(sizeof(ostrel::MotionVector) == 4 * ValuesPerVector);

uint32_t WordAt(const uint8_t* bytes, size_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    return word;
}

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

}  // namespace

MotionDecoder::Result MotionDecoder::Decode(const uint8_t* block, size_t length,
                                            const ostrel::MotionVector* previous, bool opensTick,
                                            DecodedBlock& out, std::vector<std::string>& problems) {
    using ostrel::MotionVector;
    out.vectors.clear();
    if (block == nullptr || length < HeaderBytes) {
        problems.push_back("motion block shorter than its 16-byte header");
        return Result::Malformed;
    }
    // Header: magic, code, (sequence << 16) | vector count, data word count.
    const uint32_t magic = WordAt(block, 0);
    const uint32_t code = WordAt(block, 4);
    const uint32_t sequenceAndCount = WordAt(block, 8);
    out.sequence = static_cast<uint16_t>(sequenceAndCount >> 16);
    out.vectorCount = static_cast<uint16_t>(sequenceAndCount & 0xFFFFu);
    out.wordCount = WordAt(block, 12);

    // An empty block (no vectors, no words) is what a tick without motion sends; its header
    // words other than the counts carry nothing.
    if (out.vectorCount == 0) {
        if (out.wordCount != 0) {
            problems.push_back(
                Format("motion block with no vectors but %u data words", out.wordCount));
            return Result::Malformed;
        }
        return Result::Ok;
    }

    Result result = Result::Ok;
    if (magic != BlockMagic || code != BlockCode) {
        problems.push_back(
            Format("motion block header words %08X %08X, expected AFFCDCB5 0000D03D", magic, code));
        result = Result::Irregular;
    }
    if (out.vectorCount > MaxVectors) {
        problems.push_back(Format("motion block claims %u vectors", out.vectorCount));
        return Result::Malformed;
    }
    const size_t available = (length - HeaderBytes) / 4;
    if (out.wordCount > available) {
        problems.push_back(Format("motion block claims %u data words, datagram holds %u",
                                  out.wordCount, static_cast<unsigned>(available)));
        return Result::Malformed;
    }

    const uint8_t* data = block + HeaderBytes;
    uint32_t cursor = 0;
    auto next = [&](uint32_t& word) {
        if (cursor >= out.wordCount) return false;
        std::memcpy(&word, data + 4 * cursor, 4);
        ++cursor;
        return true;
    };

    uint32_t word = 0;
    if (!next(word)) {
        problems.push_back("motion block with vectors but no host variable word");
        return Result::Malformed;
    }
    std::memcpy(&out.hostVariable, &word, 4);

    MotionVector last{};
    bool haveLast = previous != nullptr;
    if (haveLast) last = *previous;

    out.vectors.reserve(out.vectorCount);
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t moveId = 0;
    for (uint32_t v = 0; v < out.vectorCount; ++v) {
        DecodedVector decoded;
        const uint32_t g = v % VectorsPerGroup;
        const uint32_t before = cursor;
        if (g == 0) {
            if (!next(mask) || !next(moveId)) {
                problems.push_back(
                    Format("motion data ends inside the group header of vector %u", v));
                return Result::Malformed;
            }
            // Bits the group cannot use must stay set: the 27..31 tail and, for a short last
            // group, the slots of the vectors it does not hold.
            const uint32_t inGroup = out.vectorCount - v < 3 ? out.vectorCount - v : 3;
            uint32_t unusedBits = 0xF8000000u;
            for (uint32_t s = inGroup; s < 3; ++s) unusedBits |= 0x1FFu << (9 * s);
            if ((mask & unusedBits) != unusedBits) {
                problems.push_back(Format(
                    "change mask %08X clears bits of absent vector slots (group at vector %u)",
                    mask, v));
                result = Result::Irregular;
            }
        }
        const bool tickStart = opensTick && v == 0;
        bool missing = false;
        for (int i = 0; i < static_cast<int>(ValuesPerVector); ++i) {
            const bool sent = (mask & (1u << (9 * g + static_cast<uint32_t>(i)))) == 0;
            uint32_t value = 0;
            if (sent) {
                decoded.carried = static_cast<uint16_t>(decoded.carried | (1u << i));
                if (!next(value)) {
                    problems.push_back(Format("motion data ends inside vector %u (value %u)", v,
                                              static_cast<unsigned>(i)));
                    return Result::Malformed;
                }
            } else {
                if (tickStart || !haveLast) missing = true;
                value = i < 8 ? static_cast<uint32_t>(last.position[i]) : last.number;
            }
            if (i < 8) {
                decoded.vector.position[i] = static_cast<int32_t>(value);
            } else {
                decoded.vector.number = value;
            }
        }
        if (missing) {
            problems.push_back(
                tickStart
                    ? Format("first vector of a tick (number %u) does not carry all nine values",
                             decoded.vector.number)
                    : Format("vector %u repeats values but no vector came before it", v));
            result = Result::Irregular;
        }
        decoded.moveId = moveId;
        decoded.words = cursor - before + (v == 0 ? 1u : 0u);
        last = decoded.vector;
        haveLast = true;
        out.vectors.push_back(decoded);
    }
    if (cursor != out.wordCount) {
        problems.push_back(
            Format("motion block decodes to %u data words but claims %u", cursor, out.wordCount));
        out.vectors.clear();
        return Result::Malformed;
    }
    return result;
}

}  // namespace sim
