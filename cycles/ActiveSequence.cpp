/*
 * Polls any held sequence under the slot lock; a finished or stopped one is destroyed after
 * release.
 */
#include "cycles/ActiveSequence.h"

#include "runtime/ControllerInstance.h"

void ServiceActiveSequence(ControllerInstance& instance, bool mayPoll) {
    if (!mayPoll) return;
    instance.activeSequence.With(0, [](OLTMotionSequence& sequence) {
        const bool running = sequence.Poll();
        return !running || sequence.done.load();
    });
}
