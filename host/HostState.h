// HostState: the plain records the substitute host core keeps for each kind of host object.
//
// These are the host's side of the objects a plug-in registers or reads: axes, motors, host
// signals and one instance's machine state, and the handle-addressed devices, I/O and
// registers. They carry no behaviour; HostCore owns them and its mutex guards them. Handles
// index the device, I/O and register tables (see KorvoCore.h for the handle layout).
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/KorvoCore.h"
#include "host/MachineProfile.h"
#include "host/planner/HostPlanner.h"

namespace korvo {

struct HostAxis {
    bool registered = false;
    bool enabled = false;
    std::array<int, KO_AXIS_MOTOR_SLOTS> motors{-1, -1, -1, -1, -1, -1};
    int homeDirection = -1;
    double homeOffset = 0.0;
    double homeSpeedPercent = 50.0;
    bool homed = false;
    bool homing = false;
    double jogAccel = 0.0;
    double jogIncrement = 0.0;
    double softMinimum = 0.0;  // machine units; off while softMinimum >= softMaximum
    double softMaximum = 0.0;
};

struct HostMotor {
    bool registered = false;
    bool enabled = false;
    double countsPerUnit = 1000.0;
    double maxVelocity = 50000.0;
    double maxAccel = 500000.0;
    int valueA = 0;
    int valueB = 0;
    int flag = 0;
    double homePosition = 0.0;
    double position = 0.0;
    double velocity = 0.0;
    int stillCount = 0;
};

struct HostSignal {
    bool enabled = false;
    bool activeLow = false;
    KoHandle io = KO_HANDLE_NONE;
    int state = 0;
};

struct SyncOutput {
    KoHandle io;
    int state;
};

// One host instance: the machine the plug-in drives and what the plug-in last told it. The
// ko... and kc... wrappers check their arguments, record the call and delegate here whatever
// the host itself does in answer (HostInstance.cpp). Called under the core's mutex.
struct HostInstance {
    // The planner's next record for the plug-in (koMotionCyclePlannerEx): 0, or the planner's
    // status. With a record the instance keeps what it starts: a part program's rigid tap (the
    // record the plug-in reads, with the host's spindle command and #4005 = 94), the stage of a
    // probing move, and the programmed feed of the path move (#2134). *notice: what the planner
    // has to say for the trace, or null.
    int NextPlannerRecord(KoPlannerRecord* record, int64_t nowNs, const char** notice);
    // The motors are where the plug-in put them (a sync, the end of a probing move): the planner
    // goes on from there.
    void PlannerFromMotors();

    std::array<HostAxis, KO_MAX_AXES> axes;
    std::array<HostMotor, KO_MAX_MOTORS> motors;
    std::vector<HostSignal> signals = std::vector<HostSignal>(KO_MAX_SIGNALS);
    bool enabled = false;
    std::string lastError;
    std::map<int, double> poundVars;
    // Spindle
    int spindleRange = 0;
    std::array<double, KO_MAX_SPINDLE_RANGES> spindleMaxRPM{};
    double spindleCommandRPM = 0.0;
    int spindleDirection = 0;
    double spindleSensorRPM = 0.0;
    // Motion
    int moveId = 0;
    double cycleTime = 0.0;
    double threadingRate = 0.0;
    int probeCompleteCount = 0;
    int probeMoveStage = 0;  // KcInstanceState::probeMoveStage
    int motionSyncCount = 0;
    int clearPlannerCount = 0;
    std::array<double, KO_MAX_MOTORS> probePosition{};
    std::array<int, KO_MAX_MPGS> mpgCountsPerDetent{};
    std::array<int, KO_MAX_MPGS> mpgCounts{};
    HostPlanner planner;
    KoRigidTapRecord rigidTap{};
    std::map<int, std::vector<SyncOutput>> syncLines;
    int syncCursorLine = -1;
    size_t syncCursor = 0;
    MachineProfile profile;
};

struct HostDevice {
    int instance = 0;
    int pluginId = 0;
    int type = 0;
    std::string name;
    std::string description;
    bool foreign = false;  // the host's own stand-in for another plug-in's device
};

struct HostIo {
    KoHandle device = KO_HANDLE_NONE;
    int instance = 0;
    int type = KO_IO_INPUT;
    std::string name;
    std::string description;
    int state = 0;
    void* userData = nullptr;
    uint32_t userWord = 0;  // what userData pointed to when it was given
};

struct HostRegister {
    KoHandle device = KO_HANDLE_NONE;
    int instance = 0;
    int flags = 0;
    std::string name;
    std::string description;
    double value = 0.0;
};

struct PluginRegistration {
    int pluginHandle = 0;
    int type = 0;
    std::string maker;
    std::string title;
    std::string version;
};

// A host message for the plug-in, delivered after the core's mutex is released.
struct Notification {
    int instance;
    int message;
    int param1;
    int param2;
};

}  // namespace korvo
