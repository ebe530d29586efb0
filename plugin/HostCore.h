// The plug-in's binding to the host core library.
//
// The core is loaded on the first call of any operation: from the working directory, failing
// that from its parent (the working directory then moves there; a failed load leaves it
// where it was, so no retry ever looks further up). `core_start` must be there and is called
// once; every other operation is resolved by name and may be missing. Each wrapper
// has the host's own signature and returns -17 when the core cannot be loaded, -13 when the
// operation is missing, and the host's result otherwise. Call them qualified
// (HostCore::koCntlEnable): the unqualified names are the core's own exports, which the
// plug-in never links against.
#pragma once

#include "host/KorvoCore.h"

namespace HostCore {

constexpr int kNotLoadable = -17;
constexpr int kMissing = -13;

// Every operation the plug-in uses, in one list.
// clang-format off
#define OSTREL_HOST_OPERATIONS(X)                                                            \
    X(koAxisDeref) X(koAxisDerefAll) X(koAxisGetHomeDir) X(koAxisGetInfoStruct)              \
    X(koAxisGetMotorId) X(koAxisHomeComplete) X(koAxisMapMotor) X(koAxisRegister)            \
    X(koAxisUnmapMotor) X(koCntlEnable) X(koCntlGetPoundVar) X(koCntlGetState) X(koCntlLog)  \
    X(koCntlSetLastError) X(koDeviceRegister) X(koGuiGetWindowHandle) X(koPluginRegister)    \
    X(koIoGetInfoStruct) X(koIoGetState) X(koIoGetUserData) X(koIoRegister) X(koIoSetState)  \
    X(koIoSetUserData) X(koIoSyncSignal) X(koJogSetAccel) X(koJogSetInc) X(koMpgMoveCounts)  \
    X(koMpgSetCountsPerDetent) X(koMotionClearPlanner) X(koMotionCyclePlannerEx)             \
    X(koMotionGetRigidTapParams) X(koMotionGetSyncOutput) X(koMotionSetCycleTime)            \
    X(koMotionSetMoveID) X(koMotionSetPos) X(koMotionSetProbeComplete)                       \
    X(koMotionSetProbePos) X(koMotionSetStill) X(koMotionSetThreadingRate) X(koMotionSetVel) \
    X(koMotionSync) X(koMotorGetInfoStruct) X(koMotorRegister) X(koMotorSetHomePos)          \
    X(koProfileGetString) X(koProfileWriteDouble) X(koProfileWriteInt)                       \
    X(koProfileWriteString) X(koRegGetValue) X(koRegGetValueLong) X(koRegRegister)           \
    X(koRegSetValue) X(koRegSetValueLong) X(koSignalGetHandle) X(koSignalGetInfoStruct)      \
    X(koSignalGetState) X(koSignalSetState) X(koSpindleGetCommandRPM)                        \
    X(koSpindleGetCurrentRange) X(koSpindleGetMaxRPM) X(koSpindleSetDirection)               \
    X(koSpindleSetSensorRPM)
// clang-format on

enum class Op : int {
#define OSTREL_OP_ENUM(name) name,
    OSTREL_HOST_OPERATIONS(OSTREL_OP_ENUM)
#undef OSTREL_OP_ENUM
        Count
};

// Loads the core if it is not loaded yet. True when it is. Any thread.
bool EnsureLoaded();
// The resolved entry of an operation, or null (core not loaded, or name missing).
void* Resolved(Op op);
// Forgets the loaded core so that the next call loads again (tests).
void Unbind();

template <typename Fn>
struct Wrapper;

template <typename... Args>
struct Wrapper<int (*)(Args...)> {
    template <Op op>
    static int Call(Args... args) {
        if (!EnsureLoaded()) return kNotLoadable;
        void* entry = Resolved(op);
        if (!entry) return kMissing;
        return reinterpret_cast<int (*)(Args...)>(entry)(args...);
    }
};

#define OSTREL_OP_WRAPPER(name) \
    inline constexpr auto name = &Wrapper<decltype(&::name)>::template Call<Op::name>;
OSTREL_HOST_OPERATIONS(OSTREL_OP_WRAPPER)
#undef OSTREL_OP_WRAPPER

}  // namespace HostCore
