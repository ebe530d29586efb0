/*
 * KorvoCore.h: the Korvo host core interface as a plug-in sees it.
 *
 * The host core is a shared library ("libKorvoCore.so" here, "KorvoCore.dll" on Windows) that
 * a motion plug-in loads from the working directory on its first host call. It exports
 * `core_start` and the 62 `ko...` operations declared below; the plug-in resolves them by name.
 * The plug-in in turn exports nine `koPlugin...` entry points that the host program calls; their
 * signatures are the typedefs at the end of this file.
 *
 * The header is plain C so that the plug-in's binding, the substitute host core and any other
 * host can share it: fixed-width types only, no classes, no exceptions. Every operation returns
 * an int status: KO_OK (0) on success, one of the negative KO_ERR_... codes otherwise. Values come
 * back through out-parameters.
 *
 * Handles. Host objects (device, I/O signal, register, host signal) are named by a KoHandle, a
 * positive 32-bit integer: the object kind in bits 24..30 (KO_HANDLE_KIND_...) and an index in
 * bits 0..23. 0 and negative values are never valid handles. A handle fits a 32-bit host
 * message parameter, which is how the host passes an output (message 1012) or a register
 * (message 1022) to the plug-in.
 *
 * Info structures are filled by the host and only read by the plug-in. Their sizes and the
 * offsets the plug-in reads are fixed here and checked by static assertions; "reserved" bytes
 * are zero.
 *
 * Threads: every operation may be called from any thread (host message threads, the plug-in's
 * GUI thread, its timer threads). None blocks for longer than a file write (profile writes).
 */
#ifndef KORVO_CORE_H
#define KORVO_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define KO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(_WIN32)
#define KO_EXPORT __declspec(dllexport)
#else
#define KO_EXPORT __attribute__((visibility("default")))
#endif

/* ---- Status codes ------------------------------------------------------------------------- */
/* The plug-in's own wrappers add -13 (operation missing) and -17 (core not loadable); the host
 * never returns those two, nor -19 (the plug-in's load failure). */
#define KO_OK 0
#define KO_ERR_BAD_INSTANCE (-1) /* instance number outside 0..KO_MAX_INSTANCES-1 */
#define KO_ERR_BAD_HANDLE (-2)   /* handle of the wrong kind or never issued */
#define KO_ERR_BAD_INDEX (-3)    /* axis, motor, slot, MPG, range or variable out of range */
#define KO_ERR_BAD_ARGUMENT (-4) /* null pointer, empty name, bad size */
#define KO_ERR_NOT_FOUND (-5)    /* nothing mapped there (axis slot without motor, ...) */
#define KO_ERR_FULL (-6)         /* no room for another device, I/O or register */
#define KO_ERR_END (-7)          /* koMotionGetSyncOutput: no further output on that line */
#define KO_ERR_NOT_STARTED (-8)  /* called before core_start */
#define KO_ERR_IO (-9)           /* the profile file could not be written */
#define KO_ERR_INJECTED (-10)    /* a failure injected by the host's control interface */
#define KO_ERR_INTERNAL (-11)    /* the host failed inside (out of memory, ...) */

/* ---- Limits ------------------------------------------------------------------------------- */
#define KO_MAX_INSTANCES 6
#define KO_MAX_AXES 8
#define KO_MAX_MOTORS 8
#define KO_AXIS_MOTOR_SLOTS 6 /* slot 0 is the axis's master motor */
#define KO_MAX_MPGS 3
#define KO_MAX_SIGNALS 2048 /* host signal ids 0..2047 per instance */
#define KO_MAX_POUND_VARS 10000
#define KO_MAX_SPINDLE_RANGES 16
#define KO_PLANNER_MOTORS 32 /* motor entries in a planner record; plug-ins use 0..7 */

/* ---- Handles ------------------------------------------------------------------------------ */
typedef int32_t KoHandle;
#define KO_HANDLE_NONE 0
#define KO_HANDLE_KIND_DEVICE 1
#define KO_HANDLE_KIND_IO 2
#define KO_HANDLE_KIND_REGISTER 3
#define KO_HANDLE_KIND_SIGNAL 4
#define KO_HANDLE_KIND(h) (((uint32_t)(h) >> 24) & 0x7Fu)
#define KO_HANDLE_INDEX(h) ((uint32_t)(h)&0x00FFFFFFu)
#define KO_MAKE_HANDLE(kind, index) ((KoHandle)((((uint32_t)(kind)) << 24) | ((index)&0x00FFFFFFu)))

/* ---- Values the host expects of a motion plug-in ------------------------------------------ */
#define KO_PLUGIN_TYPE_MOTION 59     /* koPluginRegister type */
#define KO_DEVICE_TYPE_MOTION 0x1C7B /* koDeviceRegister type (7291) */
#define KO_IO_INPUT 1                /* koIoRegister type */
#define KO_IO_OUTPUT 2
#define KO_REG_FLAGS_PLUGIN 16    /* koRegRegister flags used for every plug-in register */
#define KO_CNTL_STATE_ENABLED 0x1 /* koCntlGetState bit: machine control enabled */

/* ---- Host messages (koPluginMsg / koPluginAsyncMsg: instance, message, param1, param2) ------- */
#define MSG_ABORT_MOTION 1002
#define MSG_CONFIG_CHANGED 1003
#define MSG_DISABLE 1004
#define MSG_ENABLE_CHANGED 1008 /* param1: 1 enabled, 0 disabled */
#define MSG_HOME_AXIS 1010      /* param1: axis */
#define MSG_HOME_AXIS_DONE 1011
#define MSG_OUTPUT_CHANGED 1012 /* param1: I/O handle, param2: state */
#define MSG_PROBE_SELECT 1015   /* param1: probe number 0..3 */
#define MSG_SIGNAL_CHANGED 1018 /* param1: signal id, param2: state */
#define MSG_START 1019
#define MSG_THREADING_OFF 1020
#define MSG_STOP 1021
#define MSG_REGISTER_CHANGED 1022 /* param1: register handle, param2: 0 */
#define MSG_SPINDLE_SPEED 1023    /* param2: commanded RPM */
#define MSG_FIRST 1002
#define MSG_LAST 1023

/* ---- Host signal ids (this host's numbering) ---------------------------------------------- */
#define SIG_MOTOR_HOME_0 65        /* + motor: home switch of motor m */
#define SIG_MOTOR_LIMIT_MINUS_0 97 /* + motor: minus limit of motor m */
#define SIG_MOTOR_LIMIT_PLUS_0 129 /* + motor: plus limit of motor m */
#define SIG_PROBE 161              /* probe 0 (digitize) */
#define SIG_ESTOP 164
#define SIG_THC_ARC_OK 165
#define SIG_THC_UP 166
#define SIG_THC_DOWN 167
#define SIG_PROBE_1 183
#define SIG_PROBE_2 184
#define SIG_PROBE_3 185
#define SIG_THC_MODE 1112
#define SIG_MPG_INHIBIT 1114 /* MPGs are live while this signal is off */
#define SIG_SPINDLE_ON 1141
#define SIG_SPINDLE_FWD 1142
#define SIG_SPINDLE_REV 1143

/* ---- Planner and machine values --------------------------------------------------------- */
#define KO_MOTION_NORMAL 0
#define KO_MOTION_THREADING 4
#define KO_MOTION_RIGID_TAP 6
#define KO_MOTION_PROBE 7
#define KO_MOTION_MOTOR_STOP 15
#define KO_VAR_BLOCK_VALUE 2134 /* numbered variable sent with every motion block */
#define KO_VAR_FEED_MODE 4005   /* 94 = feed per minute, otherwise per revolution */

/* ---- Info structures ---------------------------------------------------------------------- */

/* Axis information, 128 bytes (koAxisGetInfoStruct). Motor ids are 0..7, -1 for an empty slot. */
typedef struct KoAxisInfo {
    int32_t enabled;                       /*   0 */
    int32_t motorIds[KO_AXIS_MOTOR_SLOTS]; /*   4: slot 0 = master */
    int32_t homeDirection;                 /*  28: as koAxisGetHomeDir, -1 or +1 */
    double homeOffset;                     /*  32: units */
    double homeSpeedPercent;               /*  40: 0..100 */
    int32_t homed;                         /*  48: set by koAxisHomeComplete, cleared by Deref */
    int32_t homing;                        /*  52: set by the host's home request */
    double jogAccel;                       /*  56: last koJogSetAccel */
    double jogIncrement;                   /*  64: last koJogSetInc */
    int32_t registered;                    /*  72: koAxisRegister was called */
    int32_t axis;                          /*  76: the axis number itself */
    double softMinimum;                    /*  80: units; no soft limits while >= softMaximum */
    double softMaximum;                    /*  88: units */
    uint8_t reserved[32];                  /*  96 */
} KoAxisInfo;
KO_STATIC_ASSERT(sizeof(KoAxisInfo) == 128, "axis info is 128 bytes");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, enabled) == 0, "axis enabled at 0");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, motorIds) == 4, "axis motor ids at 4");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, homeDirection) == 28, "axis home direction at 28");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, homeOffset) == 32, "axis home offset at 32");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, homeSpeedPercent) == 40, "axis home speed at 40");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, homed) == 48, "axis homed at 48");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, homing) == 52, "axis homing at 52");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, jogAccel) == 56, "axis jog accel at 56");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, jogIncrement) == 64, "axis jog increment at 64");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, registered) == 72, "axis registered at 72");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, axis) == 76, "axis number at 76");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, softMinimum) == 80, "axis soft minimum at 80");
KO_STATIC_ASSERT(offsetof(KoAxisInfo, softMaximum) == 88, "axis soft maximum at 88");

/* Motor information, 80 bytes (koMotorGetInfoStruct). Velocities and accelerations are in
 * counts per second (per second squared); dividing by countsPerUnit gives units. */
typedef struct KoMotorInfo {
    int32_t enabled;      /*  0 */
    int32_t axis;         /*  4: host axis the motor is mapped to, -1 = none */
    double countsPerUnit; /*  8 */
    double maxVelocity;   /* 16: counts/s */
    double maxAccel;      /* 24: counts/s^2 */
    int32_t valueA;       /* 32: host motor value A, passed to the board unchanged */
    int32_t valueB;       /* 36: host motor value B */
    int32_t flag;         /* 40: host motor flag, 0 or 1 */
    int32_t registered;   /* 44: koMotorRegister was called */
    double homePosition;  /* 48: last koMotorSetHomePos, counts */
    double position;      /* 56: last koMotionSetPos, counts */
    double velocity;      /* 64: last koMotionSetVel, counts/s */
    int32_t stillCount;   /* 72: koMotionSetStill calls for this motor */
    int32_t motor;        /* 76: the motor number itself */
} KoMotorInfo;
KO_STATIC_ASSERT(sizeof(KoMotorInfo) == 80, "motor info is 80 bytes");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, enabled) == 0, "motor enabled at 0");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, axis) == 4, "motor axis at 4");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, countsPerUnit) == 8, "counts per unit at 8");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, maxVelocity) == 16, "max velocity at 16");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, maxAccel) == 24, "max accel at 24");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, valueA) == 32, "value A at 32");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, valueB) == 36, "value B at 36");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, flag) == 40, "flag at 40");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, registered) == 44, "registered at 44");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, homePosition) == 48, "home position at 48");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, position) == 56, "position at 56");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, velocity) == 64, "velocity at 64");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, stillCount) == 72, "still count at 72");
KO_STATIC_ASSERT(offsetof(KoMotorInfo, motor) == 76, "motor number at 76");

/* I/O information, 160 bytes (koIoGetInfoStruct). Texts are NUL-terminated, cut to fit. */
#define KO_IO_TEXT 64
typedef struct KoIoInfo {
    KoHandle handle;              /*   0 */
    KoHandle device;              /*   4: owning device */
    int32_t type;                 /*   8: KO_IO_INPUT or KO_IO_OUTPUT */
    int32_t mappedSignal;         /*  12: host signal id mapped to this I/O, -1 = none */
    int32_t state;                /*  16: 0 or 1 */
    int32_t instance;             /*  20: host instance of the owning device */
    char name[KO_IO_TEXT];        /*  24 */
    char description[KO_IO_TEXT]; /*  88 */
    uint8_t reserved[8];          /* 152 */
} KoIoInfo;
KO_STATIC_ASSERT(sizeof(KoIoInfo) == 160, "I/O info is 160 bytes");
KO_STATIC_ASSERT(offsetof(KoIoInfo, handle) == 0, "I/O handle at 0");
KO_STATIC_ASSERT(offsetof(KoIoInfo, device) == 4, "I/O device at 4");
KO_STATIC_ASSERT(offsetof(KoIoInfo, type) == 8, "I/O type at 8");
KO_STATIC_ASSERT(offsetof(KoIoInfo, mappedSignal) == 12, "I/O mapped signal at 12");
KO_STATIC_ASSERT(offsetof(KoIoInfo, state) == 16, "I/O state at 16");
KO_STATIC_ASSERT(offsetof(KoIoInfo, instance) == 20, "I/O instance at 20");
KO_STATIC_ASSERT(offsetof(KoIoInfo, name) == 24, "I/O name at 24");
KO_STATIC_ASSERT(offsetof(KoIoInfo, description) == 88, "I/O description at 88");

/* Host signal information, 64 bytes (koSignalGetInfoStruct). */
typedef struct KoSignalInfo {
    int32_t signalId;     /*  0 */
    int32_t enabled;      /*  4 */
    int32_t activeLow;    /*  8 */
    KoHandle mappedIo;    /* 12: I/O handle the signal follows, KO_HANDLE_NONE = none */
    int32_t state;        /* 16: 0 or 1 */
    int32_t instance;     /* 20 */
    uint8_t reserved[40]; /* 24 */
} KoSignalInfo;
KO_STATIC_ASSERT(sizeof(KoSignalInfo) == 64, "signal info is 64 bytes");
KO_STATIC_ASSERT(offsetof(KoSignalInfo, signalId) == 0, "signal id at 0");
KO_STATIC_ASSERT(offsetof(KoSignalInfo, enabled) == 4, "signal enabled at 4");
KO_STATIC_ASSERT(offsetof(KoSignalInfo, activeLow) == 8, "signal active-low at 8");
KO_STATIC_ASSERT(offsetof(KoSignalInfo, mappedIo) == 12, "signal mapped I/O at 12");
KO_STATIC_ASSERT(offsetof(KoSignalInfo, state) == 16, "signal state at 16");
KO_STATIC_ASSERT(offsetof(KoSignalInfo, instance) == 20, "signal instance at 20");

/* One motor entry of a planner record, 80 bytes. */
typedef struct KoPlannerMotor {
    int32_t valid;         /*  0: non-zero = the entry holds a position */
    int32_t skip;          /*  4: negative = skip the motor */
    uint8_t reserved0[16]; /*  8 */
    double position;       /* 24: counts */
    uint8_t reserved1[32]; /* 32 */
    int32_t offset;        /* 64: counts added to the position */
    int32_t reserved2;     /* 68 */
    int32_t stopReport;    /* 72: non-zero = the planner reports the motor stopped */
    int32_t reserved3;     /* 76 */
} KoPlannerMotor;
KO_STATIC_ASSERT(sizeof(KoPlannerMotor) == 80, "planner motor entry is 80 bytes");
KO_STATIC_ASSERT(offsetof(KoPlannerMotor, valid) == 0, "valid at 0");
KO_STATIC_ASSERT(offsetof(KoPlannerMotor, skip) == 4, "skip at 4");
KO_STATIC_ASSERT(offsetof(KoPlannerMotor, position) == 24, "position at 24");
KO_STATIC_ASSERT(offsetof(KoPlannerMotor, offset) == 64, "offset at 64");
KO_STATIC_ASSERT(offsetof(KoPlannerMotor, stopReport) == 72, "stop report at 72");

/* One planner cycle, 2600 bytes (koMotionCyclePlannerEx): one millisecond of motion. */
typedef struct KoPlannerRecord {
    KoPlannerMotor motors[KO_PLANNER_MOTORS]; /*    0 */
    uint8_t reserved0[8];                     /* 2560 */
    int32_t motionType;                       /* 2568: KO_MOTION_... */
    uint8_t reserved1[12];                    /* 2572 */
    int32_t moveId;                           /* 2584 */
    int32_t reserved2;                        /* 2588 */
    int32_t syncOutputLine;                   /* 2592: -1 = no synchronised outputs */
    int32_t reserved3;                        /* 2596 */
} KoPlannerRecord;
KO_STATIC_ASSERT(sizeof(KoPlannerRecord) == 2600, "planner record is 2600 bytes");
KO_STATIC_ASSERT(offsetof(KoPlannerRecord, motors) == 0, "motor entries at 0");
KO_STATIC_ASSERT(offsetof(KoPlannerRecord, motionType) == 2568, "motion type at 2568");
KO_STATIC_ASSERT(offsetof(KoPlannerRecord, moveId) == 2584, "move id at 2584");
KO_STATIC_ASSERT(offsetof(KoPlannerRecord, syncOutputLine) == 2592, "sync line at 2592");

/* The host's rigid-tap move, 5376 bytes (koMotionGetRigidTapParams). Two sets of planner motor
 * entries: the bottom of the tap (position at 24 + 80 m) and its start (at 2584 + 80 m). */
typedef struct KoRigidTapRecord {
    KoPlannerMotor end[KO_PLANNER_MOTORS];   /*    0: position = bottom, counts */
    KoPlannerMotor start[KO_PLANNER_MOTORS]; /* 2560: position = start, counts */
    uint8_t reserved0[96];                   /* 5120 */
    double feedRate;                         /* 5216: units/min (G94) or units/rev */
    double spindleRPM;                       /* 5224 */
    uint8_t reserved1[128];                  /* 5232 */
    int32_t spindleDirection;                /* 5360: 0 none, 1 forward, -1 reverse */
    int32_t reserved2[3];                    /* 5364 */
} KoRigidTapRecord;
KO_STATIC_ASSERT(sizeof(KoRigidTapRecord) == 5376, "rigid tap record is 5376 bytes");
KO_STATIC_ASSERT(offsetof(KoRigidTapRecord, end) + offsetof(KoPlannerMotor, position) == 24,
                 "end position of motor 0 at 24");
KO_STATIC_ASSERT(offsetof(KoRigidTapRecord, start) + offsetof(KoPlannerMotor, position) == 2584,
                 "start position of motor 0 at 2584");
KO_STATIC_ASSERT(offsetof(KoRigidTapRecord, feedRate) == 5216, "feed rate at 5216");
KO_STATIC_ASSERT(offsetof(KoRigidTapRecord, spindleRPM) == 5224, "spindle RPM at 5224");
KO_STATIC_ASSERT(offsetof(KoRigidTapRecord, spindleDirection) == 5360, "direction at 5360");

/* ---- Start-up ----------------------------------------------------------------------------- */
/* Prepares the core; called once by the plug-in right after loading. Idempotent. Every ko...
 * operation called before it returns KO_ERR_NOT_STARTED. */
KO_EXPORT int core_start(void);

/* ---- Axis --------------------------------------------------------------------------------- */
KO_EXPORT int koAxisDeref(int instance, int axis); /* marks the axis not homed, ends homing */
KO_EXPORT int koAxisDerefAll(int instance);
KO_EXPORT int koAxisGetHomeDir(int instance, int axis, int* direction); /* -1 or +1 */
KO_EXPORT int koAxisGetInfoStruct(int instance, int axis, KoAxisInfo* info);
/* KO_ERR_NOT_FOUND when the slot holds no motor. */
KO_EXPORT int koAxisGetMotorId(int instance, int axis, int slot, int* motor);
KO_EXPORT int koAxisHomeComplete(int instance, int axis); /* homed, homing over */
/* Puts the motor into the first free slot of the axis (nothing when it is there already). */
KO_EXPORT int koAxisMapMotor(int instance, int axis, int motor);
KO_EXPORT int koAxisRegister(int instance, int axis);
KO_EXPORT int koAxisUnmapMotor(int instance, int axis, int motor); /* slot becomes -1 */

/* ---- Machine control ---------------------------------------------------------------------- */
KO_EXPORT int koCntlEnable(int instance, int enable);
KO_EXPORT int koCntlGetPoundVar(int instance, int variable, double* value);
KO_EXPORT int koCntlGetState(int instance, int* state); /* KO_CNTL_STATE_... bits */
KO_EXPORT int koCntlLog(int instance, const char* text, const char* source, int number);
KO_EXPORT int koCntlSetLastError(int instance, const char* text);

/* ---- Device, window, plug-in -------------------------------------------------------------- */
KO_EXPORT int koDeviceRegister(int instance, int pluginId, const char* name,
                               const char* description, int type, KoHandle* device);
/* This host has no native main window: 0 with *handle = NULL. */
KO_EXPORT int koGuiGetWindowHandle(int instance, void** handle);
KO_EXPORT int koPluginRegister(int pluginHandle, const char* maker, const char* title,
                               const char* version, int type);

/* ---- I/O signals -------------------------------------------------------------------------- */
KO_EXPORT int koIoGetInfoStruct(KoHandle io, KoIoInfo* info);
KO_EXPORT int koIoGetState(KoHandle io, int* state);
/* The pointer given to koIoSetUserData (NULL when none was given); the host keeps the pointer,
 * not the data, so it must stay valid while the I/O exists. */
KO_EXPORT int koIoGetUserData(KoHandle io, void** userData);
KO_EXPORT int koIoRegister(KoHandle device, const char* name, const char* description, int type,
                           KoHandle* io);
KO_EXPORT int koIoSetState(KoHandle io, int state);
KO_EXPORT int koIoSetUserData(KoHandle io, void* userData);
/* The board applied an output in step with motion: the host takes the state. */
KO_EXPORT int koIoSyncSignal(KoHandle io, int state);

/* ---- Jog and MPG -------------------------------------------------------------------------- */
KO_EXPORT int koJogSetAccel(int instance, int axis, double accel);
KO_EXPORT int koJogSetInc(int instance, int axis, double increment);
KO_EXPORT int koMpgMoveCounts(int instance, int mpg, int counts);
KO_EXPORT int koMpgSetCountsPerDetent(int instance, int mpg, int counts);

/* ---- Motion ------------------------------------------------------------------------------- */
KO_EXPORT int koMotionClearPlanner(int instance);
/* One planner cycle (one millisecond). A non-zero result is a planner error. */
KO_EXPORT int koMotionCyclePlannerEx(int instance, KoPlannerRecord* record);
KO_EXPORT int koMotionGetRigidTapParams(int instance, KoRigidTapRecord* record);
/* Call repeatedly for one line: each call gives the next output of the line and its state;
 * KO_ERR_END after the last one (the next call starts the line again). */
KO_EXPORT int koMotionGetSyncOutput(int instance, int line, KoHandle* io, int* state);
KO_EXPORT int koMotionSetCycleTime(int instance, double seconds);
KO_EXPORT int koMotionSetMoveID(int instance, int moveId);
KO_EXPORT int koMotionSetPos(int instance, int motor, double counts);
KO_EXPORT int koMotionSetProbeComplete(int instance);
KO_EXPORT int koMotionSetProbePos(int instance, int motor, double counts);
KO_EXPORT int koMotionSetStill(int instance, int motor);
KO_EXPORT int koMotionSetThreadingRate(int instance, double rate);
KO_EXPORT int koMotionSetVel(int instance, int motor, double countsPerSecond);
/* The planner takes the positions last given with koMotionSetPos as its own. */
KO_EXPORT int koMotionSync(int instance);

/* ---- Motor -------------------------------------------------------------------------------- */
KO_EXPORT int koMotorGetInfoStruct(int instance, int motor, KoMotorInfo* info);
KO_EXPORT int koMotorRegister(int instance, int motor);
KO_EXPORT int koMotorSetHomePos(int instance, int motor, double counts);

/* ---- Machine profile (INI sections and keys of the instance's profile) ------------------- */
/* Copies at most bufferSize - 1 characters and a NUL; a missing key gives defaultText (NULL
 * counts as ""). */
KO_EXPORT int koProfileGetString(int instance, const char* section, const char* key, char* buffer,
                                 int bufferSize, const char* defaultText);
KO_EXPORT int koProfileWriteDouble(int instance, const char* section, const char* key,
                                   double value);
KO_EXPORT int koProfileWriteInt(int instance, const char* section, const char* key, int value);
KO_EXPORT int koProfileWriteString(int instance, const char* section, const char* key,
                                   const char* value);

/* ---- Registers (values are doubles; the Long forms convert, truncating toward zero) ------ */
KO_EXPORT int koRegGetValue(KoHandle reg, double* value);
KO_EXPORT int koRegGetValueLong(KoHandle reg, int32_t* value);
KO_EXPORT int koRegRegister(KoHandle device, const char* name, const char* description, int flags,
                            KoHandle* reg);
KO_EXPORT int koRegSetValue(KoHandle reg, double value);
KO_EXPORT int koRegSetValueLong(KoHandle reg, int32_t value);

/* ---- Host signals ------------------------------------------------------------------------- */
KO_EXPORT int koSignalGetHandle(int instance, int signalId, KoHandle* signal);
KO_EXPORT int koSignalGetInfoStruct(KoHandle signal, KoSignalInfo* info);
KO_EXPORT int koSignalGetState(KoHandle signal, int* state);
KO_EXPORT int koSignalSetState(KoHandle signal, int state);

/* ---- Spindle ------------------------------------------------------------------------------ */
KO_EXPORT int koSpindleGetCommandRPM(int instance, double* rpm);
KO_EXPORT int koSpindleGetCurrentRange(int instance, int* range);
KO_EXPORT int koSpindleGetMaxRPM(int instance, int range, double* maxRPM);
KO_EXPORT int koSpindleSetDirection(int instance, int direction); /* -1, 0, +1 */
KO_EXPORT int koSpindleSetSensorRPM(int instance, double rpm);

/* ---- The plug-in's nine entry points, as the host calls them ------------------------------ */
typedef int (*KoPluginLoadFn)(int pluginHandle);
typedef int (*KoPluginInitFn)(int instance, int pluginId);
typedef int (*KoPluginCleanupFn)(int instance);
typedef int (*KoPluginMsgFn)(int instance, int message, int param1, int param2);
typedef int (*KoPluginAsyncMsgFn)(int instance, int message, int param1, int param2);
typedef int (*KoPluginConfigFn)(int instance);
typedef int (*KoPluginDiagFn)(int instance);
typedef int (*KoPluginProbeFn)(int argument);
typedef int (*KoPluginUnloadFn)(int argument);

/* The operation type of core_start, for a binding that resolves it by name. */
typedef int (*KoCoreStartFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVO_CORE_H */
