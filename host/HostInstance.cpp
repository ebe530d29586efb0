// HostInstance: what the host does in answer to the plug-in's motion calls (see HostState.h).
#include "host/HostState.h"

namespace korvo {

int HostInstance::NextPlannerRecord(KoPlannerRecord* record, int64_t nowNs, const char** notice) {
    const int r = planner.Next(record, nowNs);
    *notice = planner.TakeNotice();
    if (r != 0) return r;
    // A rigid tap from a part program: the record the plug-in reads, with the speed and
    // direction the host commands and the planner's feed in units per minute.
    KoRigidTapRecord tap{};
    if (planner.TakeRigidTap(&tap)) {
        tap.spindleRPM = spindleCommandRPM;
        tap.spindleDirection = signals[static_cast<size_t>(SIG_SPINDLE_REV)].state != 0 ? -1 : 1;
        rigidTap = tap;
        poundVars[KO_VAR_FEED_MODE] = 94.0;
    }
    // A probing move (kcPlannerQueueProbeMove set stage 1) starts with its first probe record;
    // the stage then counts the records after it.
    if (probeMoveStage == 1 && record->motionType == KO_MOTION_PROBE) {
        probeMoveStage = 2;
    } else if (probeMoveStage >= 2 && probeMoveStage < 1000 &&
               record->motionType != KO_MOTION_PROBE) {
        ++probeMoveStage;
    }
    // The board gets the programmed feed of the path move being planned with every motion
    // block (variable 2134), e.g. for the torch height control's speed threshold.
    if (planner.PathActive()) poundVars[KO_VAR_BLOCK_VALUE] = planner.CommandedFeed();
    return 0;
}

void HostInstance::PlannerFromMotors() {
    double positions[KO_MAX_MOTORS];
    for (int m = 0; m < KO_MAX_MOTORS; ++m) positions[m] = motors[m].position;
    planner.SetPositions(positions);
}

}  // namespace korvo
