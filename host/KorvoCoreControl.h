/*
 * KorvoCoreControl.h: the driver's side of the substitute host core.
 *
 * The `ko...` operations of KorvoCore.h are what a plug-in calls. This second interface, exported
 * from the same library, is what the host program, tests and tools use to play the rest of the
 * host: configure the machine (axes, motors, signals, spindle, numbered variables, planner,
 * profile), act as the operator (enable the machine, write a register, switch a signal), and
 * observe every call the plug-in made (the event log).
 *
 * Nothing here is logged as a plug-in call. Control calls may be made from any thread.
 *
 * Notifications. Acting as the host, some control calls tell the plug-in about the change with
 * a host message, as the real host does: a register write sends MSG_REGISTER_CHANGED, a signal
 * change MSG_SIGNAL_CHANGED, an output switched by the host MSG_OUTPUT_CHANGED, the machine
 * enable MSG_ENABLE_CHANGED, a spindle speed MSG_SPINDLE_SPEED. The `notify` argument chooses
 * how: KC_NOTIFY_NONE (state only), KC_NOTIFY_SYNC (the plug-in's koPluginMsg is called on the
 * calling thread before the call returns) or KC_NOTIFY_ASYNC (queued to the core's host message
 * thread). When the plug-in itself changes the machine enable state with koCntlEnable, the core
 * sends MSG_ENABLE_CHANGED with the new state on its host message thread (unless switched off
 * with kcSetEnableEcho), so a plug-in that disabled the machine hears about it like any other
 * disable. The core's mutex is never held while the plug-in is called.
 *
 * Events. Every ko... call is recorded with a sequence number (1, 2, ... since the last reset),
 * the time, a small thread number, the operation name, its arguments and out-values as a JSON
 * object text (kept whole, however long), and its result. The log keeps the most recent
 * KC_DEFAULT_EVENT_CAPACITY events;
 * per-operation call counts are kept in full.
 */
#ifndef KORVO_CORE_CONTROL_H
#define KORVO_CORE_CONTROL_H

#include "host/KorvoCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KC_NOTIFY_NONE 0
#define KC_NOTIFY_SYNC 1
#define KC_NOTIFY_ASYNC 2

#define KC_DEFAULT_EVENT_CAPACITY 65536
#define KC_EVENT_OP 32
#define KC_EVENT_ARGS 384
#define KC_TEXT 512

/* ---- Whole core --------------------------------------------------------------------------- */
/* Forgets everything: instances, devices, I/O, registers, signals, profiles (files untouched),
 * events, the host log, injected failures, and the started flag. Stops the host message thread.
 * Only between plug-in sessions. */
KO_EXPORT void kcReset(void);
/* 1 once core_start has been called since the last reset. */
KO_EXPORT int kcIsStarted(void);
/* The plug-in's koPluginMsg, for notifications. NULL stops the host message thread (waiting for
 * a delivery in progress, dropping queued ones). Call with NULL before unloading the plug-in. */
KO_EXPORT void kcSetPluginMsg(KoPluginMsgFn msg);
/* Waits until no notification is queued or being delivered; 0 when idle, KO_ERR_END on
 * time-out. */
KO_EXPORT int kcWaitNotifications(int timeoutMs);
/* 1 (default): the plug-in's own koCntlEnable changes are echoed as MSG_ENABLE_CHANGED. */
KO_EXPORT void kcSetEnableEcho(int on);
/* The next `count` calls of operation `op` (e.g. "koRegRegister") fail with `code` without
 * doing anything; count 0 removes the injection, count -1 makes it permanent. */
KO_EXPORT int kcFailOperation(const char* op, int code, int count);

/* ---- Event log ---------------------------------------------------------------------------- */
typedef struct KcEvent {
    uint64_t seq;     /* 1, 2, ... since the last reset */
    int64_t timeNs;   /* monotonic, since the last reset */
    int32_t thread;   /* 1, 2, ... in order of each thread's first call */
    int32_t instance; /* host instance the call concerns, -1 when none */
    int32_t result;
    char op[KC_EVENT_OP];     /* "koRegSetValue" */
    char args[KC_EVENT_ARGS]; /* JSON object: {"reg":50331650,"name":"AXIS_DISABLE_BITS",...} */
    uint32_t argsLength;      /* length of the whole argument text; when it is KC_EVENT_ARGS or
                                 more, `args` holds the members that fit and "cut":true, and
                                 kcEventText gives the whole text */
} KcEvent;
/* Events with seq >= fromSeq that are still held, oldest first, at most `max`; returns the
 * number copied. */
KO_EXPORT int kcEventRead(uint64_t fromSeq, KcEvent* out, int max);
/* The whole argument text of event `seq`: returns its length (without the NUL) and copies as
 * much as fits into out (always NUL-terminated when size > 0); KO_ERR_NOT_FOUND when the event
 * is no longer held. The log keeps every held event's text whole: when long texts crowd its
 * text store, the oldest events leave the log (as when it is full), none keeps a cut text. */
KO_EXPORT int kcEventText(uint64_t seq, char* out, int size);
KO_EXPORT uint64_t kcEventLastSeq(void);   /* 0 when none */
KO_EXPORT uint64_t kcEventOldestSeq(void); /* oldest still held; 0 when none */
/* Calls of `op` since the last reset (NULL: all calls). */
KO_EXPORT uint64_t kcEventCount(const char* op);
/* Number of events held; discards the held events. At least 16. */
KO_EXPORT void kcEventSetCapacity(int events);

/* ---- Host log (koCntlLog, and the core's own traces with source "KorvoCore") ------------- */
typedef struct KcLogEntry {
    uint64_t seq;
    int64_t timeNs;
    int32_t instance;
    int32_t number;
    char source[KC_EVENT_OP];
    char text[KC_TEXT];
} KcLogEntry;
KO_EXPORT int kcLogCount(void);
KO_EXPORT int kcLogGet(int index, KcLogEntry* out);

/* ---- Plug-ins and devices ----------------------------------------------------------------- */
typedef struct KcPluginInfo {
    int32_t pluginHandle;
    int32_t type;
    char maker[64];
    char title[128];
    char version[32];
} KcPluginInfo;
KO_EXPORT int kcPluginCount(void);
KO_EXPORT int kcPluginGet(int index, KcPluginInfo* out);

typedef struct KcDeviceInfo {
    KoHandle handle;
    int32_t instance;
    int32_t pluginId;
    int32_t type;
    int32_t ioCount;
    int32_t registerCount;
    char name[64];
    char description[128];
} KcDeviceInfo;
KO_EXPORT int kcDeviceCount(void);
KO_EXPORT int kcDeviceGet(int index, KcDeviceInfo* out);

/* ---- Machine state and operator actions --------------------------------------------------- */
typedef struct KcInstanceState {
    int32_t enabled;
    int32_t moveId;   /* last koMotionSetMoveID */
    double cycleTime; /* last koMotionSetCycleTime, seconds */
    double threadingRate;
    int32_t spindleDirection; /* last koSpindleSetDirection */
    int32_t spindleRange;
    double spindleCommandRPM;
    double spindleSensorRPM;               /* last koSpindleSetSensorRPM */
    int32_t probeCompleteCount;            /* koMotionSetProbeComplete calls */
    int32_t motionSyncCount;               /* koMotionSync calls */
    int32_t clearPlannerCount;             /* koMotionClearPlanner calls */
    int32_t plannerPendingCycles;          /* planner cycles still queued */
    double plannerPosition[KO_MAX_MOTORS]; /* where the planner's next cycle starts, counts */
    double probePosition[KO_MAX_MOTORS];   /* last koMotionSetProbePos */
    int32_t mpgCountsPerDetent[KO_MAX_MPGS];
    int32_t mpgCounts[KO_MAX_MPGS]; /* sum of koMpgMoveCounts */
    char lastError[KC_TEXT];
    /* The last probing move (kcPlannerQueueProbeMove): 0 none, 1 queued, 2 its cycles handed
     * out, 3 and up: 1 + the cycles handed out after them. From 4 on the plug-in has seen the
     * move end (it finishes its probe on the first cycle of another type, before it asks for
     * the next). */
    int32_t probeMoveStage;
} KcInstanceState;
KO_EXPORT int kcGetInstanceState(int instance, KcInstanceState* out);

KO_EXPORT int kcCntlSetEnabled(int instance, int enabled, int notify);
KO_EXPORT int kcCntlSetLastError(int instance, const char* text);
KO_EXPORT int kcPoundVarSet(int instance, int variable, double value);
KO_EXPORT int kcPoundVarGet(int instance, int variable, double* value);

/* ---- Axes and motors ---------------------------------------------------------------------- */
/* Defaults after a reset: axis n holds motor n in slot 0, axes 0..2 and motors 0..2 enabled,
 * 1000 counts per unit, 50000 counts/s, 500000 counts/s^2, home direction -1, home speed 50 %. */
KO_EXPORT int kcAxisGetInfo(int instance, int axis, KoAxisInfo* out);
KO_EXPORT int kcAxisSetEnabled(int instance, int axis, int enabled);
/* Six motor ids (slot 0 = master), -1 for an empty slot; ids outside -1..7 are refused. */
KO_EXPORT int kcAxisSetMotors(int instance, int axis, const int32_t motorIds[KO_AXIS_MOTOR_SLOTS]);
KO_EXPORT int kcAxisSetHoming(int instance, int axis, double homeOffset, double homeSpeedPercent,
                              int homeDirection);
/* The operator asks to home an axis: the axis is marked homing and not homed, and the plug-in
 * is told with MSG_HOME_AXIS (axis, 0). */
KO_EXPORT int kcAxisHomeRequest(int instance, int axis, int notify);
KO_EXPORT int kcMotorGetInfo(int instance, int motor, KoMotorInfo* out);
KO_EXPORT int kcMotorSetEnabled(int instance, int motor, int enabled);
KO_EXPORT int kcMotorSetScale(int instance, int motor, double countsPerUnit, double maxVelocity,
                              double maxAccel);
KO_EXPORT int kcMotorSetValues(int instance, int motor, int32_t valueA, int32_t valueB,
                               int32_t flag);

/* ---- I/O and host signals ----------------------------------------------------------------- */
/* First I/O of the instance's devices with that name (names repeat across instances). */
KO_EXPORT int kcIoFind(int instance, const char* name, KoHandle* io);
KO_EXPORT int kcIoGetInfo(KoHandle io, KoIoInfo* out);
/* The 32-bit word user data pointed to when koIoSetUserData was called (0 if none). */
KO_EXPORT int kcIoGetUserWord(KoHandle io, uint32_t* word);
/* The host switches an I/O; for an output, notifies MSG_OUTPUT_CHANGED (handle, state). */
KO_EXPORT int kcIoSetState(KoHandle io, int state, int notify);
/* An I/O of a device that is not the plug-in's (another plug-in), with its own user data. */
KO_EXPORT int kcIoRegisterForeign(int instance, const char* name, const char* description, int type,
                                  uint32_t userWord, KoHandle* io);
KO_EXPORT int kcIoCount(int instance);

/* Enables a signal and maps it to an I/O (KO_HANDLE_NONE: unmapped). */
KO_EXPORT int kcSignalConfigure(int instance, int signalId, int enabled, int activeLow,
                                KoHandle io);
KO_EXPORT int kcSignalGetInfo(int instance, int signalId, KoSignalInfo* out);
/* The host changes a signal: notifies MSG_SIGNAL_CHANGED (id, state); a signal mapped to an
 * output also switches the output (state xor active-low) and notifies MSG_OUTPUT_CHANGED. */
KO_EXPORT int kcSignalSetState(int instance, int signalId, int state, int notify);

/* ---- Registers ---------------------------------------------------------------------------- */
KO_EXPORT int kcRegFind(int instance, const char* name, KoHandle* reg);
KO_EXPORT int kcRegRead(KoHandle reg, double* value);
/* The host writes a register: notifies MSG_REGISTER_CHANGED (handle, 0). */
KO_EXPORT int kcRegWrite(KoHandle reg, double value, int notify);
KO_EXPORT int kcRegGetName(KoHandle reg, char* name, int size);
KO_EXPORT int kcRegCount(int instance);

/* ---- Spindle ------------------------------------------------------------------------------ */
KO_EXPORT int kcSpindleSetRange(int instance, int range);
KO_EXPORT int kcSpindleSetMaxRPM(int instance, int range, double maxRPM);
/* The host commands a speed: notifies MSG_SPINDLE_SPEED (0, rpm truncated). */
KO_EXPORT int kcSpindleSetCommandRPM(int instance, double rpm, int notify);

/* ---- Planner ------------------------------------------------------------------------------ */
/* Without queued motion the planner returns idle cycles: no valid motor entry, motion type 0,
 * the last move id, no synchronised outputs. */
/* A straight move of the motors in motorMask to target (counts) over durationMs cycles, then one
 * motor-stop cycle (type 15) reporting those motors stopped. syncLine -1: none; else its first
 * cycle carries that synchronised-output line. */
KO_EXPORT int kcPlannerQueueMove(int instance, uint32_t motorMask,
                                 const double target[KO_MAX_MOTORS], int durationMs, int moveId,
                                 int syncLine);
/* A probing move: as kcPlannerQueueMove, its cycles of motion type 7 (KO_MOTION_PROBE) until
 * the motor-stop cycle. A plug-in whose probe fires clears the planner, which drops the rest. */
KO_EXPORT int kcPlannerQueueProbeMove(int instance, uint32_t motorMask,
                                      const double target[KO_MAX_MOTORS], int durationMs,
                                      int moveId);
/* The given record, `repeat` times (motion types such as threading, rigid tap, probe). */
KO_EXPORT int kcPlannerQueueRecord(int instance, const KoPlannerRecord* record, int repeat);
/* As koMotionClearPlanner: raw work is dropped at once; path motion in progress brakes along
 * the path within the limits (progress state 3), then the rest of the program is dropped and the
 * motors are reported stopped. Moves queued after the call run afterwards. */
KO_EXPORT int kcPlannerClear(int instance);
/* The next `count` planner calls return `code` (non-zero) instead of a cycle. */
KO_EXPORT int kcPlannerFail(int instance, int code, int count);
KO_EXPORT int kcRigidTapSet(int instance, const KoRigidTapRecord* record);
/* Adds an output with its state to a synchronised-output line. */
KO_EXPORT int kcSyncOutputAdd(int instance, int line, KoHandle io, int state);
KO_EXPORT int kcSyncOutputClear(int instance, int line);

/* ---- Path planning: part programs --------------------------------------------------------- */
/* A program's moves in machine units, as a G-code reader hands them to the host's planner after
 * it has applied work offsets, tool length and units. The planner plans them into one record per
 * millisecond: each axis's motors (the master and its slaves) follow the axis through their
 * counts per unit, within each axis's velocity and acceleration (an axis is as fast as its slowest
 * motor), and motors that come to rest get a motor-stop cycle: at the end of what is queued,
 * before a dwell or pause, after a stop; not at exact-stop corners inside a program. A path move
 * waits until koMotionSetStill confirms the motors it moves that were reported stopped (2 s at
 * most). A move starts where the previous one ended (or where the planner will stand once the
 * raw work queued before it is done). docs/korvo-host.md tells the planner's rules in full. */
#define KC_PATH_RAPID 0  /* straight, at the axes' maximum velocity */
#define KC_PATH_LINE 1   /* straight, at `feed` */
#define KC_PATH_ARC_CW 2 /* circular in `plane` around `centre`, helical along the third axis */
#define KC_PATH_ARC_CCW 3
#define KC_PATH_DWELL 4 /* motors at rest for `dwellSeconds` */
#define KC_PATH_PAUSE 5 /* motors at rest; the planner holds the rest until kcPlannerResume */
/* Spindle-synchronised moves. THREAD: straight at `feed` (pitch x spindle RPM), with an exact stop
 * at both ends; its cycles carry motion type 4 (threading). RIGID_TAP: Z (axis 2) taps from where
 * it stands down to end[2] at `feed` units per minute and the board brings it back: one cycle of
 * motion type 6 after which the axes stand where the tap began; the rigid-tap record
 * (koMotionGetRigidTapParams) then holds the tap, with the host's commanded spindle speed and
 * direction and #4005 = 94 (units per minute). */
#define KC_PATH_THREAD 6
#define KC_PATH_RIGID_TAP 7

typedef struct KcPathMove {
    int32_t kind;            /* KC_PATH_... */
    int32_t line;            /* program line number, for progress and errors; 0 when none */
    int32_t moveId;          /* carried into the records' move id */
    int32_t plane;           /* 17 (XY), 18 (ZX), 19 (YZ): arcs */
    double end[KO_MAX_AXES]; /* end point of every axis, machine units (unmoved axes repeat) */
    double centre[3];        /* arc centre in X, Y, Z machine units (the plane's two count) */
    int32_t turns;           /* full turns beyond the sweep from start to end (which is a whole
                                turn when the end is on the start) */
    int32_t syncLine;        /* synchronised-output line switched on the move's first cycle, -1 */
    double feed;             /* units per minute (LINE, ARC) before the feed override */
    double dwellSeconds;     /* DWELL */
    int32_t exactStop;       /* 1: come to rest at the end of this move whatever the tolerance */
    int32_t reserved;
} KcPathMove;

/* Appends a move; KO_ERR_BAD_ARGUMENT for a non-finite value, a LINE or ARC without a positive
 * feed, an arc whose start and end are not on one circle around `centre` (within 0.001 units
 * of radius or 0.05 % of it), a bad plane, a negative dwell, or a move that leaves an axis's
 * soft limits (traced to the host log: "Planner: line L leaves the soft limits of axis A").
 * Nothing is queued then. */
KO_EXPORT int kcPlannerQueuePath(int instance, const KcPathMove* move);
/* Largest distance the planned path may leave the programmed one at a corner, units (0: exact
 * stop at every corner; the default). Applies to the corners of moves queued afterwards; it is
 * also the chord error allowed on arcs (0.001 units when 0). */
KO_EXPORT int kcPlannerSetTolerance(int instance, double units);
/* Feed override, 0.0 .. 2.0 (1.0 = 100 %, the default); rapids are not overridden. Takes effect
 * at once, the path speed changing within the acceleration; 0 holds the motion. */
KO_EXPORT int kcPlannerSetFeedOverride(int instance, double fraction);
/* Ends a PAUSE the planner is holding (nothing otherwise). */
KO_EXPORT int kcPlannerResume(int instance);

typedef struct KcPlannerProgress {
    int32_t state; /* 0 idle, 1 moving, 2 paused, 3 stopping (decelerating after a clear) */
    int32_t line;  /* program line of the move being executed, 0 when idle */
    int32_t moveId;
    int32_t movesDone;   /* path moves finished since the last kcPlannerClear or reset */
    int32_t movesQueued; /* path moves not yet finished */
    int32_t reserved;
    double feed;           /* current path speed, units per minute */
    double elapsedSeconds; /* planner cycles given since the first path move after idle, / 1000 */
} KcPlannerProgress;
KO_EXPORT int kcPlannerGetProgress(int instance, KcPlannerProgress* out);
/* Writes every cycle the planner gives from now on as a CSV line to `path` ("ms,line,moveId,
 * type,m0..m7" in counts); NULL or "" stops. */
KO_EXPORT int kcPlannerSetTraceFile(int instance, const char* path);

/* Soft limits of an axis in machine units; min >= max switches them off (the default). */
KO_EXPORT int kcAxisSetSoftLimits(int instance, int axis, double minimum, double maximum);
KO_EXPORT int kcAxisGetSoftLimits(int instance, int axis, double* minimum, double* maximum);

/* ---- Machine profile ---------------------------------------------------------------------- */
/* Binds the instance's profile to a file and loads it: a missing file starts empty; a corrupt
 * one yields what can be read, with a trace per bad line in the host log. NULL or "": memory
 * only. Every later write saves the whole file atomically (temporary file, flush, rename)
 * when a value changed. */
KO_EXPORT int kcProfileSetPath(int instance, const char* path);
KO_EXPORT int kcProfileGetPath(int instance, char* path, int size);
/* KO_ERR_NOT_FOUND when the key is missing. */
KO_EXPORT int kcProfileGet(int instance, const char* section, const char* key, char* value,
                           int size);
KO_EXPORT int kcProfileSet(int instance, const char* section, const char* key, const char* value);
KO_EXPORT int kcProfileRemove(int instance, const char* section, const char* key);
KO_EXPORT int kcProfileSave(int instance);
/* 1: also fsync the temporary file before the rename (default 0: flush only). */
KO_EXPORT void kcProfileSetDurable(int durable);
/* Fault injection: the next `count` saves of the instance write only `bytes` bytes of the
 * temporary file and stop there as if the process had died (no rename), returning KO_ERR_IO. */
KO_EXPORT int kcProfileFailSaves(int instance, int bytes, int count);

#ifdef __cplusplus
}
#endif

#endif /* KORVO_CORE_CONTROL_H */
