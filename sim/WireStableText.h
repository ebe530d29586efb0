// The part of a wire record (WireText lines) that is the same in every run of the same script:
// what a golden test compares, and what `ostrel-wire-decode --stable` prints so a capture from
// the field can be compared with a simulated run.
//
// A record holds much that depends on timing rather than on the code under test, and all of it
// is left out or rewritten:
// - times (the first column);
// - status reports: how many arrive depends on how long each wait takes, and their contents
//   on where the simulated motors happen to be at that moment;
// - session ids, which the plug-in draws afresh for every session: each becomes S1, S2, ...
//   in the order they first appear;
// - the output packet's ten float register slots, which the plug-in fills round-robin tick by
//   tick (so which register a slot holds depends on the tick count). Of the rest of the output
//   packet, each field's distinct values in the order they first appear are kept, in a
//   section of their own, the control word bit by bit: the tick thread sends the packet while
//   other threads send commands and change what it carries (a fault, a disable and a stop
//   each reset the motors' routing from the thread that saw them), so where its changes fall
//   between the commands, whether two changes land in one tick, and how often a value comes
//   back around a disarm depend on the scheduler;
// - the framing of the motion stream: how many vectors each block carries (and so which
//   values a vector repeats, which move id its group names, the block sequence numbers and
//   the host variable word of each block) follows the buffer level at each tick. The vectors
//   themselves (number and eight positions) are deterministic; they are kept in order in a
//   third section at the end, in chunks of 50 (first and last number, the last vector
//   and the sum of the chunk's positions per motor), so a change to any vector changes its
//   chunk's line while a long program stays a few hundred lines;
// - the clean-up around a disarm (the disarm and its answer, ABORT_SEQUENCES, THREADING_SYNC
//   off, SYNC_SLAVE_POSITION): a fault, a disable and a stop each send it from the thread that
//   saw them, so it interleaves with the other commands, and is repeated, as the scheduler
//   has it; it goes to a section of its own, per command the distinct texts in turn;
// - repeats: a line equal to the one before it (a request sent twice, a discovery round
//   repeated before the board answered) is written once, and so is a run of up to eight lines
//   repeated right after itself.
// The board's findings on a request (" !..." texts) are kept: a golden text has none.
#pragma once

#include <string>

namespace sim {

// record: the text of a --record file (or of ostrel-wire-decode's output). Malformed lines are
// kept as they are.
std::string StableWireText(const std::string& record);

}  // namespace sim
