// Arming and disarming the board's drives.
//
// The board drives its motor outputs only while it is armed. The plug-in arms it when the host
// enables the machine and disarms it when the host disables it, when the instance stops and
// before every configuration download. Of all commands only the arm carries the session id the
// plug-in sent in START_SESSION, so the board refuses an arm from an old session (status 351).
//
// ARM_DRIVES 0xD014, 20 bytes, CommandLink to the board's port 62083:
//   +8  u16 1 arm, 0 disarm      +10 u16 1 when arming
//   +12 u32 sessionId (arming)   +16 u16 outputEnableMask (arming; 0 when disarming)
// An arm is awaited with 1000 polls through DeviceLink::Exchange, which holds the command
// link's exchange lock across send and wait, so no other awaited command (a download on
// another thread) can take the arm's answer. A disarm is sent and not awaited.
//
// Threads: whichever calls (a host thread for the enable message and register changes, the
// stopping thread, the download's thread). An arm blocks its caller up to about a second, plus
// the configuration download when one is pending. Failures are return values; every refusal
// goes to the operator through ReportError.
#pragma once

#include <cstdint>

#include "StrFormat/CString.h"
#include "host/KorvoCore.h"

class ControllerInstance;

// Arms (arm true) or disarms the drives. axisDisableMask: bit i set = host axis i is left
// unpowered while the machine stays armed (its motors' output bits are cleared).
// syncPositions: after an accepted arm, clear the host's planner and synchronise positions
// and slave motors. True when the board accepted the arm, or after a disarm was sent. False
// when not connected (reported), without a command link, when the pending download failed
// (reported; configPending stays set), when the configuration check finds an error (the first
// reported as "ERROR: Configuration check: ...", `armed` cleared, nothing sent) or when the arm was
// refused or unanswered (reported, `armed` cleared; status 351 also disconnects). The drives are
// never left armed under a disabled host: a pending download disarms and disables the host when
// `armed` is set, so the arm is then not sent ("Config Data downloaded to OSTREL. Enable Korvo to
// arm the drives", `armed` cleared); and a host found disabled once the arm was accepted gets the
// drives disarmed again (`armed` cleared, false).
bool ArmDrives(bool arm, ControllerInstance& instance, int axisDisableMask, bool syncPositions);

// The output enable mask for an arm: bit m set for every motor 0..7 the host reports enabled,
// then for every enabled host axis whose bit is set in axisDisableMask, each of its six motor
// ids that lies in 0..7 cleared (other ids are skipped). Pure; any thread.
uint16_t ComputeOutputEnableMask(const KoAxisInfo axes[KO_MAX_AXES],
                                 const KoMotorInfo motors[KO_MAX_MOTORS], int axisDisableMask);

// The operator's text for an arm that was not accepted: exchangeResult is DeviceLink's
// kRefused or kNoAnswer, status the refusal's status word. Empty when out of memory.
CString ArmFailureText(int exchangeResult, uint32_t status);
