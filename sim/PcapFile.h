// Capture files in the standard pcap format: the writer the simulator uses for --pcap, and a
// reader for the captures a user brings (pcap or pcapng, as Wireshark saves them) that yields
// the UDP datagrams inside.
//
// The writer frames every datagram as BSD loopback (link type 0: a 4-byte address family),
// IPv4 and UDP, exactly as a capture on the loopback interface shows it, so Wireshark and
// tshark open it with no settings and no capture privileges are needed. The IPv4 header
// checksum is filled in; the UDP checksum is 0 ("not computed"), which IPv4 allows.
//
// The reader understands the link types a capture of this traffic comes in: BSD loopback
// (0 and 108), Ethernet (1, with VLAN tags), raw IPv4 (101, 228) and Linux cooked (113, 276).
// Anything else in the file (other protocols, fragments, truncated frames) is skipped, never
// read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

class PcapWriter {
public:
    PcapWriter() = default;
    ~PcapWriter() { Close(); }
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Creates (truncates) the file and writes the file header. False with a reason.
    bool Open(const std::string& path, std::string* error);
    // One UDP datagram; addresses in network order. unixMicros: capture time.
    void Write(int64_t unixMicros, uint32_t source, uint16_t sourcePort, uint32_t destination,
               uint16_t destinationPort, const uint8_t* data, size_t length);
    void Flush();
    void Close();
    bool IsOpen() const { return file != nullptr; }

private:
    std::FILE* file = nullptr;
    uint16_t identification = 0;
};

// One UDP datagram of a capture.
struct CapturedDatagram {
    int64_t timeMicros = 0;  // as the capture stamps it
    uint32_t source = 0;     // network order
    uint16_t sourcePort = 0;
    uint32_t destination = 0;
    uint16_t destinationPort = 0;
    std::vector<uint8_t> payload;
};

class PcapReader {
public:
    PcapReader() = default;
    ~PcapReader();
    PcapReader(const PcapReader&) = delete;
    PcapReader& operator=(const PcapReader&) = delete;

    // Opens a pcap or pcapng file; false with a reason when it is neither.
    bool Open(const std::string& path, std::string* error);
    // The next IPv4/UDP datagram; false at the end of the file, or with a reason in *error
    // when the file is damaged (what came before stays valid).
    bool Next(CapturedDatagram* out, std::string* error);

private:
    bool NextPcap(CapturedDatagram* out, std::string* error);
    bool NextPcapng(CapturedDatagram* out, std::string* error);
    // Reads the UDP datagram out of one frame of link type `link`; false when it holds none.
    static bool Frame(uint32_t link, const uint8_t* frame, size_t length, CapturedDatagram* out);
    uint32_t Word(const uint8_t* at) const;
    uint16_t Half(const uint8_t* at) const;

    std::FILE* file = nullptr;
    bool pcapng = false;
    bool swapped = false;                  // the file's byte order is not this machine's
    bool nanoseconds = false;              // pcap: time stamps in ns
    uint32_t linkType = 0;                 // pcap
    std::vector<uint32_t> links;           // pcapng: per interface
    std::vector<uint64_t> unitsPerSecond;  // pcapng: per interface, its time stamp resolution
    std::vector<uint8_t> block;
};

}  // namespace sim
