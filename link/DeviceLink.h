// DeviceLink: one UDP socket of the plug-in, bound to one local adapter address, with the
// counters the update cycle reads and the request/answer exchange every awaited command uses.
//
// An instance owns two links: the CommandLink (discovery, awaited commands, most one-way
// commands) and the StreamLink (session start, the per-tick packets, the board's own reports).
// Three kinds of threads use them: the timer thread every tick, host threads (arming,
// downloads) and the GUI thread (windows). The link is therefore shaped around three rules:
//
// - Peer filter. A link hands out only datagrams whose source matches its peer: the connected
//   board's address once a board is accepted, the adapter's network during discovery. A link
//   with no peer set hands out nothing. Datagrams from elsewhere are read off the socket,
//   counted in foreignCount and dropped without a field being read.
// - Length. Every datagram shorter than a packet header (8 bytes) is dropped and counted in
//   shortCount, so a caller of Receive can always read the command word at offset 4; an answer
//   that cannot hold its status word is dropped in the same way.
// - One awaited exchange at a time. Exchange holds the link's exchange lock across the request
//   and the whole wait for its answer, so two threads never take each other's answers. A plain
//   Receive never waits for that lock: while an exchange runs it returns 0 (the datagrams that
//   arrive belong to the exchange), so the tick's drain of a link does not stall. Send never
//   takes it at all: one-way packets leave at once, even in the middle of a one-second wait.
//   The socket itself is guarded by a reader/writer lock: Send and each poll share it for the
//   length of one system call, and only Open and Close (replacing the socket) take it alone.
//
// Failures are return values, and every message goes to the debug console.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "link/DatagramRing.h"
#include "platform/Waits.h"

namespace platform {
class UdpSocket;
}

class DeviceLink {
public:
    // The least a buffer given to Transact must hold: the largest datagram the board sends on
    // a command link.
    static constexpr int kAnswerCapacity = 1200;
    // Size of the packet header every accepted datagram holds at least.
    static constexpr int kHeaderBytes = 8;
    // Answer bytes Transact reads: header and the status word at offset 8.
    static constexpr int kAnswerBytes = 12;

    // Waiting datagrams an exchange drops before it sends its request.
    static constexpr int kMaxStaleAnswers = 64;

    // Results of Transact and Exchange.
    static constexpr int kAccepted = 0;
    static constexpr int kRefused = -1;
    static constexpr int kNoAnswer = -2;

    // What one datagram is to a wait for the answer to `command`.
    enum class AnswerKind { NotTheAnswer, Accepted, Refused, TooShort };

    DeviceLink();
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Creates the socket and binds it to localAddress:localPort (0 = the system's choice),
    // after closing any socket the link had and clearing both counters. The peer filter is
    // left as it was. Blocks about 50 ms. Any thread; true when the link has a socket.
    bool Open(const char* localAddress, uint16_t localPort);
    // The pauses Open takes its settle time from (the real ones unless the owning instance
    // hands over its own). Any thread; the object must outlive the link.
    void UseWaits(const platform::Waits& waits) { this->waits.store(&waits); }

    // One datagram to boardAddress:port. True when the system took more than 0 bytes; a
    // failure (also an address text that does not parse, or no socket) is traced and leaves
    // sentCount unchanged. Never waits for an exchange in progress. Any thread.
    bool Send(const char* boardAddress, uint16_t port, const void* data, int length);
    // The same to a network-order address: no text is formatted or parsed (the tick's way).
    bool Send(uint32_t boardAddress, uint16_t port, const void* data, int length);

    // Polls for one datagram from the peer (waits at most about 10 microseconds). Returns the
    // byte count (at least kHeaderBytes), 0 when nothing is waiting or an exchange owns the
    // link right now, -1 when the link has no socket (the buffer is not touched), or the
    // negative result of a failed receive. A datagram longer than capacity is cut to it.
    // fromAddress, when given, receives the sender (network order). Any thread.
    int Receive(void* buffer, int capacity, uint32_t* fromAddress = nullptr);

    // Waits for the answer to a request already sent: polls, then up to `tries` more polls
    // 1 ms apart. Returns kAccepted or kRefused with the status word from offset 8 stored in
    // *status (when status is given), or kNoAnswer with *status untouched. Every other
    // datagram that arrives meanwhile is consumed and lost. The buffer receives the datagrams
    // (capacity at least kAnswerBytes; kAnswerCapacity keeps every answer whole). Takes the
    // exchange lock; blocks up to tries + 1 polls. Prefer Exchange, which also sends.
    int Transact(uint32_t command, void* buffer, int capacity, int tries, uint32_t* status);
    // The same, receiving into the link's own buffer.
    int Transact(uint32_t command, int tries, uint32_t* status);

    // An awaited command: under the exchange lock, sends the request to boardAddress:port and
    // waits for its answer as Transact does (a lost request shows as kNoAnswer). Use this for
    // every command whose answer is awaited. Blocks up to tries + 1 polls. Any thread.
    int Exchange(const char* boardAddress, uint16_t port, const void* request, int length,
                 uint32_t command, int tries, uint32_t* status);
    // The same to a network-order address.
    int Exchange(uint32_t boardAddress, uint16_t port, const void* request, int length,
                 uint32_t command, int tries, uint32_t* status);

    // Closes the socket if there is one; the link stays usable and can be opened again. Waits
    // only for a system call in progress on another thread. Any thread.
    void Close();

    // ---- Peer filter (any thread; takes effect with the next datagram read) ----
    // Accept datagrams from this address only (network order).
    void SetPeer(uint32_t address);
    // Accept datagrams from any address of this network; a mask of 0 accepts nothing.
    void SetPeerNetwork(uint32_t address, uint32_t mask);
    // Accept datagrams from any sender (discovery, where the caller checks each reply).
    void AcceptAnyPeer();
    // Accept nothing (the state of a new link).
    void ClearPeer();
    // True when a datagram from this sender would be handed out.
    bool Accepts(uint32_t fromAddress) const;

    bool HasSocket() const;
    // The address text given to the last Open ("" before the first).
    std::string LocalAddress() const;
    // The bound local port (host order), 0 without a socket.
    uint16_t LocalPort() const;

    // How a datagram of `length` bytes answers a wait for `command`, with the status word
    // stored in *status for an acceptance or refusal. Reads nothing beyond length.
    static AnswerKind ClassifyAnswer(const void* datagram, size_t length, uint32_t command,
                                     uint32_t* status);

    // Datagrams sent successfully since the last Open or clear (the update cycle reads and
    // clears it once per second).
    std::atomic<uint32_t> sentCount{0};
    // Datagrams from the peer handed out since the last Open or clear.
    std::atomic<uint32_t> receivedCount{0};
    // Datagrams dropped because of their sender, and because they were too short to read.
    std::atomic<uint32_t> foreignCount{0};
    std::atomic<uint32_t> shortCount{0};
    // The last datagrams sent and handed out on this link (diagnostics, fault traces).
    DatagramRing ring;

private:
    // One poll: Receive without the exchange check. Caller holds no socket lock.
    int PollOnce(void* buffer, int capacity, uint32_t* fromAddress);
    // Transact's loop; caller holds exchangeLock.
    int WaitForAnswer(uint32_t command, void* buffer, int capacity, int tries, uint32_t* status);

    // Replaced whole by Open so that the 50 ms of socket set-up run outside the lock.
    std::unique_ptr<platform::UdpSocket> socket;
    char localAddress[16] = "";
    mutable std::shared_mutex socketLock;
    std::mutex exchangeLock;
    // Peer filter: mask in the high half, address in the low half (see DeviceLink.cpp).
    std::atomic<uint64_t> peerFilter{0};
    std::atomic<const platform::Waits*> waits{&platform::RealWaits::Get()};
    // Transact's own receive buffer; used only under exchangeLock.
    alignas(4) uint8_t answerBuffer[kAnswerCapacity] = {};
};
