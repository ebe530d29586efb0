// A host core that does nothing, for measuring the plug-in's own cost.
//
// The substitute host core records every call (a JSON text under one mutex), which is the
// host's cost, not the plug-in's, and would swamp what the tick itself spends. This library
// has the same name and answers the operations a connected tick makes with KO_OK and plain
// records (every axis and motor enabled, axis n holding motor n); every other operation is
// simply missing, which the plug-in's binding answers itself. The tick benchmark loads it by
// running from the folder it is built into.
#include <cstring>

#include "host/KorvoCore.h"

extern "C" {

KO_EXPORT int core_start(void) { return KO_OK; }

KO_EXPORT int koAxisGetInfoStruct(int, int axis, KoAxisInfo* info) {
    if (info == nullptr) return KO_ERR_BAD_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    info->enabled = 1;
    info->motorIds[0] = axis;
    for (int slot = 1; slot < KO_AXIS_MOTOR_SLOTS; ++slot) info->motorIds[slot] = -1;
    info->axis = axis;
    return KO_OK;
}

KO_EXPORT int koMotorGetInfoStruct(int, int motor, KoMotorInfo* info) {
    if (info == nullptr) return KO_ERR_BAD_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    info->enabled = 1;
    info->axis = motor;
    return KO_OK;
}

KO_EXPORT int koMotionSetPos(int, int, double) { return KO_OK; }
KO_EXPORT int koMotionSetVel(int, int, double) { return KO_OK; }
KO_EXPORT int koMotionSetMoveID(int, int) { return KO_OK; }
KO_EXPORT int koSpindleSetSensorRPM(int, double) { return KO_OK; }
KO_EXPORT int koMotionSync(int) { return KO_OK; }
KO_EXPORT int koCntlEnable(int, int) { return KO_OK; }
KO_EXPORT int koCntlSetLastError(int, const char*) { return KO_OK; }

}  // extern "C"
