// SequenceHold: the host's motion held while the board runs something of its own.
//
// A rigid tap, a torch height set-up and the configuration window's test moves each keep the
// motion stream from taking new moves while they drive the motors. They overlap: a torch set-up
// can be replaced by another, a window can open while a tap runs. So the hold is not one flag
// that the last one to finish clears for everybody, but a count of claims: each holder takes
// its claim once and gives back only its own, and the motion stays held while any claim is out.
//
// Threads: any. Take and Give are atomic; a Claim taken twice (or given back twice) counts once.
#pragma once

#include <atomic>

class SequenceHold {
public:
    // One holder's claim. Owned by the holder; it must be given back before the hold it was
    // taken from goes away.
    class Claim {
    public:
        Claim() = default;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // True when this call took the claim (it was not held).
        bool Take(SequenceHold& hold) {
            if (held.exchange(true)) return false;
            hold.holders.fetch_add(1);
            return true;
        }
        // True when this call gave the claim back (it was held).
        bool Give(SequenceHold& hold) {
            if (!held.exchange(false)) return false;
            hold.holders.fetch_sub(1);
            return true;
        }
        // Take (hold true) or Give (hold false).
        void Set(SequenceHold& hold, bool on) {
            if (on) {
                Take(hold);
            } else {
                Give(hold);
            }
        }

    private:
        std::atomic<bool> held{false};
    };

    // True while any claim is out: no new motion is taken from the host.
    bool Held() const { return holders.load() > 0; }
    // Claims out (diagnostics and tests).
    int Holders() const { return holders.load(); }

private:
    std::atomic<int> holders{0};
};
