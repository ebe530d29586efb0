// Fuzzes a DeviceLink through real loopback sockets: a run of datagrams, each from the board or
// from a stranger, of any length and content, is sent to the link, which then either waits for
// the answer to a command or is drained with plain receives. A model of the rules (only the
// board's datagrams count, anything shorter than a header is dropped, an answer needs its status
// word, a datagram is cut to the buffer) predicts every result, every byte handed out and every
// counter; any difference, and any read past a buffer, stops the run.
//
// Loopback delivery may lag behind sendto (the kernel can defer it), so every run ends with a
// fence datagram from the board, and the harness polls until the fence has come through; the
// thread is pinned to one processor so that the datagrams of a run arrive in the order sent.
//
// Addresses: the link on 127.49.250.1, the board on .2, the stranger on .3.
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/DeviceLink.h"
#include "platform/UdpSocket.h"

namespace {

constexpr int kMaxDatagrams = 16;
constexpr size_t kMaxLength = 1500;
// A code no answer can carry: bits 16..29 are never set in a 16-bit code with a reply flag.
constexpr uint32_t kFenceCode = 0x7FFF0000u;
// Polls that find nothing before a datagram counts as lost (about a second).
constexpr int kMaxEmptyPolls = 50000;

struct Rig {
    Rig() {
        platform::ParseIPv4("127.49.250.1", &linkAddress);
        platform::ParseIPv4("127.49.250.2", &boardAddress);
        platform::ParseIPv4("127.49.250.3", &strangerAddress);
        if (!link.Open("127.49.250.1", 0) || !board.Open(boardAddress, 0) ||
            !stranger.Open(strangerAddress, 0)) {
            __builtin_trap();
        }
        link.SetPeer(boardAddress);
        const int cpu = sched_getcpu();
        if (cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
        }
    }
    uint32_t fenceSequence = 0;
    uint32_t linkAddress = 0;
    uint32_t boardAddress = 0;
    uint32_t strangerAddress = 0;
    DeviceLink link;
    platform::UdpSocket board;
    platform::UdpSocket stranger;
};

struct Datagram {
    bool fromStranger;
    std::vector<uint8_t> bytes;
};

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 4) return 0;
    const uint32_t command = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8);
    const bool transact = (data[2] & 1) != 0;
    // Receive's buffer: 8..1207 bytes; Transact always receives into 1200.
    const size_t capacity = transact ? 1200 : 8 + static_cast<size_t>(data[3]) * 1200 / 255;

    // Datagrams: a two-byte head (bit 15 = from the stranger, bits 0..10 = length), then the
    // bytes, cut short where the input ends.
    std::vector<Datagram> datagrams;
    size_t at = 4;
    while (at + 2 <= size && datagrams.size() < kMaxDatagrams) {
        const unsigned head = data[at] | (static_cast<unsigned>(data[at + 1]) << 8);
        at += 2;
        size_t length = (head & 0x7FFu) % (kMaxLength + 1);
        if (length > size - at) length = size - at;
        datagrams.push_back(
            {(head & 0x8000u) != 0, std::vector<uint8_t>(data + at, data + at + length)});
        at += length;
    }

    const uint32_t foreignBefore = rig.link.foreignCount.load();
    const uint32_t shortBefore = rig.link.shortCount.load();
    const uint32_t receivedBefore = rig.link.receivedCount.load();
    uint16_t port = rig.link.LocalPort();
    const uint32_t fenceWords[4] = {0xAFFCDCB5u, kFenceCode, ++rig.fenceSequence, 0xF3F3F3F3u};
    std::vector<uint8_t> fence(sizeof fenceWords);
    std::memcpy(fence.data(), fenceWords, sizeof fenceWords);
    datagrams.push_back({false, fence});
    for (const Datagram& d : datagrams) {
        platform::UdpSocket& from = d.fromStranger ? rig.stranger : rig.board;
        if (from.SendTo(rig.linkAddress, port, d.bytes.data(), d.bytes.size()) !=
            static_cast<int>(d.bytes.size())) {
            __builtin_trap();
        }
    }

    // What the rules say the link hands out, in order (cut to the buffer), and what it drops.
    std::vector<std::vector<uint8_t>> handedOut;
    uint32_t foreign = 0;
    uint32_t tooShort = 0;
    for (const Datagram& d : datagrams) {
        if (d.fromStranger) {
            ++foreign;
            continue;
        }
        std::vector<uint8_t> cut(d.bytes.begin(),
                                 d.bytes.begin() + std::min(d.bytes.size(), capacity));
        if (cut.size() < 8) {
            ++tooShort;
            continue;
        }
        handedOut.push_back(std::move(cut));
    }

    if (transact) {
        // The model: the first handed-out datagram that answers the command ends the wait.
        int expected = DeviceLink::kNoAnswer;
        uint32_t expectedStatus = 0;
        uint32_t answerShort = 0;
        size_t consumed = 0;
        for (const auto& d : handedOut) {
            ++consumed;
            const uint32_t word = Word(d, 4);
            if (word != (command | 0x40000000u) && word != (command | 0x60000000u)) continue;
            if (d.size() < 12) {
                ++answerShort;
                continue;
            }
            expected =
                word == (command | 0x40000000u) ? DeviceLink::kAccepted : DeviceLink::kRefused;
            expectedStatus = Word(d, 8);
            break;
        }
        // Single polls until the answer, or until the fence shows that every datagram was read.
        std::vector<uint8_t> buffer(1200);
        uint32_t status = 0x5A5A5A5Au;
        int result = DeviceLink::kNoAnswer;
        for (int empty = 0; result == DeviceLink::kNoAnswer; ++empty) {
            std::memset(buffer.data(), 0, buffer.size());
            result = rig.link.Transact(command, buffer.data(), static_cast<int>(buffer.size()), 0,
                                       &status);
            if (std::memcmp(buffer.data(), fence.data(), fence.size()) == 0) break;
            if (empty > kMaxEmptyPolls) __builtin_trap();
        }
        if (result != expected) __builtin_trap();
        if (result != DeviceLink::kNoAnswer && status != expectedStatus) __builtin_trap();
        if (result == DeviceLink::kNoAnswer && status != 0x5A5A5A5Au) __builtin_trap();
        // Whatever came after the answer is still waiting, the fence last: drain it.
        if (result != DeviceLink::kNoAnswer) {
            std::vector<uint8_t> rest(1500);
            size_t left = 0;
            for (int empty = 0;; ++empty) {
                const int n = rig.link.Receive(rest.data(), static_cast<int>(rest.size()));
                if (n > 0) ++left;
                if (n == static_cast<int>(fence.size()) &&
                    std::memcmp(rest.data(), fence.data(), fence.size()) == 0) {
                    break;
                }
                if (empty > kMaxEmptyPolls) __builtin_trap();
            }
            if (left != handedOut.size() - consumed) __builtin_trap();
        }
        if (rig.link.receivedCount.load() - receivedBefore != handedOut.size()) __builtin_trap();
        if (rig.link.shortCount.load() - shortBefore != tooShort + answerShort) __builtin_trap();
    } else {
        std::vector<uint8_t> buffer(capacity + 64, 0xEE);
        size_t next = 0;
        // Until the fence, the last datagram handed out, has come through.
        for (int empty = 0; next < handedOut.size(); ++empty) {
            if (empty > kMaxEmptyPolls) __builtin_trap();
            uint32_t from = 0;
            const int n = rig.link.Receive(buffer.data(), static_cast<int>(capacity), &from);
            if (n < 0) __builtin_trap();
            if (n == 0) continue;
            if (next >= handedOut.size() || from != rig.boardAddress) __builtin_trap();
            const auto& expected = handedOut[next++];
            if (static_cast<size_t>(n) != expected.size() ||
                std::memcmp(buffer.data(), expected.data(), expected.size()) != 0) {
                __builtin_trap();
            }
            // Nothing written past the capacity given.
            for (size_t i = capacity; i < buffer.size(); ++i) {
                if (buffer[i] != 0xEE) __builtin_trap();
            }
        }
        if (next != handedOut.size()) __builtin_trap();
        if (rig.link.shortCount.load() - shortBefore != tooShort) __builtin_trap();
    }
    if (rig.link.foreignCount.load() - foreignBefore != foreign) __builtin_trap();
    return 0;
}
