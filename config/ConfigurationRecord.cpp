// ConfigurationRecord: construction, profile load and save (see the header).
//
// Load reads the keys in the order the profile tables list them; Save writes them in the fixed
// order the profile has always been written in, which differs in places (motor keys, the rigid
// tap keys of the register section), so the two are written out separately rather than driven
// by one table. Three saved forms lose information by design: PollFrequency and HomingOffset
// are written as whole numbers and HomingType as 0 or 1.
#include "config/ConfigurationRecord.h"

#include <string>

#include "config/ProfileAccess.h"
#include "config/ProfileKeys.h"
#include "config/ProfileValue.h"
#include "config/SharedField.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace {

constexpr float kFixedOne = 1.0f;
constexpr uint16_t kNoInput = 0xFFFF;
constexpr float kCountsPerUnitUnprepared = -1.0f;

const char* BoolText(bool value) { return value ? "1" : "0"; }

}  // namespace

ConfigurationRecord::ConfigurationRecord(ControllerInstance& owner_) : owner(owner_) {
    for (int32_t& type : homingType) type = kHomingSensor;
}

int ConfigurationRecord::PidChannelOf(int motor) const {
    if (!IsMotor(motor)) return -1;
    const int32_t channel = ostrel::LoadShared(motors[motor].controlInputIndex);
    return channel >= 0 && channel < kPidChannels ? channel : -1;
}

int ConfigurationRecord::FeedbackEncoderOf(int motor) const {
    if (!IsMotor(motor)) return -1;
    const int32_t encoder = ostrel::LoadShared(motors[motor].pidFeedbackIndex);
    return IsEncoder(encoder) ? encoder : -1;
}

int ConfigurationRecord::MpgEncoderOf(int mpg) const {
    if (mpg < 0 || mpg >= kMpgSources) return -1;
    const int32_t encoder = ostrel::LoadShared(mpgSourceIndex[mpg]);
    return IsEncoder(encoder) ? encoder : -1;
}

int ConfigurationRecord::PollPeriodMs() const {
    const int32_t hertz = ProfileValue::TruncateToInt(ostrel::LoadShared(pollFrequency));
    if (hertz < 1) return 0;
    return hertz > 1000 ? 1 : 1000 / hertz;
}

// ---- Load ----------------------------------------------------------------------------------

void ConfigurationRecord::Load() {
    LoadSystem();
    for (int m = 0; m < kMotors; ++m) LoadMotor(m);
    LoadRegisters();
}

void ConfigurationRecord::LoadSystem() {
    const ProfileAccess profile(owner.hostInstance);
    const char* s = ProfileKeys::kSystemSection;
    // A text without hexadecimal digits leaves the serial number as it was.
    profile.ReadHex(s, "SerialNumber", "0", &serialNumber);
    DebugConsole::SetEnabled(profile.ReadBool(s, "EnableDebugWindow", "0"));
    thcMode = profile.ReadBool(s, "THCMode", "0");
    rpmSyncSource = profile.ReadInt(s, "RPMSyncSource", "0");
    rpmSyncIndex = profile.ReadInt(s, "RPMSyncIndex", "0");
    threadingCountPerRev = profile.ReadInt(s, "ThreadingCountPerRev", "1");
    threadingRPMSampling = profile.ReadInt(s, "ThreadingRPMSampling", "50");
    maxBufferLevel = profile.ReadInt(s, "MaxBufferLevel", "100");
    double frequency = profile.ReadReal(s, "PollFrequency", "100");
    if (frequency < kMinPollFrequency) frequency = kMinPollFrequency;
    if (frequency > kMaxPollFrequency) frequency = kMaxPollFrequency;
    pollFrequency = frequency;
    for (int i = 0; i < kMpgSources; ++i) {
        mpgSourceType[i] = profile.ReadInt(s, ProfileKeys::kMpgSourceTypeKeys[i], "0");
    }
    for (int i = 0; i < kMpgSources; ++i) {
        mpgSourceIndex[i] = profile.ReadInt(s, ProfileKeys::kMpgSourceIndexKeys[i], "0");
    }
    spindleType = profile.ReadInt(s, "SpindleType", "0");
    spindleAxis = profile.ReadInt(s, "SpindleAxis", "0");
    analogSpindleScale = profile.ReadReal(s, "AnalogSpindleScale", "100");
    sensorDebounce = profile.ReadInt(s, "SensorDebounce", "0");
    // A 16-bit field on the board: the stored number is kept modulo 2^16.
    dacWatchdogTimeLimit = static_cast<uint16_t>(profile.ReadInt(s, "DACWatchdogTimeLimit", "10"));
    for (int e = 0; e < kEncoders; ++e) {
        encoderPolarity[e] = profile.ReadInt(s, ProfileKeys::EncoderPolarityKey(e).c_str(), "1");
    }
    for (int e = 0; e < kEncoders; ++e) {
        encoderDebounce[e] = profile.ReadInt(s, ProfileKeys::EncoderDebounceKey(e).c_str(), "5");
    }
    for (int i = 0; i < ProfileKeys::kStepGenPulseWidthKeys; ++i) {
        stepGenPulseWidth[i] =
            profile.ReadReal(s, ProfileKeys::StepGenPulseWidthKey(i).c_str(), "5.0");
    }
}

void ConfigurationRecord::LoadMotor(int m) {
    const ProfileAccess profile(owner.hostInstance);
    const std::string sectionName = ProfileKeys::MotorSection(m);
    const char* s = sectionName.c_str();
    // The index keys default to the motor's own number.
    const std::string own = ProfileValue::FormatInt(m);
    ostrel::MotorRecord& motor = motors[m];
    ostrel::PidRecord& pid = pidChannels[m];

    homingOffset[m] = profile.ReadReal(s, "HomingOffset", "0");
    homingType[m] = profile.ReadInt(s, "HomingType", "0") != 0 ? kHomingIndexOnly : kHomingSensor;
    homingUseIndexPulse[m] = profile.ReadBool(s, "HomingUseIndexPulse", "0");
    double speed = profile.ReadReal(s, "HomingSpeed", "10");
    if (speed > kMaxHomingSpeed) speed = kMaxHomingSpeed;
    if (speed <= 0.0) speed = kMinHomingSpeed;
    homingSpeed[m] = speed;
    masterSlaveIndependentHome[m] = profile.ReadBool(s, "MasterSlaveIndependentHome", "0");
    motor.controlOutputSource = profile.ReadInt(s, "ControlOutputSource", "0");
    motor.controlOutputIndex = profile.ReadInt(s, "ControlOutputIndex", own.c_str());
    motor.pidFeedbackSource = profile.ReadInt(s, "PidFeedbackSource", "0");
    motor.pidFeedbackIndex = profile.ReadInt(s, "PidFeedbackIndex", own.c_str());
    motor.controlInputSource = profile.ReadInt(s, "ControlInputSource", "0");
    motor.controlInputIndex = profile.ReadInt(s, "ControlInputIndex", own.c_str());
    motor.controlInputGain =
        ProfileValue::NarrowToFloat(profile.ReadReal(s, "ControlInputGain", "1.0"));
    const int32_t maxFollowingError = profile.ReadInt(s, "MFE", "1000");
    motor.maxFollowingError = maxFollowingError;
    pid.maxFollowingError = maxFollowingError;
    // Read like every key, but the stored flag does not decide: every channel comes out of
    // loading enabled (the axis page may clear it for the running session).
    profile.ReadBool(s, "PID_Enable", "0");
    pid.pGain = profile.ReadInt(s, "PID_P_gain", "0");
    pid.iGain = profile.ReadInt(s, "PID_I_gain", "0");
    pid.dGain = profile.ReadInt(s, "PID_D_gain", "0");
    pid.deadband = profile.ReadInt(s, "PID_Deadband", "0");
    pid.offset = profile.ReadInt(s, "PID_Offset", "0");
    pid.velFFGain = profile.ReadInt(s, "PID_VelFFGain", "0");
    pid.lowPassFilter = profile.ReadInt(s, "PID_LowPassFilter", "0");
    pid.maxErrorI = profile.ReadInt(s, "PID_MaxErrorI", "0");
    pidEnabled[m] = true;
    motor.backLashCount = profile.ReadInt(s, "BackLashCount", "0");
    motor.backLashSpeed = profile.ReadInt(s, "BackLashSpeed", "0");
    motionThresholdCounts[m] =
        static_cast<uint16_t>(profile.ReadInt(s, "MotionThresholdCounts", "4"));

    // Wire constants, and the prepared fields' "not prepared yet" marks; the preparation before
    // each download replaces the inputs and the host motor values.
    motor.fixedOne = kFixedOne;
    motor.fixedFFFF = kNoInput;
    motor.inputSignal129 = kNoInput;
    motor.inputSignal97 = kNoInput;
    motor.inputSignal65 = kNoInput;
    motor.countsPerUnit = kCountsPerUnitUnprepared;
}

void ConfigurationRecord::LoadRegisters() {
    const ProfileAccess profile(owner.hostInstance);
    const char* s = ProfileKeys::kRegisterSection;
    for (const ProfileKeys::RegisterKey& row : ProfileKeys::kRegisterKeys) {
        const KoHandle handle = owner.namedRegisters[static_cast<int>(row.reg)];
        if (row.isInt) {
            const int32_t value = profile.ReadInt(s, row.key, row.defaultText);
            if (handle != KO_HANDLE_NONE) HostCore::koRegSetValueLong(handle, value);
        } else {
            const double value = profile.ReadReal(s, row.key, row.defaultText);
            if (handle != KO_HANDLE_NONE) HostCore::koRegSetValue(handle, value);
        }
    }
}

// ---- Save ----------------------------------------------------------------------------------

void ConfigurationRecord::Save() {
    SaveSystem();
    for (int m = 0; m < kMotors; ++m) SaveMotor(m);
    SaveRegisters();
}

void ConfigurationRecord::SaveSystem() {
    const ProfileAccess profile(owner.hostInstance);
    const char* s = ProfileKeys::kSystemSection;
    profile.WriteText(s, "SerialNumber", ProfileValue::FormatHex(ostrel::LoadShared(serialNumber)));
    profile.WriteText(s, "EnableDebugWindow", BoolText(DebugConsole::Enabled()));
    profile.WriteText(s, "THCMode", BoolText(ostrel::LoadShared(thcMode)));
    profile.WriteInt(s, "RPMSyncSource", ostrel::LoadShared(rpmSyncSource));
    profile.WriteInt(s, "RPMSyncIndex", ostrel::LoadShared(rpmSyncIndex));
    profile.WriteInt(s, "ThreadingCountPerRev", ostrel::LoadShared(threadingCountPerRev));
    profile.WriteInt(s, "ThreadingRPMSampling", ostrel::LoadShared(threadingRPMSampling));
    profile.WriteInt(s, "MaxBufferLevel", ostrel::LoadShared(maxBufferLevel));
    // Whole hertz: a fraction is dropped.
    profile.WriteInt(s, "PollFrequency",
                     ProfileValue::TruncateToInt(ostrel::LoadShared(pollFrequency)));
    for (int i = 0; i < kMpgSources; ++i) {
        profile.WriteInt(s, ProfileKeys::kMpgSourceTypeKeys[i],
                         ostrel::LoadShared(mpgSourceType[i]));
    }
    for (int i = 0; i < kMpgSources; ++i) {
        profile.WriteInt(s, ProfileKeys::kMpgSourceIndexKeys[i],
                         ostrel::LoadShared(mpgSourceIndex[i]));
    }
    profile.WriteInt(s, "SpindleType", ostrel::LoadShared(spindleType));
    profile.WriteInt(s, "SpindleAxis", ostrel::LoadShared(spindleAxis));
    profile.WriteText(s, "AnalogSpindleScale",
                      ProfileValue::FormatReal(ostrel::LoadShared(analogSpindleScale)));
    // An integer kept in the real-number form of the profile: its decimal digits, which is
    // also what "%g" writes for any value of up to six digits. The exponent form "%g" uses for
    // larger ones would read back wrong (atol stops at the '.'), so it is never written.
    profile.WriteInt(s, "SensorDebounce", ostrel::LoadShared(sensorDebounce));
    profile.WriteInt(s, "DACWatchdogTimeLimit", ostrel::LoadShared(dacWatchdogTimeLimit));
    for (int e = 0; e < kEncoders; ++e) {
        profile.WriteInt(s, ProfileKeys::EncoderPolarityKey(e).c_str(),
                         ostrel::LoadShared(encoderPolarity[e]));
        profile.WriteInt(s, ProfileKeys::EncoderDebounceKey(e).c_str(),
                         ostrel::LoadShared(encoderDebounce[e]));
    }
    for (int i = 0; i < ProfileKeys::kStepGenPulseWidthKeys; ++i) {
        profile.WriteText(s, ProfileKeys::StepGenPulseWidthKey(i).c_str(),
                          ProfileValue::FormatReal(ostrel::LoadShared(stepGenPulseWidth[i])));
    }
}

void ConfigurationRecord::SaveMotor(int m) {
    const ProfileAccess profile(owner.hostInstance);
    const std::string sectionName = ProfileKeys::MotorSection(m);
    const char* s = sectionName.c_str();
    const ostrel::MotorRecord motor = ostrel::LoadShared(motors[m]);
    const ostrel::PidRecord pid = ostrel::LoadShared(pidChannels[m]);

    profile.WriteInt(s, "PidFeedbackSource", motor.pidFeedbackSource);
    profile.WriteInt(s, "PidFeedbackIndex", motor.pidFeedbackIndex);
    profile.WriteInt(s, "ControlInputSource", motor.controlInputSource);
    profile.WriteInt(s, "ControlInputIndex", motor.controlInputIndex);
    profile.WriteText(s, "ControlInputGain", ProfileValue::FormatFloat(motor.controlInputGain));
    profile.WriteInt(s, "ControlOutputSource", motor.controlOutputSource);
    profile.WriteInt(s, "ControlOutputIndex", motor.controlOutputIndex);
    profile.WriteText(s, "PID_Enable", BoolText(ostrel::LoadShared(pidEnabled[m])));
    profile.WriteInt(s, "PID_P_gain", pid.pGain);
    profile.WriteInt(s, "PID_I_gain", pid.iGain);
    profile.WriteInt(s, "PID_D_gain", pid.dGain);
    profile.WriteInt(s, "PID_Deadband", pid.deadband);
    profile.WriteInt(s, "PID_Offset", pid.offset);
    profile.WriteInt(s, "PID_VelFFGain", pid.velFFGain);
    profile.WriteInt(s, "PID_LowPassFilter", pid.lowPassFilter);
    profile.WriteInt(s, "PID_MaxErrorI", pid.maxErrorI);
    profile.WriteInt(s, "BackLashCount", motor.backLashCount);
    profile.WriteInt(s, "BackLashSpeed", motor.backLashSpeed);
    profile.WriteInt(s, "MFE", motor.maxFollowingError);
    profile.WriteText(s, "HomingSpeed",
                      ProfileValue::FormatReal(ostrel::LoadShared(homingSpeed[m])));
    // 1 for any type but the home-sensor search; loading turns a non-zero key into 40.
    profile.WriteInt(s, "HomingType", ostrel::LoadShared(homingType[m]) != kHomingSensor ? 1 : 0);
    profile.WriteText(s, "HomingUseIndexPulse",
                      BoolText(ostrel::LoadShared(homingUseIndexPulse[m])));
    // Whole units: a fraction is dropped.
    profile.WriteInt(s, "HomingOffset",
                     ProfileValue::TruncateToInt(ostrel::LoadShared(homingOffset[m])));
    profile.WriteInt(s, "MotionThresholdCounts", ostrel::LoadShared(motionThresholdCounts[m]));
    profile.WriteText(s, "MasterSlaveIndependentHome",
                      BoolText(ostrel::LoadShared(masterSlaveIndependentHome[m])));
}

void ConfigurationRecord::SaveRegisters() {
    const ProfileAccess profile(owner.hostInstance);
    const char* s = ProfileKeys::kRegisterSection;
    for (int index : ProfileKeys::kRegisterSaveOrder) {
        const ProfileKeys::RegisterKey& row = ProfileKeys::kRegisterKeys[index];
        const KoHandle handle = owner.namedRegisters[static_cast<int>(row.reg)];
        // A register the host never created (or cannot read) has no value to save; the
        // stored one is kept rather than overwritten with a made-up 0.
        if (handle == KO_HANDLE_NONE) continue;
        double value = 0.0;
        if (HostCore::koRegGetValue(handle, &value) != KO_OK) continue;
        if (row.isInt) {
            profile.WriteHostInt(s, row.key, ProfileValue::TruncateToInt(value));
        } else {
            profile.WriteHostDouble(s, row.key, value);
        }
    }
}
