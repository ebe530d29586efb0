// Digital I/O between the host and one board: the 64 inputs, the 32 outputs, and the outputs
// the host wants switched in step with motion (synchronised outputs).
//
// The decisions are plain functions and one small class (SyncOutputRing) that take values and
// give values, so they are tested without a host or a board; the operations on a
// ControllerInstance below only move the host's and the report's values through them.
//
// Numbering: output n (0..31) is bit n of every output word and was registered with the user
// data word 0x77628000 | n (tag 0x7762 in the upper half, bit 15 for an output, port part in
// bits 3..14, bit part in bits 0..2). Input n (0..63) is bit n of the report's input pair.
//
// Threads: UpdateInputs, ComposeOutputWord, SendSyncOutputs and ConfirmSyncOutputs run on the
// instance's timer thread inside the tick and never wait. SetOutputBit on the host output word
// runs on a host thread (message 1012) and on the GUI thread (the diagnostics window's manual
// outputs): it yields while the tick composes the output word, so a change made meanwhile takes
// effect with the next tick. No operation allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/KorvoCore.h"

class ControllerInstance;

namespace digitalio {

inline constexpr uint32_t kTag = 0x7762u;
inline constexpr uint32_t kOutputBit = 0x8000u;

// The output number (0..31) a user data word names, or -1 when the word is not one of this
// plug-in's output tags (another plug-in's I/O, an input, a port or bit out of range).
int OutputNumberFromUserData(uint32_t userData);

// Bit n (0..63) of the status report's input pair.
inline bool InputState(uint32_t inputsLow, uint32_t inputsHigh, int n) {
    const uint32_t word = n < 32 ? inputsLow : inputsHigh;
    return ((word >> (n & 31)) & 1u) != 0;
}

// The manual output word after the armed rule: while the host has the machine enabled, a manual
// output the host has mapped to one of its signals is switched off (the host alone drives it).
inline uint32_t ManualOutputsAllowed(uint32_t manual, uint32_t mapped, bool armed) {
    return armed ? (manual & ~mapped) : manual;
}

}  // namespace digitalio

// The outputs switched in step with motion that the board has not yet confirmed: ten entries
// of (changed mask, value word), a write index and a read index. An entry with a changed mask
// of 0 is empty. Entries are stored in order and confirmed in order; with more than ten
// outstanding the oldest is overwritten and confirmation goes on with the next oldest.
// Timer thread only (stored by motion streaming, confirmed by status processing).
class SyncOutputRing {
public:
    static constexpr int kEntries = 10;
    struct Entry {
        uint32_t changed = 0;
        uint32_t values = 0;
    };

    // Stores an entry at the write index and advances it. A changed mask of 0 stores nothing.
    void Store(uint32_t changed, uint32_t values);

    // One status report: for each output n (0..31, in order) pending in the entry at the read
    // index whose bit in the board's present outputs equals the entry's value, calls
    // confirmed(n, state) and clears n from the entry; an entry that becomes empty advances the
    // read index at once, and the remaining outputs of the pass are compared with the next
    // entry. Returns the number of outputs confirmed.
    template <class Confirmed>
    int Confirm(uint32_t boardOutputs, Confirmed&& confirmed);

    const Entry& At(int i) const { return entries[i]; }
    int ReadIndex() const { return readIndex; }
    int WriteIndex() const { return writeIndex; }
    // Entries not yet confirmed.
    int Pending() const;
    void Clear() { *this = SyncOutputRing(); }

private:
    static int Next(int i) { return i + 1 == kEntries ? 0 : i + 1; }
    Entry entries[kEntries];
    int writeIndex = 0;
    int readIndex = 0;
};

template <class Confirmed>
int SyncOutputRing::Confirm(uint32_t boardOutputs, Confirmed&& confirmed) {
    int count = 0;
    for (int n = 0; n < 32; ++n) {
        Entry& entry = entries[readIndex];
        if (entry.changed == 0) break;
        const uint32_t bit = 1u << n;
        if ((entry.changed & bit) == 0) continue;
        if ((boardOutputs & bit) != (entry.values & bit)) continue;
        entry.changed &= ~bit;
        confirmed(n, (entry.values & bit) != 0);
        ++count;
        if (entry.changed == 0) readIndex = Next(readIndex);
    }
    return count;
}

// Step 12 (after the packet header): each input whose state in the last status report differs
// from the host's gets koIoSetState; inputs the host already shows right get nothing. Timer
// thread.
void UpdateInputs(ControllerInstance& instance);

// The shared step for outputs: decodes the I/O's user data, waits while the tick composes the
// output word, then sets or clears that output's bit in `word` (and sets it in `changed` when
// given). An I/O that is not one of this plug-in's outputs changes nothing (false). Host and
// GUI threads (and the tick, which never finds the flag set by anyone but itself).
bool SetOutputBit(ControllerInstance& instance, KoHandle io, std::atomic<uint32_t>& word, bool on,
                  uint32_t* changed = nullptr);
// The same on a word of the caller's own (no other thread sees it, so nothing to wait for).
bool SetOutputBit(ControllerInstance& instance, KoHandle io, uint32_t& word, bool on,
                  uint32_t* changed = nullptr);

// Step 13: manual | host output word (mapped manual outputs cleared while armed) into the
// output packet; "New Digital Outputs %X" when it changed. Timer thread.
void ComposeOutputWord(ControllerInstance& instance);

// Motion streaming, for a planner cycle with synchronised-output line `line`: the line's
// outputs as one ring entry and one SET_SYNC_OUTPUTS for vector `vectorNumber`. Timer thread.
void SendSyncOutputs(ControllerInstance& instance, int line, uint32_t vectorNumber);

// Status processing, per accepted report: outputs the board now shows as the ring asked are
// told to the host (koIoSyncSignal) and kept in the host output word. Timer thread.
void ConfirmSyncOutputs(ControllerInstance& instance, uint32_t boardOutputs);
