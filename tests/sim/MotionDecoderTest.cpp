// Decoding of motion blocks, and the buffer's word accounting.
//
// Blocks are made by the test's own encoder (ScriptedClient.h, written from the block's wire
// description), and by hand where a test needs exact words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ScriptedClient.h"
#include "link/Packets.h"
#include "sim/MotionBuffer.h"
#include "sim/MotionDecoder.h"

namespace {

using ostrel::MotionVector;
using sim::DecodedBlock;
using sim::MotionDecoder;

// Lays out a block as the board receives it: the header, whose word count is set from
// words.size(), followed by the words copied raw. The second copy is skipped when there are no
// words, so nothing is read from an empty vector's data pointer.
std::vector<uint8_t> Block(uint16_t sequence, uint16_t vectors,
                           const std::vector<uint32_t>& words) {
    ostrel::MotionBlockHeader header{{ostrel::PacketMagic, ostrel::MOTION_DATA},
                                     ostrel::MakeSequenceAndCount(sequence, vectors),
                                     static_cast<uint32_t>(words.size())};
    std::vector<uint8_t> bytes(sizeof(header) + 4 * words.size());
    std::memcpy(bytes.data(), &header, sizeof(header));
    if (!words.empty()) std::memcpy(bytes.data() + sizeof(header), words.data(), 4 * words.size());
    return bytes;
}

// Fills motor positions in list order; motors beyond the list keep the zero from
// value-initialisation.
MotionVector Vec(std::initializer_list<int32_t> positions, uint32_t number) {
    MotionVector v{};
    int i = 0;
    for (int32_t p : positions) v.position[i++] = p;
    v.number = number;
    return v;
}

// Compares all eight positions and the vector number, tagging a failing position with its index.
void ExpectSame(const MotionVector& a, const MotionVector& b) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.position[i], b.position[i]) << "value " << i;
    EXPECT_EQ(a.number, b.number);
}

// Round trip: vectors packed by the test encoder must decode to the same positions, numbers and
// move ids, block after block within one tick.
TEST(MotionDecoder, ReconstructsWhatTheEncoderPacked) {
    // Ticks of different shapes: single vectors, short last groups, repeats, all-change
    // vectors that force the block to split.
    struct Case {
        const char* name;
        int count;
        int changing;  // motors that move each vector
    };
    const Case cases[] = {{"one vector", 1, 8},    {"one group", 3, 2},      {"four vectors", 4, 1},
                          {"seven vectors", 7, 3}, {"standing still", 5, 0}, {"split tick", 40, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MotionVector> vectors;
        std::vector<uint32_t> moveIds;
        for (int v = 0; v < c.count; ++v) {
            MotionVector vector{};
            for (int m = 0; m < 8; ++m)
                vector.position[m] = 800 * m + (m < c.changing ? 8 * v * (m + 1) : 0);
            vector.number = 100 + static_cast<uint32_t>(v);
            vectors.push_back(vector);
            // Ids change every two vectors while groups hold three, so a group's later vectors can
            // carry ids that differ from their own. For example, vector 5 is given 7002 but
            // decodes with 7001, the id of its group's first vector, 3.
            moveIds.push_back(7000 + static_cast<uint32_t>(v / 2));
        }
        const auto blocks = simtest::EncodeTick(vectors, moveIds, 2.5f);
        std::vector<MotionVector> decoded;
        std::vector<uint32_t> decodedIds;
        MotionVector previous{};
        bool havePrevious = false;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const auto bytes =
                Block(static_cast<uint16_t>(b), blocks[b].vectorCount, blocks[b].words);
            DecodedBlock out;
            std::vector<std::string> problems;
            // Only the tick's first block (b == 0) must send every value. Later blocks take
            // unchanged values from the last vector of the block before.
            const auto result =
                MotionDecoder::Decode(bytes.data(), bytes.size(),
                                      havePrevious ? &previous : nullptr, b == 0, out, problems);
            ASSERT_EQ(result, MotionDecoder::Result::Ok) << (problems.empty() ? "" : problems[0]);
            EXPECT_FLOAT_EQ(out.hostVariable, 2.5f);
            EXPECT_EQ(out.sequence, b);
            uint32_t words = 0;
            for (const auto& v : out.vectors) {
                decoded.push_back(v.vector);
                decodedIds.push_back(v.moveId);
                words += v.words;
            }
            // Each decoded vector is charged its own share of the block's words, so their sum must
            // equal the header's word count.
            EXPECT_EQ(words, out.wordCount);  // the buffer's fill adds up to the wire words
            // The last decoded vector seeds the next block's repeated values.
            previous = out.vectors.back().vector;
            havePrevious = true;
        }
        // Forty vectors that each change all eight motors are more than one block carries, so the
        // encoder must split the tick.
        if (c.count == 40) {
            EXPECT_GT(blocks.size(), 1u);
        }
        ASSERT_EQ(decoded.size(), vectors.size());
        for (size_t v = 0; v < vectors.size(); ++v) {
            ExpectSame(decoded[v], vectors[v]);
            // A group carries the move id of its first vector.
            EXPECT_EQ(decodedIds[v], moveIds[v - (v % 3)]) << "vector " << v;
        }
    }
}

TEST(MotionDecoder, OnlyChangedValuesAreCarried) {
    // Group position 1 after a vector that moved only motor 2: two values (motor 2 and the
    // vector number); bits 9 + 2 = 11 and 9 + 8 = 17 of the mask are clear.
    const MotionVector first = Vec({10, 20, 30, 40, 50, 60, 70, 80}, 5);
    const MotionVector second = Vec({10, 20, 38, 40, 50, 60, 70, 80}, 6);
    const auto blocks = simtest::EncodeTick({first, second}, {1, 1}, 0.0f);
    ASSERT_EQ(blocks.size(), 1u);
    // words[0] is the host variable and words[1] the first group's mask.
    const uint32_t mask = blocks[0].words[1];
    // Bits 9 to 17 (0x3FE00) belong to the group's second vector. Motor 2 is value 2 (bit 11) and
    // the number is value 8 (bit 17), so only those two bits are clear.
    EXPECT_EQ(mask & 0x3FE00u, 0x3FE00u & ~((1u << 11) | (1u << 17)));
    EXPECT_EQ(mask & 0x1FFu, 0u);
    // The words are the host variable, the mask, the move id, the first vector's nine values and
    // the second vector's two.
    EXPECT_EQ(blocks[0].words.size(), 1u + 2u + 9u + 2u);

    const auto bytes = Block(0, 2, blocks[0].words);
    DecodedBlock out;
    std::vector<std::string> problems;
    ASSERT_EQ(MotionDecoder::Decode(bytes.data(), bytes.size(), nullptr, true, out, problems),
              MotionDecoder::Result::Ok);
    ExpectSame(out.vectors[1].vector, second);
    // The first vector bears the block's and group's overhead (host variable, mask, move id) plus
    // its nine values: 12 words.
    EXPECT_EQ(out.vectors[0].words, 1u + 2u + 9u);
    EXPECT_EQ(out.vectors[1].words, 2u);
}

TEST(MotionDecoder, BlocksWrittenOutByHand) {
    // Words written out from the block's description, not by any encoder. Bit 9 g + i of a
    // group's mask is clear when value i of the group's vector g is sent.
    auto cleared = [](std::initializer_list<int> bits) {
        uint32_t mask = 0xFFFFFFFFu;
        for (int b : bits) mask &= ~(1u << b);
        return mask;
    };
    // The host variable travels as the float's raw bits in the first word.
    uint32_t h;
    const float hostVariable = -1.25f;
    std::memcpy(&h, &hostVariable, 4);
    // Negative positions are sent as their two's-complement word.
    const uint32_t minus24 = static_cast<uint32_t>(-24);
    struct Row {
        const char* name;
        uint16_t vectors;
        std::vector<uint32_t> words;
        std::vector<MotionVector> expected;
        std::vector<uint32_t> moveIds;
        std::vector<uint32_t> wordsPerVector;
    };
    const Row rows[] = {
        {"one vector, all nine values",
         1,
         {h, cleared({0, 1, 2, 3, 4, 5, 6, 7, 8}), 500, 1, 2, 3, 4, 5, 6, 7, minus24, 0},
         {Vec({1, 2, 3, 4, 5, 6, 7, -24}, 0)},
         {500},
         {12}},
        {"group position 1 moves only motor 2: two values, bits 11 and 17 clear",
         2,
         {h, cleared({0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 17}), 9, 10, 20, 30, 40, 50, 60, 70, 80, 7, 38,
          8},
         {Vec({10, 20, 30, 40, 50, 60, 70, 80}, 7), Vec({10, 20, 38, 40, 50, 60, 70, 80}, 8)},
         {9, 9},
         {12, 2}},
        {"a vector that repeats everything but its number",
         3,
         {h, cleared({0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 26}), 4, 1, 1, 1, 1, 1, 1, 1, 1, 100, 101,
          5, 102},
         {Vec({1, 1, 1, 1, 1, 1, 1, 1}, 100), Vec({1, 1, 1, 1, 1, 1, 1, 1}, 101),
          Vec({5, 1, 1, 1, 1, 1, 1, 1}, 102)},
         {4, 4, 4},
         {12, 1, 2}},
        {"second group: its own mask and move id, values from the vector before",
         4,
         {h,
          cleared({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 18, 26}),
          61,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          1,
          8,
          2,
          16,
          3,
          cleared({7, 8}),
          62,
          minus24,
          4},
         {Vec({0, 0, 0, 0, 0, 0, 0, 0}, 1), Vec({8, 0, 0, 0, 0, 0, 0, 0}, 2),
          Vec({16, 0, 0, 0, 0, 0, 0, 0}, 3), Vec({16, 0, 0, 0, 0, 0, 0, -24}, 4)},
         {61, 61, 61, 62},
         {12, 2, 2, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = Block(3, row.vectors, row.words);
        DecodedBlock out;
        std::vector<std::string> problems;
        ASSERT_EQ(MotionDecoder::Decode(bytes.data(), bytes.size(), nullptr, true, out, problems),
                  MotionDecoder::Result::Ok)
            << (problems.empty() ? "" : problems[0]);
        EXPECT_EQ(out.sequence, 3u);
        EXPECT_FLOAT_EQ(out.hostVariable, -1.25f);
        ASSERT_EQ(out.vectors.size(), row.expected.size());
        for (size_t v = 0; v < row.expected.size(); ++v) {
            SCOPED_TRACE(v);
            ExpectSame(out.vectors[v].vector, row.expected[v]);
            EXPECT_EQ(out.vectors[v].moveId, row.moveIds[v]);
            EXPECT_EQ(out.vectors[v].words, row.wordsPerVector[v]);
        }
    }
}

// A block whose counts or masks do not match its words is refused. Broken counts or lengths are
// Malformed; a well-counted block that breaks the encoding's rules is Irregular.
TEST(MotionDecoder, BlocksThatDoNotAddUpAreRefused) {
    const float hostVariable = 0.0f;
    uint32_t h;
    std::memcpy(&h, &hostVariable, 4);
    // Bits 0 to 8 clear: the single vector sends all nine values, while the bits for absent
    // vectors stay set.
    const uint32_t allNine = 0xFFFFFFFFu & ~0x1FFu;
    std::vector<uint32_t> full = {h, allNine, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        MotionDecoder::Result expected;
    };
    // Overwrites the claimed word count at byte 12 of the header and leaves the words themselves
    // unchanged.
    auto claimWords = [&](uint32_t words) {
        auto bytes = Block(0, 1, full);
        std::memcpy(bytes.data() + 12, &words, 4);
        return bytes;
    };
    const Row rows[] = {
        {"well formed", Block(0, 1, full), MotionDecoder::Result::Ok},
        {"empty block", Block(0, 0, {}), MotionDecoder::Result::Ok},
        {"no vectors but words", Block(0, 0, {h}), MotionDecoder::Result::Malformed},
        {"more words claimed than sent", claimWords(40), MotionDecoder::Result::Malformed},
        {"fewer words claimed than decoded", claimWords(8), MotionDecoder::Result::Malformed},
        {"extra word after the vectors",
         Block(0, 1, {h, allNine, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0, 99}),
         MotionDecoder::Result::Malformed},
        {"more vectors than data", Block(0, 4, full), MotionDecoder::Result::Malformed},
        {"only the host variable", Block(0, 1, {h}), MotionDecoder::Result::Malformed},
        {"tick's first vector incomplete",
         Block(0, 1, {h, allNine | 1u, 9, 2, 3, 4, 5, 6, 7, 8, 0}),
         MotionDecoder::Result::Irregular},
        {"mask clears an absent slot",
         Block(0, 1, {h, allNine & ~(1u << 9), 9, 1, 2, 3, 4, 5, 6, 7, 8, 0}),
         MotionDecoder::Result::Irregular},
        {"header of another code",
         [&] {
             auto b = Block(0, 1, full);
             // Overwrites header bytes 4 and 5, so the header carries a code other than the one a
             // motion block needs.
             b[4] = 0x35;
             b[5] = 0xA0;
             return b;
         }(),
         MotionDecoder::Result::Irregular},
        {"header cut short", std::vector<uint8_t>(10, 0), MotionDecoder::Result::Malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecodedBlock out;
        std::vector<std::string> problems;
        EXPECT_EQ(
            MotionDecoder::Decode(row.bytes.data(), row.bytes.size(), nullptr, true, out, problems),
            row.expected);
        // Problems are recorded exactly when the result is not Ok.
        EXPECT_EQ(problems.empty(), row.expected == MotionDecoder::Result::Ok);
    }
}

TEST(MotionDecoder, AContinuationBlockRepeatsValuesFromTheBlockBefore) {
    // A MOTION_DATA later in the tick: its first vector carries only what changed since the
    // last vector of the previous block.
    const MotionVector before = Vec({1, 2, 3, 4, 5, 6, 7, 8}, 41);
    // Only motor 0 (bit 0) and the number (bit 8) are sent. The words are a host variable of zero
    // bits, the mask, move id 77, the value 100 and the number 42.
    const uint32_t mask = 0xFFFFFFFFu & ~((1u << 0) | (1u << 8));
    const auto bytes = Block(9, 1, {0, mask, 77, 100, 42});
    DecodedBlock out;
    std::vector<std::string> problems;
    ASSERT_EQ(MotionDecoder::Decode(bytes.data(), bytes.size(), &before, false, out, problems),
              MotionDecoder::Result::Ok);
    ExpectSame(out.vectors[0].vector, Vec({100, 2, 3, 4, 5, 6, 7, 8}, 42));
    EXPECT_EQ(out.vectors[0].moveId, 77u);
    // The same block opening a tick is irregular: a tick's first vector sends all nine values.
    problems.clear();
    EXPECT_EQ(MotionDecoder::Decode(bytes.data(), bytes.size(), &before, true, out, problems),
              MotionDecoder::Result::Irregular);
}

TEST(MotionBuffer, FillCountsWireWordsAndRefusesWhatDoesNotFit) {
    // The capacity counts wire words, not vectors.
    sim::MotionBuffer buffer(30);
    sim::DecodedVector v;
    v.words = 12;
    EXPECT_TRUE(buffer.Push(v));
    v.words = 2;
    EXPECT_TRUE(buffer.Push(v));
    EXPECT_EQ(buffer.FillWords(), 14u);
    EXPECT_EQ(buffer.Level(), 2u);
    // 30 - 14 leaves 16 free words: 16 fit and 17 do not.
    EXPECT_TRUE(buffer.Fits(16, 1));
    EXPECT_FALSE(buffer.Fits(17, 1));
    v.words = 17;
    // A push that does not fit is refused and leaves the fill at 14.
    EXPECT_FALSE(buffer.Push(v));
    sim::DecodedVector out;
    // Pop returns the oldest vector first and gives back its words.
    ASSERT_TRUE(buffer.Pop(out));
    EXPECT_EQ(out.words, 12u);
    EXPECT_EQ(buffer.FillWords(), 2u);
    buffer.Clear();
    // A cleared buffer has nothing to pop and no words in use.
    EXPECT_FALSE(buffer.Pop(out));
    EXPECT_EQ(buffer.FillWords(), 0u);
}

}  // namespace
