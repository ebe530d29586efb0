// A scripted stand-in for the plug-in's link layer, written straight from the packet layouts
// with platform::UdpSocket: it discovers boards, starts a session, downloads records, arms,
// and streams motion in ticks (an OUTPUT_UPDATE that carries the tick's first motion block,
// then MOTION_DATA for the rest). Its motion encoder is written here from the block's wire
// description, independently of the simulator's decoder, so the two check each other.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"

namespace simtest {

inline uint32_t Ip(const char* text) {
    uint32_t address = 0;
    platform::ParseIPv4(text, &address);
    return address;
}

// A tick's vectors packed into blocks: each block is its data words (host variable first).
struct EncodedBlock {
    uint16_t vectorCount = 0;
    std::vector<uint32_t> words;
};

// Packs vectors with change masks: a value is sent when it differs from the same value of the
// previous vector of the tick (the tick's first vector sends all nine); bit 9 * g + i of the
// group's mask is cleared for each value sent. A block is closed after a complete group once it
// holds more than splitWords words.
inline std::vector<EncodedBlock> EncodeTick(const std::vector<ostrel::MotionVector>& vectors,
                                            const std::vector<uint32_t>& moveIds,
                                            float hostVariable, size_t splitWords = 150) {
    std::vector<EncodedBlock> blocks;
    const ostrel::MotionVector* previous = nullptr;
    EncodedBlock block;
    size_t maskAt = 0;
    uint32_t mask = 0;
    for (size_t v = 0; v < vectors.size(); ++v) {
        if (block.vectorCount == 0) {
            uint32_t bits;
            std::memcpy(&bits, &hostVariable, 4);
            block.words.push_back(bits);
        }
        const uint32_t g = block.vectorCount % 3;
        if (g == 0) {
            maskAt = block.words.size();
            mask = 0xFFFFFFFFu;
            block.words.push_back(mask);
            block.words.push_back(moveIds[v]);
        }
        const ostrel::MotionVector& vector = vectors[v];
        for (uint32_t i = 0; i < 9; ++i) {
            const uint32_t value =
                i < 8 ? static_cast<uint32_t>(vector.position[i]) : vector.number;
            const uint32_t before =
                previous == nullptr
                    ? 0
                    : (i < 8 ? static_cast<uint32_t>(previous->position[i]) : previous->number);
            if (previous == nullptr || value != before) {
                block.words.push_back(value);
                mask &= ~(1u << (9 * g + i));
            }
        }
        block.words[maskAt] = mask;
        previous = &vector;
        ++block.vectorCount;
        if (g == 2 && block.words.size() > splitWords) {
            blocks.push_back(block);
            block = EncodedBlock();
        }
    }
    if (block.vectorCount > 0) blocks.push_back(block);
    return blocks;
}

class ScriptedClient {
public:
    explicit ScriptedClient(const char* adapter) : adapterAddress(Ip(adapter)) {
        commandLink.Open(adapterAddress, 0);
        streamLink.Open(adapterAddress, 0);
    }

    bool Ok() const { return commandLink.IsOpen() && streamLink.IsOpen(); }
    uint16_t StreamPort() const { return streamLink.LocalPort(); }

    // Broadcasts DISCOVER twice and collects the replies for waitMs.
    std::vector<ostrel::DiscoverReply> Discover(uint32_t broadcast, int waitMs = 200) {
        ostrel::DiscoverRequest request{ostrel::DiscoveryMagic, ostrel::DISCOVER, 0};
        commandLink.SendTo(broadcast, ostrel::DiscoveryPort, &request, sizeof(request));
        commandLink.SendTo(broadcast, ostrel::DiscoveryPort, &request, sizeof(request));
        std::vector<ostrel::DiscoverReply> replies;
        const int64_t deadline = platform::MonotonicNanoseconds() + int64_t{waitMs} * 1000000;
        uint8_t buffer[1500];
        while (platform::MonotonicNanoseconds() < deadline) {
            if (commandLink.WaitReadable(10000) != 1) continue;
            uint32_t from = 0;
            const int n = commandLink.ReceiveFrom(buffer, sizeof(buffer), &from, nullptr);
            if (n != static_cast<int>(sizeof(ostrel::DiscoverReply)) ||
                ostrel::ReadWord(buffer, 4) != ostrel::DISCOVER_REPLY) {
                continue;
            }
            ostrel::DiscoverReply reply;
            std::memcpy(&reply, buffer, sizeof(reply));
            bool seen = false;
            for (const auto& r : replies) seen = seen || r.address == reply.address;
            if (!seen) replies.push_back(reply);
            replyFrom.push_back(from);
        }
        return replies;
    }

    void StartSession(uint32_t board, uint32_t sessionId, uint32_t periodMs,
                      uint32_t startCode = ostrel::SessionStartCode) {
        ostrel::StartSessionPacket packet{};
        packet.header = {ostrel::PacketMagic, ostrel::START_SESSION};
        packet.sessionId = sessionId;
        packet.tickPeriodMs = periodMs;
        packet.startCode = startCode;
        streamLink.SendTo(board, ostrel::CommandPort, &packet, sizeof(packet));
        streamLink.SendTo(board, ostrel::CommandPort, &packet, sizeof(packet));
    }

    // Sends a request on the command link and waits for its answer as the plug-in does:
    // 0 accepted, -1 refused (status set), -2 no answer within `tries` milliseconds.
    int Transact(uint32_t board, const void* request, size_t length, uint32_t* status,
                 int tries = 1000) {
        const uint32_t code = ostrel::ReadWord(request, 4);
        commandLink.SendTo(board, ostrel::CommandPort, request, length);
        uint8_t buffer[1500];
        const int64_t deadline = platform::MonotonicNanoseconds() + int64_t{tries + 1} * 1000000;
        while (platform::MonotonicNanoseconds() < deadline) {
            if (commandLink.WaitReadable(1000) != 1) continue;
            const int n = commandLink.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr);
            if (n < 12) continue;
            const uint32_t word = ostrel::ReadWord(buffer, 4);
            if (word == (code | ostrel::ACK_FLAG) || word == (code | ostrel::REFUSE_FLAG)) {
                if (status != nullptr) *status = ostrel::ReadWord(buffer, 8);
                return word == (code | ostrel::ACK_FLAG) ? 0 : -1;
            }
        }
        return -2;
    }

    void SendCommand(uint32_t board, const void* data, size_t length,
                     uint16_t port = ostrel::CommandPort) {
        commandLink.SendTo(board, port, data, length);
    }
    void SendStream(uint32_t board, const void* data, size_t length,
                    uint16_t port = ostrel::CommandPort) {
        streamLink.SendTo(board, port, data, length);
    }

    int Arm(uint32_t board, uint32_t sessionId, uint16_t mask, uint32_t* status) {
        ostrel::ArmDrivesPacket packet{};
        packet.header = {ostrel::PacketMagic, ostrel::ARM_DRIVES};
        packet.armFlag = 1;
        packet.armMarker = 1;
        packet.sessionId = sessionId;
        packet.outputEnableMask = mask;
        return Transact(board, &packet, sizeof(packet), status);
    }

    // Receives stream datagrams until a status report arrives (others are kept in `others`).
    bool NextReport(ostrel::StatusReport& report, int timeoutMs = 500) {
        uint8_t buffer[1500];
        const int64_t deadline = platform::MonotonicNanoseconds() + int64_t{timeoutMs} * 1000000;
        while (platform::MonotonicNanoseconds() < deadline) {
            if (streamLink.WaitReadable(1000) != 1) continue;
            const int n = streamLink.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr);
            if (n < 8) continue;
            if (ostrel::ReadWord(buffer, 4) == ostrel::STATUS_REPORT &&
                n >= static_cast<int>(sizeof(report))) {
                std::memcpy(&report, buffer, sizeof(report));
                ++reportsSeen;
                return true;
            }
            others.emplace_back(buffer, buffer + n);
        }
        return false;
    }

    // The newest report waiting (drains the stream link), or waits for one.
    bool LatestReport(ostrel::StatusReport& report, int timeoutMs = 500) {
        bool got = NextReport(report, timeoutMs);
        ostrel::StatusReport newer;
        while (got && streamLink.WaitReadable(0) == 1 && NextReport(newer, 1)) report = newer;
        return got;
    }

    // One tick: OUTPUT_UPDATE with the fixed part given and the tick's first block, then the
    // tick's other blocks as MOTION_DATA. Returns the number of datagrams sent.
    int SendTick(uint32_t board, ostrel::OutputUpdatePacket fixed,
                 const std::vector<ostrel::MotionVector>& vectors,
                 const std::vector<uint32_t>& moveIds, size_t splitWords = 150) {
        const auto blocks = EncodeTick(vectors, moveIds, 1.5f, splitWords);
        fixed.header = {ostrel::PacketMagic, ostrel::OUTPUT_UPDATE};
        int sent = 0;
        if (blocks.empty()) {
            fixed.motion = {{0, 0}, 0, 0};
            streamLink.SendTo(board, ostrel::CommandPort, &fixed, sizeof(fixed));
            return 1;
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            ostrel::MotionBlockHeader header{
                {ostrel::PacketMagic, ostrel::MOTION_DATA},
                ostrel::MakeSequenceAndCount(sequence, blocks[b].vectorCount),
                static_cast<uint32_t>(blocks[b].words.size())};
            // The head (whole output packet or block header), then the block's words: sized
            // once and filled in place.
            if (b == 0) fixed.motion = header;
            const size_t at = b == 0 ? sizeof(fixed) : sizeof(header);
            const size_t wordBytes = 4 * blocks[b].words.size();
            std::vector<uint8_t> datagram(at + wordBytes);
            if (b == 0) {
                std::memcpy(datagram.data(), &fixed, sizeof(fixed));
            } else {
                std::memcpy(datagram.data(), &header, sizeof(header));
            }
            if (wordBytes != 0)
                std::memcpy(datagram.data() + at, blocks[b].words.data(), wordBytes);
            streamLink.SendTo(board, ostrel::CommandPort, datagram.data(), datagram.size());
            ++sequence;
            ++sent;
        }
        return sent;
    }

    // Routing as the plug-in fills it from the motor records: motor m follows channel m.
    static ostrel::OutputUpdatePacket PlainOutputs(uint32_t outputs = 0) {
        ostrel::OutputUpdatePacket packet{};
        packet.outputs = outputs;
        for (int m = 0; m < 8; ++m) {
            packet.controlInputSource[m] = 1;
            packet.controlInputIndex[m] = static_cast<uint16_t>(m);
            packet.controlInputGain[m] = 1.0f;
            packet.floatRegisters[m] = static_cast<uint8_t>(m);
        }
        return packet;
    }

    uint16_t sequence = 0;  // motion packet sequence
    int reportsSeen = 0;
    std::vector<std::vector<uint8_t>> others;
    std::vector<uint32_t> replyFrom;

private:
    uint32_t adapterAddress;
    platform::UdpSocket commandLink;
    platform::UdpSocket streamLink;
};

}  // namespace simtest
