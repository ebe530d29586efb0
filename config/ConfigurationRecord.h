// ConfigurationRecord: the board settings of one controller instance and their profile form.
//
// The record holds everything the board is configured with (eight motor records and eight PID
// records in their wire layout, sixteen encoders, the spindle and threading sources, the MPGs,
// the timing of the update cycle) plus the homing settings the plug-in uses itself. It lives in
// memory for the life of its instance; its persistent form is a set of text keys in the host's
// machine profile, read at construction (Load) and written before every download and by the
// windows (Save). Windows edit the fields in place.
//
// Values are kept as loaded, even where the board would refuse them, so a save writes back
// what the machine builder wrote. Nothing that indexes an array may use a raw field: the
// accessors below give the range-checked forms (a motor channel, a PID channel, an encoder),
// answering -1 when the stored value is out of range.
//
// Threads: Load runs once on the constructing thread; Save runs on whichever thread prepares a
// download or applies a window. Neither may run in the periodic tick (both call the host's
// profile functions, which write files). The tick reads fields without a lock while the windows
// and a download's preparation store them: every access that may meet one on another thread goes
// through ostrel::LoadShared / StoreShared (config/SharedField.h), relaxed atomic accesses on the
// plain fields, so a reader sees the old or the new value of each field and nobody waits.
#pragma once

#include <cstdint>

#include "link/Packets.h"

class ControllerInstance;

class ConfigurationRecord {
public:
    static constexpr int kMotors = 8;
    static constexpr int kPidChannels = 8;
    static constexpr int kEncoders = 16;
    static constexpr int kMpgSources = 3;

    // Homing types: the board's home-sensor search, and index pulse only.
    static constexpr int32_t kHomingSensor = 20;
    static constexpr int32_t kHomingIndexOnly = 40;

    static constexpr double kMinPollFrequency = 2.0;
    static constexpr double kMaxPollFrequency = 250.0;
    static constexpr double kMinHomingSpeed = 0.01;
    static constexpr double kMaxHomingSpeed = 100.0;

    // The constructed state: every field 0 except maxBufferLevel 100, dacWatchdogTimeLimit 10,
    // spindleHostAxis -1 and homingType 20 for all motors. Nothing is read yet.
    explicit ConfigurationRecord(ControllerInstance& owner);
    ConfigurationRecord(const ConfigurationRecord&) = delete;
    ConfigurationRecord& operator=(const ConfigurationRecord&) = delete;

    // Reads the system section, the eight motor sections and the register section (the
    // registers must exist already: their values are replaced by the stored ones). A missing
    // key gives its default; a text that does not parse gives 0 (the serial number keeps its
    // value); a real that is infinite, NaN or beyond the double range gives its default. Never
    // fails.
    void Load();
    // Writes every key of the system section, the eight motor sections and the register
    // section, in the profile's fixed order. Write results are not checked.
    void Save();

    // ---- Range-checked views of stored indexes ----
    static bool IsMotor(int value) { return value >= 0 && value < kMotors; }
    static bool IsEncoder(int value) { return value >= 0 && value < kEncoders; }
    // The motor channel used as spindle, or -1 when `spindleAxis` names none.
    int SpindleMotor() const { return IsMotor(spindleAxis) ? spindleAxis : -1; }
    // The PID channel named by motor m's ControlInputIndex, or -1 (also for a bad m).
    int PidChannelOf(int motor) const;
    // Motor m's PID feedback encoder (PidFeedbackIndex), or -1.
    int FeedbackEncoderOf(int motor) const;
    // The encoder channel MPG i (0..2) follows, or -1 (also for a bad i).
    int MpgEncoderOf(int mpg) const;
    // The encoder channel of the spindle speed feedback (RPMSyncIndex), or -1.
    int RpmSyncEncoder() const { return IsEncoder(rpmSyncIndex) ? rpmSyncIndex : -1; }
    // The update period the poll rate asks for, in whole milliseconds: 1000 divided by
    // pollFrequency truncated to an integer, at least 1. 0 when the rate truncates below 1 Hz
    // (only a window can store such a rate; the caller then picks a safe period).
    int PollPeriodMs() const;

    ControllerInstance& owner;

    ostrel::MotorRecord motors[kMotors] = {};
    ostrel::PidRecord pidChannels[kPidChannels] = {};
    bool pidEnabled[kPidChannels] = {};
    int32_t homingType[kMotors] = {};
    bool homingUseIndexPulse[kMotors] = {};
    double homingSpeed[kMotors] = {};  // percent, 0.01..100
    double homingOffset[kMotors] = {};
    bool masterSlaveIndependentHome[kMotors] = {};
    double stepGenPulseWidth[kMotors] = {};  // entries 6 and 7 have no profile key
    uint16_t motionThresholdCounts[kMotors] = {};
    uint32_t serialNumber = 0;  // board to connect to; 0 = any
    bool thcMode = false;
    int32_t sensorDebounce = 0;
    int32_t maxBufferLevel = 100;
    double pollFrequency = 0;  // Hz, 2..250 after loading
    uint16_t dacWatchdogTimeLimit = 10;
    double analogSpindleScale = 0;
    int32_t spindleAxis = 0;
    int32_t spindleType = 0;
    int32_t spindleHostAxis = -1;  // found when the configuration is prepared; -1 = none
    int32_t threadingRPMSampling = 0;
    int32_t rpmSyncIndex = 0;
    int32_t threadingCountPerRev = 0;
    int32_t rpmSyncSource = 0;
    int32_t encoderPolarity[kEncoders] = {};
    int32_t encoderDebounce[kEncoders] = {};
    int32_t mpgSourceIndex[kMpgSources] = {};
    int32_t mpgSourceType[kMpgSources] = {};

private:
    void LoadSystem();
    void LoadMotor(int motor);
    void LoadRegisters();
    void SaveSystem();
    void SaveMotor(int motor);
    void SaveRegisters();
};
