// The three manual pulse generators: hand wheels read on encoder channels of the board, whose
// counts the host turns into jog moves.
//
// Each MPG follows one encoder channel (profile keys MPGSource1Type..3 and MPGSource1Index..3;
// type 0 = not in use). While the MPGs are live (host signal 1114 off, the host wants the drives
// armed and the board reports them armed), every tick passes the counts the wheel moved since
// the last tick to the host. While they are not live, each MPG's reference count follows its
// encoder, so a wheel turned while the machine was disabled moves nothing when it is enabled
// again. Encoder counts wrap as 32-bit numbers; the difference is taken the same way.
//
// MpgFollower is the decision (counts in, moves out); UpdateMpgs feeds it from the instance.
// Timer thread; no allocation.
#pragma once

#include <cstdint>

class ControllerInstance;

class MpgFollower {
public:
    static constexpr int kMpgs = 3;
    static constexpr int kEncoders = 16;

    // One tick. encoderOf[i]: the channel MPG i follows, -1 when none (or a bad index);
    // inUse[i]: its type is not 0. Live: move(i, delta) for every MPG in use with a usable
    // channel. Every reference then follows its channel (an MPG not in use thus starts from
    // where its wheel stands once it comes into use).
    template <class Move>
    void Update(const int32_t (&encoders)[kEncoders], const int (&encoderOf)[kMpgs],
                const bool (&inUse)[kMpgs], bool live, Move&& move);

    int32_t Reference(int i) const { return reference[i]; }

private:
    int32_t reference[kMpgs] = {};
};

template <class Move>
void MpgFollower::Update(const int32_t (&encoders)[kEncoders], const int (&encoderOf)[kMpgs],
                         const bool (&inUse)[kMpgs], bool live, Move&& move) {
    for (int i = 0; i < kMpgs; ++i) {
        const int e = encoderOf[i];
        if (e < 0 || e >= kEncoders) continue;
        const int32_t count = encoders[e];
        if (live && inUse[i]) {
            const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(count) -
                                                       static_cast<uint32_t>(reference[i]));
            move(i, delta);
        }
        reference[i] = count;
    }
}

// Step 10 of the tick: the MPGs' counts to the host (koMpgMoveCounts). Timer thread.
void UpdateMpgs(ControllerInstance& instance);
