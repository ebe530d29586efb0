// A board's answer to the discovery broadcast: reading it from the datagram, judging it against
// the adapter it arrived on and the configured serial number, and the banner that announces an
// accepted board.
//
// These are pure functions of their inputs, kept apart from the connection routine that sends,
// polls and sleeps, so that every decision about a reply can be tested (and fuzzed) without a
// socket. The reply (32 bytes on the wire):
//
//   +0  u32  ignored
//   +4  u32  0x40008001 (DISCOVER with the acceptance flag); anything else is not a reply
//   +8  u32  board IPv4 address, network byte order
//   +12 u32  bits 0-15 firmware version (major in the high byte), bits 16-31 board id
//   +16 u32  board serial number
//   +20 u32  bits 16-31 FPGA version, bits 0-15 ignored
//   +24 8 bytes ignored
#pragma once

#include <cstddef>
#include <cstdint>

struct DiscoveryReply {
    uint32_t address = 0;  // network byte order
    uint16_t firmwareVersion = 0;
    uint16_t boardId = 0;
    uint32_t serial = 0;  // as sent; see ExamineDiscoveryReply for the 24-bit rule
    uint16_t fpgaVersion = 0;
};

// A reply must hold every field that is read (offsets 0 to 23); the 8 ignored bytes at the end
// may be missing.
inline constexpr size_t kDiscoveryReplyMinBytes = 24;
// Discovery reads replies with a buffer of this size.
inline constexpr int kDiscoveryReadBytes = 32;

// Fills *out from a datagram of `length` bytes. False, with *out untouched, when the datagram is
// too short or its word at offset 4 is not the discovery reply code. Reads nothing beyond
// length.
bool ParseDiscoveryReply(const void* datagram, size_t length, DiscoveryReply* out);

enum class ReplyVerdict {
    Accept,
    OtherNetwork,      // the board's address is outside the adapter's network: traced
    SerialMismatch,    // another board: ignored silently
    UnsupportedBoard,  // board id other than 0x7762: traced
    IncompatibleFpga,  // firmware 0x0800 or later with FPGA 0x4710: reported to the operator
};

// Judges a reply received on the adapter `adapterAddress` with `adapterMask`, for an instance
// configured with `configuredSerial` (0 = the first board that answers). *boardSerial receives
// the serial as the instance stores it: when the configured serial is below 0xFFFFFF only the
// low 24 bits of the reply's serial count (and are compared), else the full 32 bits.
ReplyVerdict ExamineDiscoveryReply(const DiscoveryReply& reply, uint32_t adapterAddress,
                                   uint32_t adapterMask, uint32_t configuredSerial,
                                   uint32_t* boardSerial);

// The banner of an accepted board, written into out (cut to capacity - 1 characters, always
// terminated). Returns the length written.
int FormatConnectionBanner(char* out, size_t capacity, uint32_t boardSerial,
                           uint16_t firmwareVersion, uint16_t fpgaVersion, const char* boardAddress,
                           const char* adapterAddress);
