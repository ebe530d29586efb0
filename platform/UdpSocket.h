// A UDP/IPv4 socket: the only network facility of the system.
//
// Addresses are u32 in network byte order (first octet in the lowest byte), the form the
// packets carry. Receives never block beyond the wait asked for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Parses dotted IPv4 text. False for anything that is not four octets.
bool ParseIPv4(const char* text, uint32_t* addressNetOrder);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket and binds it to address:port (port 0 = system's choice).
    // reuse allows several sockets on one port (discovery listeners). False on failure;
    // LastError() tells why.
    bool Open(uint32_t addressNetOrder, uint16_t port, bool reuse = false);
    bool IsOpen() const { return fd >= 0; }
    void Close();
    // Allows sending to a broadcast address.
    bool EnableBroadcast();

    // Sends one datagram. Returns the byte count or a negative value on error.
    int SendTo(uint32_t addressNetOrder, uint16_t port, const void* data, size_t length);
    // Waits up to timeoutMicros for a datagram: 1 readable, 0 none, negative error.
    // A negative timeout waits without limit (simulator receive threads only).
    int WaitReadable(int64_t timeoutMicros);
    // Reads one waiting datagram; never blocks (0 when nothing is waiting, so call it after
    // WaitReadable said 1). Returns the byte count (the datagram is cut to capacity), or
    // negative on error. fromAddress/fromPort may be null; they are set to 0 when nothing
    // was read.
    int ReceiveFrom(void* buffer, size_t capacity, uint32_t* fromAddress, uint16_t* fromPort);
    // Local port after bind (host order).
    uint16_t LocalPort() const;
    // The system error of the last failed call, as an errno value on every system (Winsock's
    // errors are translated).
    int LastError() const { return lastError; }

private:
    intptr_t fd = -1;  // a descriptor, or a Winsock SOCKET (a handle-sized number)
    int lastError = 0;
};

}  // namespace platform
