// A periodic timer in the manner of the multimedia timer the update cycle was written for.
//
// Every timer has its own thread that calls the callback at absolute deadlines (start + k *
// period), so lateness does not accumulate; ticks of one timer never overlap, and a tick that
// overruns delays the next one instead of stacking them. Killing is synchronous: TimerKill
// returns only after a running callback has finished, except when it is called from inside that
// same callback, where it marks the timer dead and returns at once (the callback then runs to
// its end and no further tick of that timer follows). This lets a tick replace its own timer.
// Real-time scheduling (SCHED_FIFO) is tried and silently skipped when not permitted. A timer's
// thread keeps a bounded part of its stack pre-faulted (and locked where the memory lock limit
// allows), never the rest of the host process.
#pragma once

#include <cstdint>

namespace platform {

using TimerCallback = void (*)(uint32_t timerId, void* user);

// Starts a timer; returns its id (never 0, unique among live timers), or 0 when no timer could
// be made (periodMs 0, no callback, no thread). The first tick comes one period after the
// start. Any thread, also a timer's own callback.
uint32_t TimerStart(uint32_t periodMs, TimerCallback callback, void* user);

// Stops a timer (see above). Unknown or already killed ids are ignored. Returns false for them.
// From another thread it blocks until the timer's thread has ended: at most the running
// callback plus a few tens of milliseconds, never a whole long period.
bool TimerKill(uint32_t timerId);

// True when the calling thread is the thread of that timer (inside its callback).
bool TimerIsCurrentThread(uint32_t timerId);

// Inside a callback: the monotonic time (MonotonicNanoseconds) the running tick was due at, on
// the grid start + k * period; a catch-up tick reports the deadline it makes up for. 0 on any
// thread that is not running a timer callback. Lets a tick measure its own lateness exactly.
int64_t TimerTickDeadline();

}  // namespace platform
