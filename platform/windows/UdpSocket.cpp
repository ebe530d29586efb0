// UDP/IPv4 sockets on Windows (Winsock 2).
//
// Winsock is started once per process, on the first socket, and never cleaned up: the plug-in
// cannot know whether the host or another plug-in still uses it. Every socket is non-blocking,
// so a datagram that vanished between the wait and the read (or a caller that skipped the wait)
// yields 0 rather than a stalled tick. WaitReadable uses select, whose timeval carries the
// 10 microsecond waits of a link poll.
//
// A UDP socket on Windows reports an ICMP "port unreachable" for an earlier send as a failed
// receive (WSAECONNRESET); a board that is switched off would then look like a broken socket.
// SIO_UDP_CONNRESET turns that report off, so a socket only ever reports datagrams. A datagram
// larger than the buffer is cut to it (WSAEMSGSIZE), as on the other systems.
#include "platform/UdpSocket.h"

#include <cerrno>

#include "platform/windows/Win32.h"

namespace platform {

namespace {

bool StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The vendor control that turns the "port unreachable" receive error off (its number is fixed
// by Winsock; MinGW's mstcpip.h does not name it).
constexpr DWORD kUdpConnectionReset = _WSAIOW(IOC_VENDOR, 12);

// Winsock's error numbers as the C library's errno values, so LastError means the same on every
// system; one without a counterpart is reported as Winsock's own number.
int ErrnoOf(int winsockError) {
    switch (winsockError) {
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        case WSAEWOULDBLOCK:
            return EWOULDBLOCK;
        case WSAENOTSOCK:
            return ENOTSOCK;
        case WSAEBADF:
            return EBADF;
        case WSAEINVAL:
            return EINVAL;
        case WSAEACCES:
            return EACCES;
        case WSAEMSGSIZE:
            return EMSGSIZE;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAECONNRESET:
            return ECONNRESET;
        case WSAENOBUFS:
            return ENOBUFS;
        case WSAEAFNOSUPPORT:
            return EAFNOSUPPORT;
        case WSAEMFILE:
            return EMFILE;
        default:
            return winsockError;
    }
}

int LastSocketError() { return ErrnoOf(::WSAGetLastError()); }

SOCKET Handle(intptr_t fd) { return static_cast<SOCKET>(fd); }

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
    if (!StartWinsock()) {
        lastError = ENETDOWN;
        return false;
    }
    SOCKET handle =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) {
        lastError = LastSocketError();
        return false;
    }
    auto fail = [&] {
        lastError = LastSocketError();
        ::closesocket(handle);
        return false;
    };
    if (reuse) {
        // Lets several listeners share one address and port (discovery listeners).
        BOOL on = TRUE;
        if (::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                         sizeof(on)) != 0) {
            return fail();
        }
    }
    u_long nonBlocking = 1;
    if (::ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) return fail();
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(handle, kUdpConnectionReset, &report, sizeof(report), nullptr, 0, &returned, nullptr,
               nullptr);  // best effort: a system without it has nothing to turn off
    sockaddr_in local = MakeAddress(addressNetOrder, port);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        return fail();
    }
    fd = static_cast<intptr_t>(handle);
    lastError = 0;
    return true;
}

void UdpSocket::Close() {
    if (fd >= 0) {
        ::closesocket(Handle(fd));
        fd = -1;
    }
}

bool UdpSocket::EnableBroadcast() {
    if (fd < 0) {
        lastError = EBADF;
        return false;
    }
    BOOL on = TRUE;
    if (::setsockopt(Handle(fd), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                     sizeof(on)) != 0) {
        lastError = LastSocketError();
        return false;
    }
    return true;
}

int UdpSocket::SendTo(uint32_t addressNetOrder, uint16_t port, const void* data, size_t length) {
    if (fd < 0) {
        lastError = EBADF;
        return -1;
    }
    if ((data == nullptr && length != 0) || length > 0x7FFFFFFF) {
        lastError = EINVAL;
        return -1;
    }
    sockaddr_in destination = MakeAddress(addressNetOrder, port);
    int sent = ::sendto(Handle(fd), static_cast<const char*>(data), static_cast<int>(length), 0,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
    if (sent == SOCKET_ERROR) {
        lastError = LastSocketError();
        return -1;
    }
    return sent;
}

int UdpSocket::WaitReadable(int64_t timeoutMicros) {
    if (fd < 0) {
        lastError = EBADF;
        return -1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Handle(fd), &readable);
    timeval wait{};
    if (timeoutMicros >= 0) {
        wait.tv_sec = static_cast<long>(timeoutMicros / 1000000);
        wait.tv_usec = static_cast<long>(timeoutMicros % 1000000);
    }
    int ready = ::select(0, &readable, nullptr, nullptr, timeoutMicros < 0 ? nullptr : &wait);
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    lastError = LastSocketError();
    return -1;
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
    const int room = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    sockaddr_in source{};
    int sourceLength = sizeof(source);
    int received = ::recvfrom(Handle(fd), static_cast<char*>(buffer), room, 0,
                              reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (received == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error == WSAEMSGSIZE) {
            received = room;  // cut to the buffer, the rest of the datagram is gone
        } else if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) {
            // Nothing waiting after all; leave no stale sender behind for a careless caller.
            if (fromAddress != nullptr) *fromAddress = 0;
            if (fromPort != nullptr) *fromPort = 0;
            return 0;
        } else {
            lastError = ErrnoOf(error);
            return -1;
        }
    }
    if (fromAddress != nullptr) *fromAddress = source.sin_addr.s_addr;
    if (fromPort != nullptr) *fromPort = ntohs(source.sin_port);
    return received;
}

uint16_t UdpSocket::LocalPort() const {
    if (fd < 0) return 0;
    sockaddr_in local{};
    int length = sizeof(local);
    if (::getsockname(Handle(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

}  // namespace platform
