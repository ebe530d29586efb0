// PrepareConfiguration: completes the configuration record from the host's present machine
// before it is downloaded, and saves it.
//
// The board needs, besides the settings the profile holds, what only the host knows at the
// moment of the download: each motor's scale, speed and acceleration, the host's own values
// for the motor, and which plug-in inputs the host has mapped to each motor's home and limit
// signals. The host axis that carries the spindle motor is looked up at the same time (rigid
// tapping and the spindle need it after a disarm). Because the record is saved here, the profile
// follows every download and every stop of a running instance.
//
// Threads: runs on the caller's thread (the update cycle's during a connection, a host thread
// for a configuration message or an arm, the GUI thread for the windows and on stop). It reads
// the host afresh rather than the tick's copies of the host information, which belong to the
// timer thread. It writes only the prepared fields of the record, which the tick does not read,
// plus the saved profile. Blocks for the profile writes; never call it from the tick's periodic
// path.
#pragma once

#include <cstdint>

#include "host/KorvoCore.h"
#include "link/Packets.h"

class ConfigurationRecord;

// Completes `record` from its instance's host and saves it (see above).
void PrepareConfiguration(ConfigurationRecord& record);

// The host-derived part of one motor record: offsets 48 to 72 from the host's motor
// information. A motor whose counts per unit is 0 (or not a finite number) gets 0 for the three
// values divided by it, rather than an infinity the board would take as a limit.
void FillMotorFromHost(ostrel::MotorRecord& motor, const KoMotorInfo& info);

// The host axis (0..7) whose motor slots hold the spindle motor, or -1: only when the spindle
// type is 3 (a spindle mapped onto a host axis). The last axis that names it wins.
int32_t FindSpindleHostAxis(const KoAxisInfo (&axes)[KO_MAX_AXES], int32_t spindleType,
                            int32_t spindleAxis);
