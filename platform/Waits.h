// Waits: the fixed pauses of an instance and of the link operations it runs (a settle time after
// opening a socket, the margin after a timer is killed, the second before a start).
//
// A fixed pause is time given to something outside the caller (a board, a socket, an old timer)
// with nothing to watch for; a wait for something to happen polls for it instead and does not
// come here. The real Waits sleeps each pause out in full; an instance uses it unless its owner
// hands it another before the instance starts.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace platform {

class Waits {
public:
    virtual ~Waits() = default;
    // Pauses for a fixed time of ms milliseconds. Blocks.
    virtual void Pause(uint32_t ms) const = 0;
};

// Every pause slept out in full.
class RealWaits final : public Waits {
public:
    void Pause(uint32_t ms) const override { SleepMs(ms); }
    // The one shared object (stateless).
    static const Waits& Get() {
        static const RealWaits real;
        return real;
    }
};

}  // namespace platform
