// The value registers that mirror board values: host-to-board floats and LEDs in every output
// packet, and encoders, analog inputs, board-to-host floats and LEDs back into the host.
//
// The packet has room for ten float values a tick, each with its register number, so the fifty
// host-to-board float registers share them: a round-robin cursor (one for the whole process, as
// all instances share it) looks for values that changed since they were last sent and sends
// those first; slots left over carry registers chosen at random, so the board's copy of every
// value is refreshed even when a packet was lost. A value is "changed" when the register's
// double differs from the single-precision value last sent, so a register holding 0.1 (which a
// float cannot hold) is sent in every tick.
//
// FloatSlotChooser is the decision, with the register reads and the random draw behind a small
// source interface; the operations on a ControllerInstance feed it the host's registers.
//
// Threads: SendRegisterValues runs in the tick (timer thread); ReceiveRegisterValues in the
// tick's host refresh about every 100 ms. Neither allocates or waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "config/NamedRegister.h"

class ControllerInstance;

// The ten float slots of one output packet.
struct FloatSlots {
    static constexpr int kSlots = 10;
    float value[kSlots] = {};
    uint8_t registerNumber[kSlots] = {};
};

class FloatSlotChooser {
public:
    // Where the values come from.
    class Source {
    public:
        // The present value of host-to-board float register k (0..49); false when the host
        // cannot give it.
        virtual bool Read(int k, double* value) = 0;
        // A random number >= 0 (the C library's rand()).
        virtual int Random() = 0;

    protected:
        ~Source() = default;
    };

    // Fills all ten slots. Examines at most 50 registers from `cursor` (advanced past every
    // register examined, after 49 comes 0) and stops once ten changed values are found; the
    // rest of the slots get random registers with their present values, whose last-sent value
    // stays as it was.
    void Choose(Source& source, std::atomic<int>& cursor, FloatSlots& out);

    float LastSent(int k) const { return lastSent[k]; }

private:
    float lastSent[kFloatRegisterCount] = {};
};

// The register value of an analog input: the signed 16-bit value / 32768, -1.0 up to just
// under +1.0.
inline double AnalogRegisterValue(uint32_t slot) {
    return static_cast<int16_t>(static_cast<uint16_t>(slot & 0xFFFFu)) / 32768.0;
}

// The cursor all instances share.
extern std::atomic<int> FloatRegisterCursor;

// Step 14: the LED word and the ten float slots into the output packet. Timer thread.
void SendRegisterValues(ControllerInstance& instance);
// The host refresh, while connected: encoders, board-to-host floats (slots naming a register
// of 50 or more are skipped), board-to-host LEDs and analog inputs from the last report. Timer
// thread.
void ReceiveRegisterValues(ControllerInstance& instance);
