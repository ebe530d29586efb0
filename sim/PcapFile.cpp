// pcap writing and pcap/pcapng reading; see PcapFile.h.
//
// pcap: a 24-byte file header (magic 0xA1B2C3D4 for microsecond, 0xA1B23C4D for nanosecond
// stamps, in the writer's byte order; version 2.4; snap length; link type), then per frame a
// 16-byte header (seconds, fraction, captured length, original length) and the frame.
// pcapng: blocks of (type, total length, body, total length); the section header's magic
// 0x1A2B3C4D gives the byte order, interface blocks give each interface's link type and time
// resolution (option 9), enhanced and simple packet blocks carry the frames.
#include "sim/PcapFile.h"

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

constexpr uint32_t PcapMagicMicros = 0xA1B2C3D4u;
constexpr uint32_t PcapMagicNanos = 0xA1B23C4Du;
constexpr uint32_t PcapngSectionHeader = 0x0A0D0D0Au;
constexpr uint32_t PcapngByteOrder = 0x1A2B3C4Du;
constexpr uint32_t LinkNull = 0;
constexpr uint32_t LinkEthernet = 1;
constexpr uint32_t LinkRaw = 101;
constexpr uint32_t LinkLoop = 108;
constexpr uint32_t LinkLinuxSll = 113;
constexpr uint32_t LinkIpv4 = 228;
constexpr uint32_t LinkLinuxSll2 = 276;
constexpr uint32_t SnapLength = 65535;
constexpr size_t MaxBlock = 16u << 20;  // larger blocks mean a damaged file

void Put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void PutBig16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}
uint16_t Big16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }
uint32_t Native32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

// ---- Writer ------------------------------------------------------------------------------

bool PcapWriter::Open(const std::string& path, std::string* error) {
    // Closing first lets one writer be reopened on a new path; the previous file is closed rather
    // than left open.
    Close();
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Zero-filled, so bytes 8..15 (time zone and accuracy) stay 0; every field is written in this
    // machine's byte order, and a reader on another machine sees the swapped magic and swaps the
    // rest.
    uint8_t header[24] = {};
    Put32(header, PcapMagicMicros);
    Put16(header + 4, 2);
    Put16(header + 6, 4);
    Put32(header + 16, SnapLength);
    Put32(header + 20, LinkNull);
    std::fwrite(header, 1, sizeof header, file);
    return true;
}

void PcapWriter::Write(int64_t unixMicros, uint32_t source, uint16_t sourcePort,
                       uint32_t destination, uint16_t destinationPort, const uint8_t* data,
                       size_t length) {
    // The frame ahead of the payload is 32 bytes, so the largest payload written is 65503 and a
    // record never exceeds the snap length; longer datagrams are dropped, not truncated.
    if (file == nullptr || length > SnapLength - 32) return;
    uint8_t frame[4 + 20 + 8];
    // Loopback: the address family in the writer's byte order (AF_INET is 2 everywhere).
    Put32(frame, 2);
    uint8_t* ip = frame + 4;
    std::memset(ip, 0, 20);
    ip[0] = 0x45;  // version 4, 5 words of header
    PutBig16(ip + 2, static_cast<uint16_t>(20 + 8 + length));
    // Each datagram gets the next identification, wrapping from 65535 to 0.
    PutBig16(ip + 4, identification++);
    PutBig16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 64;                // time to live
    ip[9] = 17;                // UDP
    std::memcpy(ip + 12, &source, 4);
    std::memcpy(ip + 16, &destination, 4);
    // The checksum field at offset 10 is still zero from the memset, so summing all ten 16-bit
    // words gives the sum the checksum must cancel; the loop folds carries back in, and the
    // complement is stored.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += Big16(ip + i);
    while (sum > 0xFFFFu) sum = (sum & 0xFFFFu) + (sum >> 16);
    PutBig16(ip + 10, static_cast<uint16_t>(~sum));
    uint8_t* udp = ip + 20;
    PutBig16(udp, sourcePort);
    PutBig16(udp + 2, destinationPort);
    PutBig16(udp + 4, static_cast<uint16_t>(8 + length));
    PutBig16(udp + 6, 0);

    uint8_t record[16];
    // The record's captured and original lengths are equal: 32 bytes of framing plus the payload,
    // never cut.
    const uint32_t captured = static_cast<uint32_t>(sizeof frame + length);
    // Seconds and the remaining microseconds, for example 1234567 becomes 1 s and 234567 µs.
    Put32(record, static_cast<uint32_t>(unixMicros / 1000000));
    Put32(record + 4, static_cast<uint32_t>(unixMicros % 1000000));
    Put32(record + 8, captured);
    Put32(record + 12, captured);
    std::fwrite(record, 1, sizeof record, file);
    std::fwrite(frame, 1, sizeof frame, file);
    if (length > 0) std::fwrite(data, 1, length, file);
}

void PcapWriter::Flush() {
    if (file != nullptr) std::fflush(file);
}

void PcapWriter::Close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
}

// ---- Reader ------------------------------------------------------------------------------

PcapReader::~PcapReader() {
    if (file != nullptr) std::fclose(file);
}

uint32_t PcapReader::Word(const uint8_t* at) const {
    const uint32_t v = Native32(at);
    // Reads in this machine's order, then reverses the bytes when the file was written in the
    // other order.
    return swapped ? Swap32(v) : v;
}

uint16_t PcapReader::Half(const uint8_t* at) const {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return swapped ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

bool PcapReader::Open(const std::string& path, std::string* error) {
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t header[24];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        *error = path + " is too short for a capture file";
        return false;
    }
    const uint32_t magic = Native32(header);
    if (magic == PcapngSectionHeader) {
        pcapng = true;
        const uint32_t order = Native32(header + 8);
        if (order != PcapngByteOrder && order != Swap32(PcapngByteOrder)) {
            *error = path + ": pcapng section header with an unknown byte-order mark";
            return false;
        }
        // The mark reads 0x1A2B3C4D natively only when the file shares this machine's byte order;
        // otherwise every later word is swapped.
        swapped = order != PcapngByteOrder;
        // Skip the rest of the section header block.
        const uint32_t total = Word(header + 4);
        // Only 24 bytes have been read; the section header starts at file offset 0, so seeking to
        // its total length lands on the next block. 28 bytes is the smallest block that holds a
        // type, a length, the mark, the version and the section length.
        if (total < 28 || total > MaxBlock || std::fseek(file, total, SEEK_SET) != 0) {
            *error = path + ": damaged pcapng section header";
            return false;
        }
        return true;
    }
    if (magic == PcapMagicMicros || magic == PcapMagicNanos) {
        swapped = false;
    } else if (magic == Swap32(PcapMagicMicros) || magic == Swap32(PcapMagicNanos)) {
        swapped = true;
    } else {
        *error = path + " is neither a pcap nor a pcapng capture file";
        return false;
    }
    // After Word has undone any swap, the magic tells microsecond from nanosecond stamps.
    nanoseconds = Word(header) == PcapMagicNanos;
    // Only the low 16 bits are compared with the link types.
    linkType = Word(header + 20) & 0xFFFFu;
    return true;
}

bool PcapReader::Next(CapturedDatagram* out, std::string* error) {
    if (file == nullptr) return false;
    return pcapng ? NextPcapng(out, error) : NextPcap(out, error);
}

bool PcapReader::NextPcap(CapturedDatagram* out, std::string* error) {
    for (;;) {
        uint8_t record[16];
        const size_t got = std::fread(record, 1, sizeof record, file);
        // Nothing read at all is a clean end of file; a partial header is damage.
        if (got == 0) return false;
        if (got != sizeof record) {
            *error = "the capture ends inside a frame header";
            return false;
        }
        const uint32_t captured = Word(record + 8);
        if (captured > MaxBlock) {
            *error = "damaged frame header (length " + std::to_string(captured) + ")";
            return false;
        }
        block.resize(captured);
        if (captured > 0 && std::fread(block.data(), 1, captured, file) != captured) {
            *error = "the capture ends inside a frame";
            return false;
        }
        const int64_t fraction = Word(record + 4);
        // Nanosecond fractions are truncated to microseconds, for example 1500 ns becomes 1 µs.
        out->timeMicros = static_cast<int64_t>(Word(record)) * 1000000 +
                          (nanoseconds ? fraction / 1000 : fraction);
        // A frame that holds no IPv4/UDP datagram is skipped and the loop reads the next record.
        if (Frame(linkType, block.data(), block.size(), out)) return true;
    }
}

bool PcapReader::NextPcapng(CapturedDatagram* out, std::string* error) {
    for (;;) {
        uint8_t head[8];
        const size_t got = std::fread(head, 1, sizeof head, file);
        if (got == 0) return false;
        if (got != sizeof head) {
            *error = "the capture ends inside a block header";
            return false;
        }
        uint32_t type = Word(head);
        const uint32_t total = Word(head + 4);
        // The length is read here in the old byte order; a new section's length is re-read below,
        // after its mark is known.
        if (type == PcapngSectionHeader) {
            // A new section may change the byte order: read its mark before its length.
            uint8_t mark[4];
            if (std::fread(mark, 1, 4, file) != 4) return false;
            const uint32_t order = Native32(mark);
            // A new section resets the byte order and forgets the interfaces, so enhanced packets
            // index only this section's interface blocks.
            swapped = order != PcapngByteOrder;
            links.clear();
            unitsPerSecond.clear();
            const uint32_t length = Word(head + 4);
            // Head and mark are 12 bytes of the block already consumed, so the seek skips the
            // remainder to the next block.
            if (length < 28 || length > MaxBlock || std::fseek(file, length - 12, SEEK_CUR) != 0) {
                *error = "damaged pcapng section header";
                return false;
            }
            continue;
        }
        if (total < 12 || total > MaxBlock || total % 4 != 0) {
            *error = "damaged pcapng block (length " + std::to_string(total) + ")";
            return false;
        }
        // The block's type and length are already read, so the buffer holds the body and the
        // trailing copy of the length.
        block.resize(total - 8);
        if (std::fread(block.data(), 1, block.size(), file) != block.size()) {
            *error = "the capture ends inside a block";
            return false;
        }
        const uint8_t* body = block.data();
        const size_t bodyLength = block.size() - 4;  // without the trailing length
        if (type == 1 && bodyLength >= 8) {          // interface description
            links.push_back(Half(body));
            // Without a resolution option, stamps count microseconds.
            uint64_t units = 1000000;
            // Options after link type, reserved and snap length: code, length, value padded.
            size_t at = 8;
            while (at + 4 <= bodyLength) {
                const uint16_t code = Half(body + at);
                const uint16_t length = Half(body + at + 2);
                // Option code 0 ends the list, and an option longer than the body stops the scan.
                if (code == 0 || at + 4 + length > bodyLength) break;
                if (code == 9 && length >= 1) {
                    const uint8_t r = body[at + 4];
                    const uint32_t exponent = r & 0x7Fu;
                    // The high bit of the resolution byte picks powers of 2 over powers of 10; an
                    // exponent of 19 or more is ignored, keeping 10^18 the largest unit count. For
                    // example 9 gives 10^9 units, nanoseconds.
                    if (exponent < 19) {
                        units = 1;
                        for (uint32_t i = 0; i < exponent; ++i) units *= (r & 0x80u) ? 2 : 10;
                    }
                }
                // Values are padded to 4 bytes: a 1-byte value advances by 4 + 4 = 8.
                at += 4 + ((length + 3u) & ~3u);
            }
            unitsPerSecond.push_back(units);
            continue;
        }
        if (type == 6 && bodyLength >= 20) {  // enhanced packet
            const uint32_t interface = Word(body);
            // The 64-bit stamp is stored as its high word, then its low word.
            const uint64_t stamp = (static_cast<uint64_t>(Word(body + 4)) << 32) | Word(body + 8);
            const uint32_t captured = Word(body + 12);
            // A packet naming an unknown interface, or claiming more bytes than the block holds,
            // is skipped.
            if (interface >= links.size() || 20 + static_cast<size_t>(captured) > bodyLength)
                continue;
            const uint64_t units = unitsPerSecond[interface];
            out->timeMicros =
                static_cast<int64_t>(stamp / units * 1000000 + (stamp % units) * 1000000 / units);
            if (Frame(links[interface], body + 20, captured, out)) return true;
            continue;
        }
        if (type == 3 && bodyLength >= 4 && !links.empty()) {  // simple packet
            const uint32_t original = Word(body);
            // The captured bytes are the original length, cut to what the block holds after the
            // 4-byte length field.
            const size_t captured = original < bodyLength - 4 ? original : bodyLength - 4;
            // A simple packet carries no time stamp and always belongs to the first interface.
            out->timeMicros = 0;
            if (Frame(links[0], body + 4, captured, out)) return true;
        }
    }
}

bool PcapReader::Frame(uint32_t link, const uint8_t* frame, size_t length, CapturedDatagram* out) {
    size_t ip = 0;
    switch (link) {
        case LinkNull:
        case LinkLoop: {
            if (length < 4) return false;
            // The family in either byte order: AF_INET is 2 on every system.
            const uint32_t family = Native32(frame);
            // Stored in either byte order depending on the capturing system, so both forms of 2
            // are accepted.
            if (family != 2 && family != Swap32(2)) return false;
            ip = 4;
            break;
        }
        case LinkEthernet: {
            size_t at = 12;
            if (length < at + 2) return false;
            uint16_t type = Big16(frame + at);
            // Each 802.1Q or 802.1ad tag inserts 4 bytes before the real type; the length check
            // keeps the next type field inside the frame.
            while ((type == 0x8100 || type == 0x88A8) && length >= at + 6) {
                at += 4;
                type = Big16(frame + at);
            }
            if (type != 0x0800) return false;
            ip = at + 2;
            break;
        }
        case LinkRaw:
        case LinkIpv4:
            ip = 0;
            break;
        case LinkLinuxSll:
            // The cooked header is 16 bytes with the protocol in its last two; the second
            // version's header is 20 bytes with the protocol first.
            if (length < 16 || Big16(frame + 14) != 0x0800) return false;
            ip = 16;
            break;
        case LinkLinuxSll2:
            if (length < 20 || Big16(frame) != 0x0800) return false;
            ip = 20;
            break;
        default:
            return false;
    }
    if (length < ip + 20) return false;
    const uint8_t* h = frame + ip;
    if ((h[0] >> 4) != 4 || h[9] != 17) return false;
    const size_t headerLength = static_cast<size_t>(h[0] & 0x0Fu) * 4;
    const uint16_t fragment = Big16(h + 6);
    // The mask covers the more-fragments flag and the offset, so a whole datagram with only
    // don't-fragment set passes while any fragment is skipped.
    if (headerLength < 20 || (fragment & 0x3FFFu) != 0) return false;  // fragments: skipped
    const size_t total = Big16(h + 2);
    // The IPv4 total length must cover the header plus a UDP header and fit in the frame; this
    // check keeps the UDP header reads below inside the buffer.
    if (total < headerLength + 8 || ip + total > length) return false;
    const uint8_t* udp = h + headerLength;
    const size_t udpLength = Big16(udp + 4);
    // The UDP length bounds the payload, so padding after the IPv4 datagram (for example
    // Ethernet's minimum size) is not copied.
    if (udpLength < 8 || headerLength + udpLength > total) return false;
    std::memcpy(&out->source, h + 12, 4);
    std::memcpy(&out->destination, h + 16, 4);
    out->sourcePort = Big16(udp);
    out->destinationPort = Big16(udp + 2);
    out->payload.assign(udp + 8, udp + udpLength);
    return true;
}

}  // namespace sim
