// The configuration download: the whole ConfigurationRecord sent to the board as a fixed
// sequence of acknowledged commands, and the slave-position synchronisation that follows it.
//
// The board keeps no configuration between sessions, so every connection downloads, and so do
// an arm while a download is pending, the host's configuration message and the windows. The
// sequence: prepare and save the record, switch every digital output off, disarm if the drives
// are armed, then the system record, the spindle record, and for each motor 0..7 its PID channel
// (when enabled) followed by its motor record. The first refusal or silence ends the download
// with the operator's message; records the board already took stay there, and the next download
// sends everything again.
//
// Every awaited request goes through DeviceLink::Exchange, which holds the command link's
// exchange lock across the send and the whole wait, so a download never takes another
// thread's answer nor loses its own. Wait lengths: 1000 polls 1 ms apart (about one second of
// wall-clock time) for every record, the motor records included.
//
// Threads: the caller's (update cycle during a connection, a host thread for an arm or the
// configuration message, the GUI thread for the windows). Blocks up to about 2 s for the system
// records plus about 1 s per PID channel and per motor record when the board stops answering.
// Failures are return values; nothing throws.
#pragma once

#include <cstdint>

#include "link/Packets.h"

class ConfigurationRecord;
class ControllerInstance;

// The whole download (see above). True when the board accepted every record; then
// configPending is cleared, slave motors are synchronised and the arm check waits about a
// second. False leaves configPending as it was: without a command link socket nothing is sent;
// a refused or unanswered record is reported through ReportError.
bool DownloadConfiguration(ConfigurationRecord& record);

// The system record, then the spindle record. Sets every step generator pulse width of the
// record to 300 (sent as 30000). False after the first refusal or silence, which is reported.
bool DownloadSystemConfiguration(ConfigurationRecord& record);

// Sends SYNC_SLAVE_POSITION for every slave motor of every host axis (each mapped motor after
// the axis's first), sets the control word's "positions changed" bit and schedules the host's
// position re-synchronisation in about 500 ms. Nothing is awaited. Any thread.
void SyncSlavePositions(ControllerInstance& instance);

// ---- The pieces, for the windows and for tests ----

// The PID channel downloaded with motor m: its ControlInputIndex c when channel c is enabled;
// when c is m itself and the motor is mapped onto a host axis, the axis's first motor instead
// (a slave takes its master's loop). A result outside 0..7 falls back to m. -1 when no channel
// is sent: c outside 0..7, or channel c disabled. `hostAxisOfMotor` is the host axis of motor m
// (-1 for none), `axisFirstMotor` that axis's first motor id.
int PidChannelForMotor(const ConfigurationRecord& record, int motor, int hostAxisOfMotor,
                       int axisFirstMotor);

// The request bodies, header included, exactly as sent. The system record takes the inputs
// behind host signals 164, 1142 and 1143 as 16-bit words (0xFFFF = none).
ostrel::SystemConfigPacket BuildSystemConfigPacket(const ConfigurationRecord& record,
                                                   uint16_t inputSignal164,
                                                   uint16_t inputSignal1142,
                                                   uint16_t inputSignal1143);
ostrel::SpindleConfigPacket BuildSpindleConfigPacket(const ConfigurationRecord& record);
ostrel::PidConfigPacket BuildPidConfigPacket(const ConfigurationRecord& record, int channel);
ostrel::AxisConfigPacket BuildAxisConfigPacket(const ConfigurationRecord& record, int motor);

// Position given to slave motor `slave` of a master whose auxiliary counter (the commanded
// position of its control channel in the last status report) is `masterCounter`: counter x the
// slave's ControlInputGain / the master's counts per unit. False when the master's counts per
// unit is 0 or not finite (no position can be computed) or an index is out of range.
bool SlavePosition(const ConfigurationRecord& record, int master, int slave, int32_t masterCounter,
                   float* position);
