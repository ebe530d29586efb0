// One line of text per board datagram: the command's name and every field of its layout by
// name, for the wire record of a run (--record), the capture decoder and the golden wire tests.
//
// The fields are read from the packet layouts in link/Packets.h; motion blocks go through the
// simulator's own MotionDecoder and requests through its PacketChecker, so the text shows the
// datagram exactly as the simulated board understands it, violations included, and a field
// that moves on the sending side shows up as a changed line. Vectors a block does not carry in
// full repeat the board's previous vector, so the decoder keeps the last vector per board.
//
// Line shapes (the record adds the time and the direction in front):
//   NAME field=value ...              a request or a packet the board sent on its own
//   NAME accepted status=0            an answer (NAME refused status=351)
//   NAME short length=N needs=M       too short for its layout: fields not decoded
//   code=0x... length=N               a code the catalogue does not have
// and, after the fields, " !" and the text of each violation the board's check found.
// Motion vectors follow their block's fields as " v#NUMBER move=ID [p0 .. p7] sent=MASK",
// MASK the values the vector carried (bit i: position i, bit 8: its number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "link/Packets.h"

namespace sim {

class WireText {
public:
    // toBoard: the datagram went to the board at boardPort (62083, 62095 or 62097); otherwise
    // the board sent it. boardAddress keys the motion stream the vectors belong to. Never
    // reads outside [data, data + length).
    std::string Describe(const uint8_t* data, size_t length, bool toBoard, uint32_t boardAddress,
                         uint16_t boardPort);

    // The record's whole line: time (milliseconds of the run), "->" to the board or "<-" from
    // it, the board's address and port, then Describe's text.
    std::string Line(int64_t timeMs, const uint8_t* data, size_t length, bool toBoard,
                     uint32_t boardAddress, uint16_t boardPort);

    // Forgets the motion streams (a new capture).
    void Reset() { lastVector.clear(); }

private:
    void Motion(std::string& out, const uint8_t* block, size_t length, bool opensTick,
                uint32_t boardAddress);

    std::map<uint32_t, ostrel::MotionVector> lastVector;
};

}  // namespace sim
