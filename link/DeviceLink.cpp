// DeviceLink: sending, polling and the awaited exchange on one UDP socket (see DeviceLink.h for
// the locking and filtering rules).
//
// Wire bytes read here: the command word at offset 4 of every datagram, and for an answer the
// status word at offset 8. An answer's command word is the request's code ORed with 0x40000000
// (accepted) or 0x60000000 (refused); both flags share bit 30, so the two comparisons are exact
// matches, never bit tests.
#include "link/DeviceLink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/Protocol.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "runtime/DebugConsole.h"

namespace {

// Peer filter word: (mask << 32) | address. 0 (mask 0) accepts nothing; kAnyPeer, whose mask
// is also 0, accepts every sender. A single 64-bit atomic so a reader never sees the mask of
// one setting with the address of another.
constexpr uint64_t kNoPeer = 0;
constexpr uint64_t kAnyPeer = 0x00000000FFFFFFFFull;

constexpr uint64_t MakeFilter(uint32_t address, uint32_t mask) {
    return (static_cast<uint64_t>(mask) << 32) | address;
}

// A datagram whose sender is wrong or which is too short is read off the socket and dropped;
// a poll keeps reading for a while so that one stray datagram does not hide the board's, but a
// flood cannot hold the caller: after this many drops the poll reports nothing.
constexpr int kMaxDropsPerPoll = 32;

// Receive waits this long for a datagram: the tick polls every link without stalling.
constexpr int64_t kPollWaitMicros = 10;

// Waits of the socket set-up (socket creation, then bind): the links of an instance are
// replaced only during a connection attempt, whose timing budget counts them.
constexpr uint32_t kOpenSettleMs = 25;

}  // namespace

DeviceLink::DeviceLink() = default;

DeviceLink::~DeviceLink() { Close(); }

bool DeviceLink::Open(const char* address, uint16_t localPort) {
    Close();
    sentCount.store(0);
    receivedCount.store(0);

    uint32_t local = 0;
    const bool parsed = platform::ParseIPv4(address, &local);
    auto fresh = std::make_unique<platform::UdpSocket>();
    int error = EINVAL;
    bool bound = false;
    if (parsed) {
        bound = fresh->Open(local, localPort);
        error = fresh->LastError();
        // Discovery sends to the subnet's .255 address from this socket; without permission
        // to broadcast the system refuses such a send on a real network.
        if (bound) fresh->EnableBroadcast();
    }
    waits.load()->Pause(kOpenSettleMs);
    waits.load()->Pause(kOpenSettleMs);

    {
        std::unique_lock lock(socketLock);
        socket = bound ? std::move(fresh) : nullptr;
        std::snprintf(localAddress, sizeof localAddress, "%s", address != nullptr ? address : "");
    }
    if (!bound) DebugPrint("\n\nSocket Creation Error: %d\n\n", error);
    return bound;
}

bool DeviceLink::Send(const char* boardAddress, uint16_t port, const void* data, int length) {
    uint32_t destination = 0;
    if (!platform::ParseIPv4(boardAddress, &destination)) {
        DebugPrint("\n\nSocket Sending Error: %d\n\n", EINVAL);
        return false;
    }
    return Send(destination, port, data, length);
}

bool DeviceLink::Send(uint32_t destination, uint16_t port, const void* data, int length) {
    int sent = -1;
    int error = EINVAL;
    if (data != nullptr && length > 0 && destination != 0) {
        std::shared_lock lock(socketLock);
        if (socket) {
            sent = socket->SendTo(destination, port, data, static_cast<size_t>(length));
            error = socket->LastError();
        } else {
            error = EBADF;
        }
    }
    if (sent > 0) {
        sentCount.fetch_add(1, std::memory_order_relaxed);
        ring.Record(DatagramRing::Direction::Sent, data, length, platform::MonotonicNanoseconds());
        return true;
    }
    DebugPrint("\n\nSocket Sending Error: %d\n\n", error);
    return false;
}

int DeviceLink::Receive(void* buffer, int capacity, uint32_t* fromAddress) {
    // An exchange in progress owns what arrives on the link; a plain poll must not take its
    // answer, and must not wait the exchange out either.
    std::unique_lock exchange(exchangeLock, std::try_to_lock);
    if (!exchange.owns_lock()) return HasSocket() ? 0 : -1;
    return PollOnce(buffer, capacity, fromAddress);
}

int DeviceLink::PollOnce(void* buffer, int capacity, uint32_t* fromAddress) {
    std::shared_lock lock(socketLock);
    if (!socket) return -1;
    if (buffer == nullptr || capacity < kHeaderBytes) return 0;
    if (socket->WaitReadable(kPollWaitMicros) <= 0) return 0;
    for (int drops = 0; drops < kMaxDropsPerPoll; ++drops) {
        uint32_t from = 0;
        const int count =
            socket->ReceiveFrom(buffer, static_cast<size_t>(capacity), &from, nullptr);
        if (count < 0) {
            DebugPrint("SOCKET Error on receive: %X\n", static_cast<unsigned>(socket->LastError()));
            return count;
        }
        // Nothing read leaves no sender; an empty datagram does have one, and is dropped like
        // any other that cannot hold a header.
        if (count == 0 && from == 0) return 0;
        if (!Accepts(from)) {
            foreignCount.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (count < kHeaderBytes) {
            shortCount.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        receivedCount.fetch_add(1, std::memory_order_relaxed);
        ring.Record(DatagramRing::Direction::Received, buffer, count,
                    platform::MonotonicNanoseconds());
        if (fromAddress != nullptr) *fromAddress = from;
        return count;
    }
    return 0;
}

DeviceLink::AnswerKind DeviceLink::ClassifyAnswer(const void* datagram, size_t length,
                                                  uint32_t command, uint32_t* status) {
    if (datagram == nullptr || length < static_cast<size_t>(kHeaderBytes)) {
        return AnswerKind::TooShort;
    }
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(datagram) + 4, sizeof word);
    AnswerKind kind;
    if (word == (command | ostrel::ACK_FLAG)) {
        kind = AnswerKind::Accepted;
    } else if (word == (command | ostrel::REFUSE_FLAG)) {
        kind = AnswerKind::Refused;
    } else {
        return AnswerKind::NotTheAnswer;
    }
    if (length < static_cast<size_t>(kAnswerBytes)) return AnswerKind::TooShort;
    if (status != nullptr) {
        std::memcpy(status, static_cast<const uint8_t*>(datagram) + 8, sizeof *status);
    }
    return kind;
}

int DeviceLink::WaitForAnswer(uint32_t command, void* buffer, int capacity, int tries,
                              uint32_t* status) {
    if (buffer == nullptr || capacity < kAnswerBytes) {
        DebugPrint("Transact: no room for the answer to %X\n", command);
        return kNoAnswer;
    }
    for (;;) {
        // A receive error counts as an empty poll: the wait goes on.
        const int count = PollOnce(buffer, capacity, nullptr);
        if (count > 0) {
            uint32_t word = 0;
            switch (ClassifyAnswer(buffer, static_cast<size_t>(count), command, &word)) {
                case AnswerKind::Accepted:
                    if (status != nullptr) *status = word;
                    return kAccepted;
                case AnswerKind::Refused:
                    if (status != nullptr) *status = word;
                    return kRefused;
                case AnswerKind::TooShort:
                    shortCount.fetch_add(1, std::memory_order_relaxed);
                    break;
                case AnswerKind::NotTheAnswer:
                    break;  // consumed and lost, as any datagram that is not this answer
            }
        }
        if (tries <= 0) return kNoAnswer;
        --tries;
        platform::SleepMs(1);
    }
}

int DeviceLink::Transact(uint32_t command, void* buffer, int capacity, int tries,
                         uint32_t* status) {
    std::lock_guard exchange(exchangeLock);
    return WaitForAnswer(command, buffer, capacity, tries, status);
}

int DeviceLink::Transact(uint32_t command, int tries, uint32_t* status) {
    std::lock_guard exchange(exchangeLock);
    return WaitForAnswer(command, answerBuffer, kAnswerCapacity, tries, status);
}

int DeviceLink::Exchange(const char* boardAddress, uint16_t port, const void* request, int length,
                         uint32_t command, int tries, uint32_t* status) {
    uint32_t destination = 0;
    // An address that does not parse sends nothing and waits like a lost request.
    if (!platform::ParseIPv4(boardAddress, &destination)) destination = 0;
    return Exchange(destination, port, request, length, command, tries, status);
}

int DeviceLink::Exchange(uint32_t boardAddress, uint16_t port, const void* request, int length,
                         uint32_t command, int tries, uint32_t* status) {
    std::lock_guard exchange(exchangeLock);
    // Answers to earlier one-way requests may still wait on the link (the board answers a
    // disarm too, with the same answer word as an arm): drop them first, so that none of them
    // is taken for the answer to this request.
    for (int stale = 0; stale < kMaxStaleAnswers; ++stale) {
        if (PollOnce(answerBuffer, kAnswerCapacity, nullptr) <= 0) break;
    }
    // The send's result is not consulted: a request that did not leave shows as no answer.
    Send(boardAddress, port, request, length);
    return WaitForAnswer(command, answerBuffer, kAnswerCapacity, tries, status);
}

void DeviceLink::Close() {
    std::unique_ptr<platform::UdpSocket> old;
    {
        std::unique_lock lock(socketLock);
        old = std::move(socket);
    }
    // Closed outside the lock; nobody else can reach it any more.
    if (old) old->Close();
}

void DeviceLink::SetPeer(uint32_t address) { peerFilter.store(MakeFilter(address, 0xFFFFFFFFu)); }

void DeviceLink::SetPeerNetwork(uint32_t address, uint32_t mask) {
    peerFilter.store(mask == 0 ? kNoPeer : MakeFilter(address, mask));
}

void DeviceLink::AcceptAnyPeer() { peerFilter.store(kAnyPeer); }

void DeviceLink::ClearPeer() { peerFilter.store(kNoPeer); }

bool DeviceLink::Accepts(uint32_t fromAddress) const {
    const uint64_t filter = peerFilter.load(std::memory_order_relaxed);
    if (filter == kAnyPeer) return true;
    const uint32_t mask = static_cast<uint32_t>(filter >> 32);
    const uint32_t address = static_cast<uint32_t>(filter);
    if (mask == 0) return false;
    return (fromAddress & mask) == (address & mask);
}

bool DeviceLink::HasSocket() const {
    std::shared_lock lock(socketLock);
    return socket != nullptr;
}

std::string DeviceLink::LocalAddress() const {
    std::shared_lock lock(socketLock);
    return localAddress;
}

uint16_t DeviceLink::LocalPort() const {
    std::shared_lock lock(socketLock);
    return socket ? socket->LocalPort() : 0;
}
