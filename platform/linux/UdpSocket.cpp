// UDP/IPv4 sockets on Linux (POSIX sockets).
//
// The update cycle polls its links on every tick, so nothing here may block beyond the wait
// the caller asked for: WaitReadable uses ppoll, whose timespec carries the 10 microsecond
// waits of a link poll (poll's millisecond timeout would round them to 0 or 1 ms), and
// ReceiveFrom reads with MSG_DONTWAIT so that a datagram that vanished between the wait and the
// read (or a caller that skipped the wait) yields 0 rather than a stalled tick.
//
// ReceiveFrom always reports the sender: the link layer accepts datagrams only from its own
// board's address, and the simulator answers to the address a request came from.
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace platform {

namespace {

sockaddr_in MakeAddress(uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = addressNetOrder;
    return address;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open(uint32_t addressNetOrder, uint16_t port, bool reuse) {
    Close();
    int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle < 0) {
        lastError = errno;
        return false;
    }
    if (reuse) {
        // Lets several listeners share one address and port. Note that on loopback a datagram to
        // 127.x.y.255 is plain unicast, so only one of those listeners receives it.
        int on = 1;
        if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            lastError = errno;
            ::close(handle);
            return false;
        }
    }
    sockaddr_in local = MakeAddress(addressNetOrder, port);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        lastError = errno;
        ::close(handle);
        return false;
    }
    fd = handle;
    lastError = 0;
    return true;
}

void UdpSocket::Close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool UdpSocket::EnableBroadcast() {
    if (fd < 0) {
        lastError = EBADF;
        return false;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

int UdpSocket::SendTo(uint32_t addressNetOrder, uint16_t port, const void* data, size_t length) {
    if (fd < 0) {
        lastError = EBADF;
        return -1;
    }
    if (data == nullptr && length != 0) {
        lastError = EINVAL;
        return -1;
    }
    sockaddr_in destination = MakeAddress(addressNetOrder, port);
    ssize_t sent;
    do {
        sent = sendto(fd, data, length, MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        lastError = errno;
        return -1;
    }
    return static_cast<int>(sent);
}

int UdpSocket::WaitReadable(int64_t timeoutMicros) {
    if (fd < 0) {
        lastError = EBADF;
        return -1;
    }
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    const bool forever = timeoutMicros < 0;
    const int64_t deadline = forever ? 0 : MonotonicNanoseconds() + timeoutMicros * 1000;
    for (;;) {
        timespec wait{};
        if (!forever) {
            int64_t left = deadline - MonotonicNanoseconds();
            if (left < 0) left = 0;
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
        }
        int ready = ppoll(&entry, 1, forever ? nullptr : &wait, nullptr);
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        if (errno != EINTR) {
            lastError = errno;
            return -1;
        }
        // A signal cut the wait short: wait on for what is left of it.
    }
}

int UdpSocket::ReceiveFrom(void* buffer, size_t capacity, uint32_t* fromAddress,
                           uint16_t* fromPort) {
    if (fd < 0) {
        lastError = EBADF;
        return -1;
    }
    if (buffer == nullptr && capacity != 0) {
        lastError = EINVAL;
        return -1;
    }
    sockaddr_in source{};
    socklen_t sourceLength = sizeof(source);
    ssize_t received;
    do {
        received = recvfrom(fd, buffer, capacity, MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&source), &sourceLength);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Nothing waiting after all; leave no stale sender behind for a careless caller.
            if (fromAddress != nullptr) *fromAddress = 0;
            if (fromPort != nullptr) *fromPort = 0;
            return 0;
        }
        lastError = errno;
        return -1;
    }
    if (fromAddress != nullptr) *fromAddress = source.sin_addr.s_addr;
    if (fromPort != nullptr) *fromPort = ntohs(source.sin_port);
    return static_cast<int>(received);
}

uint16_t UdpSocket::LocalPort() const {
    if (fd < 0) return 0;
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

}  // namespace platform
