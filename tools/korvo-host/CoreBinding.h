// CoreBinding: the host program's handle on the host core library and its control interface.
//
// The host program does not link the core: the plug-in loads the core by path from the working
// directory, and the host program must drive that very library, whichever file --core names.
// So the core is loaded here by its absolute path (the plug-in's later load of the same file
// then yields the same loaded library) and every control operation is resolved by name. The
// list of operations is one macro list, so a missing export is reported by name at start-up.
#pragma once

#include <string>

#include "host/KorvoCoreControl.h"

// clang-format off
#define KORVO_HOST_CONTROL_OPS(X) \
    X(kcReset) X(kcIsStarted) X(kcSetPluginMsg) \
    X(kcWaitNotifications) X(kcSetEnableEcho) X(kcFailOperation) \
    X(kcEventRead) X(kcEventText) X(kcEventLastSeq) X(kcEventOldestSeq) \
    X(kcEventCount) X(kcEventSetCapacity) X(kcLogCount) \
    X(kcLogGet) X(kcPluginCount) X(kcPluginGet) \
    X(kcDeviceCount) X(kcDeviceGet) X(kcGetInstanceState) \
    X(kcCntlSetEnabled) X(kcCntlSetLastError) X(kcPoundVarSet) \
    X(kcPoundVarGet) X(kcAxisGetInfo) X(kcAxisSetEnabled) \
    X(kcAxisSetMotors) X(kcAxisSetHoming) X(kcAxisHomeRequest) \
    X(kcMotorGetInfo) X(kcMotorSetEnabled) X(kcMotorSetScale) \
    X(kcMotorSetValues) X(kcIoFind) X(kcIoGetInfo) \
    X(kcIoGetUserWord) X(kcIoSetState) X(kcIoRegisterForeign) \
    X(kcIoCount) X(kcSignalConfigure) X(kcSignalGetInfo) \
    X(kcSignalSetState) X(kcRegFind) X(kcRegRead) \
    X(kcRegWrite) X(kcRegGetName) X(kcRegCount) \
    X(kcSpindleSetRange) X(kcSpindleSetMaxRPM) X(kcSpindleSetCommandRPM) \
    X(kcPlannerQueueMove) X(kcPlannerQueueRecord) X(kcPlannerClear) \
    X(kcPlannerFail) X(kcRigidTapSet) X(kcSyncOutputAdd) \
    X(kcSyncOutputClear) X(kcProfileSetPath) X(kcProfileGetPath) \
    X(kcProfileGet) X(kcProfileSet) X(kcProfileRemove) \
    X(kcProfileSave) X(kcProfileSetDurable) X(kcProfileFailSaves) \
    X(kcPlannerQueuePath) X(kcPlannerSetTolerance) X(kcPlannerSetFeedOverride) \
    X(kcPlannerResume) X(kcPlannerGetProgress) X(kcPlannerSetTraceFile) \
    X(kcAxisSetSoftLimits) X(kcAxisGetSoftLimits) \
    X(kcPlannerQueueProbeMove)
// clang-format on

namespace korvohost {

struct CoreApi {
#define KORVO_HOST_DECLARE(name) decltype(&::name) name = nullptr;
    KORVO_HOST_CONTROL_OPS(KORVO_HOST_DECLARE)
#undef KORVO_HOST_DECLARE
};

// The whole argument text of a recorded call: the event's own when it holds all of it, else
// read from the core (the event's cut text, marked "cut":true, if the call left the log since).
std::string EventArgs(const CoreApi& api, const KcEvent& e);

class CoreBinding {
public:
    // Loads the library at an absolute path and resolves every control operation. False with
    // a reason in *error when the file cannot be loaded or an operation is missing.
    bool Load(const std::string& path, std::string* error);
    const CoreApi& Api() const { return api; }

private:
    CoreApi api;
    void* library = nullptr;
};

}  // namespace korvohost
