// The configuration record against the substitute host: what a profile (empty, hand-edited,
// damaged) loads as, what a save writes and in which order, that a save followed by a load on
// a fresh host reproduces the record except for the forms that are whole numbers by design,
// and the construction steps that follow the load (cleared report, control inputs of the
// output packet, poll period).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "config/ProfileKeys.h"
#include "link/Packets.h"
#include "runtime/DebugConsole.h"
#include "tests/config/HostFixture.h"
#include "tests/support/FileText.h"

namespace {

// The section of the system keys. Each motor's keys live in a section of their own, named by
// MotorSection.
constexpr const char* kSystem = "OSTREL_System_Config";

// For example, MotorSection(3) gives "OSTREL_AXIS3_CONFIG".
std::string MotorSection(int m) { return "OSTREL_AXIS" + std::to_string(m) + "_CONFIG"; }

// The three control-input fields of motor m as the output packet holds them.
struct ControlInput {
    uint16_t source;
    uint16_t index;
    float gain;
};

// Reads motor m's entries straight from the raw output-packet bytes. Each array starts at its
// offsetof in OutputUpdatePacket and steps 2 bytes per motor for source and index, and 4 bytes for
// the gain, so motor 3's gain starts 12 bytes into its array. memcpy copies the bytes without
// relying on the packet's alignment.
ControlInput ControlInputOf(const ControllerInstance& instance, int m) {
    ControlInput c{};
    const uint8_t* p = instance.outputPacket;
    std::memcpy(&c.source, p + offsetof(ostrel::OutputUpdatePacket, controlInputSource) + 2 * m, 2);
    std::memcpy(&c.index, p + offsetof(ostrel::OutputUpdatePacket, controlInputIndex) + 2 * m, 2);
    std::memcpy(&c.gain, p + offsetof(ostrel::OutputUpdatePacket, controlInputGain) + 4 * m, 4);
    return c;
}

using ConfigTest = HostFixture;

// MakeInstance builds the instance on the fixture's empty profile. The test reads the record, the
// packet's control inputs, the cleared report and the poll period.
TEST_F(ConfigTest, EmptyProfileGivesTheDefaults) {
    auto instance = MakeInstance();
    // ASSERT, so the dereference below never meets a null record.
    ASSERT_NE(instance->config, nullptr);
    const ConfigurationRecord& c = *instance->config;

    EXPECT_EQ(c.serialNumber, 0u);
    EXPECT_EQ(c.pollFrequency, 100.0);
    EXPECT_EQ(c.maxBufferLevel, 100);
    EXPECT_EQ(c.dacWatchdogTimeLimit, 10);
    EXPECT_EQ(c.threadingRPMSampling, 50);
    EXPECT_EQ(c.threadingCountPerRev, 1);
    EXPECT_EQ(c.analogSpindleScale, 100.0);
    EXPECT_EQ(c.spindleHostAxis, -1);
    EXPECT_FALSE(c.thcMode);
    for (int e = 0; e < ConfigurationRecord::kEncoders; ++e) {
        EXPECT_EQ(c.encoderPolarity[e], 1) << e;
        EXPECT_EQ(c.encoderDebounce[e], 5) << e;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.stepGenPulseWidth[i], 5.0) << i;
    // The last two step generators have no key and keep the constructed 0.
    EXPECT_EQ(c.stepGenPulseWidth[6], 0.0);
    EXPECT_EQ(c.stepGenPulseWidth[7], 0.0);
    // Defaults that depend on the motor: the three index keys default to the motor's own number m.
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        SCOPED_TRACE("motor " + std::to_string(m));
        const ostrel::MotorRecord& motor = c.motors[m];
        EXPECT_EQ(c.homingSpeed[m], 10.0);
        EXPECT_EQ(c.homingType[m], ConfigurationRecord::kHomingSensor);
        EXPECT_EQ(c.motionThresholdCounts[m], 4);
        EXPECT_TRUE(c.pidEnabled[m]);
        EXPECT_EQ(motor.maxFollowingError, 1000);
        // Both copies of the following error hold the MFE default, so one key sets two wire
        // records.
        EXPECT_EQ(c.pidChannels[m].maxFollowingError, 1000);
        EXPECT_EQ(motor.controlInputIndex, m);
        EXPECT_EQ(motor.pidFeedbackIndex, m);
        EXPECT_EQ(motor.controlOutputIndex, m);
        EXPECT_EQ(motor.controlInputGain, 1.0f);
        // Wire constants and the not-yet-prepared marks.
        EXPECT_EQ(motor.fixedOne, 1.0f);
        EXPECT_EQ(motor.fixedFFFF, 0xFFFF);
        EXPECT_EQ(motor.inputSignal129, 0xFFFF);
        EXPECT_EQ(motor.inputSignal97, 0xFFFF);
        EXPECT_EQ(motor.inputSignal65, 0xFFFF);
        EXPECT_EQ(motor.countsPerUnit, -1.0f);
        // The control inputs of the output packet come from the record.
        const ControlInput in = ControlInputOf(*instance, m);
        EXPECT_EQ(in.source, 0);
        EXPECT_EQ(in.index, m);
        EXPECT_EQ(in.gain, 1.0f);
    }
    // Construction clears the last report.
    const ostrel::StatusReport report = instance->lastReport.Load();
    const ostrel::StatusReport zero{};
    // A byte comparison against a value-initialised report, so any leftover byte in the cleared
    // report fails.
    EXPECT_EQ(std::memcmp(&report, &zero, sizeof report), 0);
    // The default 100 Hz gives a period of 1000 / 100 = 10 ms.
    EXPECT_EQ(instance->PollPeriodMs(), 10);
    // With no EnableDebugWindow key, the console stays off.
    EXPECT_FALSE(DebugConsole::Enabled());
}

// The record an empty profile gives, written out field by field from the profile's table of
// keys and defaults: the system keys, then per motor its own number for the three index keys.
// Every field is set here, the zeros too, so a changed default or a key no longer read shows.
void FillDefaults(ConfigurationRecord& r) {
    r.serialNumber = 0;
    r.thcMode = false;
    r.rpmSyncSource = 0;
    r.rpmSyncIndex = 0;
    r.threadingCountPerRev = 1;
    r.threadingRPMSampling = 50;
    r.maxBufferLevel = 100;
    r.pollFrequency = 100.0;
    for (int32_t& type : r.mpgSourceType) type = 0;
    for (int32_t& index : r.mpgSourceIndex) index = 0;
    r.spindleType = 0;
    r.spindleAxis = 0;
    r.analogSpindleScale = 100.0;
    r.sensorDebounce = 0;
    r.dacWatchdogTimeLimit = 10;
    for (int32_t& polarity : r.encoderPolarity) polarity = 1;
    for (int32_t& debounce : r.encoderDebounce) debounce = 5;
    const double pulseWidths[8] = {5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 0.0, 0.0};  // 6, 7: no key
    for (int i = 0; i < 8; ++i) r.stepGenPulseWidth[i] = pulseWidths[i];
    r.spindleHostAxis = -1;  // no key: found by the preparation
    for (int m = 0; m < 8; ++m) {
        r.homingOffset[m] = 0.0;
        // 20 is the value the default-record test expects as kHomingSensor.
        r.homingType[m] = 20;
        r.homingUseIndexPulse[m] = false;
        r.homingSpeed[m] = 10.0;
        r.masterSlaveIndependentHome[m] = false;
        r.pidEnabled[m] = true;  // whatever PID_Enable holds
        r.motionThresholdCounts[m] = 4;
        ostrel::MotorRecord& motor = r.motors[m];
        // The whole wire record is reset first, so fields that no key loads are expected as
        // value-initialised zeros. These are the acceleration, velocity and host-motor fields and
        // reserved.
        motor = ostrel::MotorRecord{};
        motor.controlInputSource = 0;
        motor.controlInputIndex = m;
        motor.controlInputGain = 1.0f;
        motor.pidFeedbackSource = 0;
        motor.pidFeedbackIndex = m;
        motor.fixedOne = 1.0f;
        motor.controlOutputSource = 0;
        motor.controlOutputIndex = m;
        motor.fixedFFFF = 0xFFFF;
        motor.inputSignal129 = 0xFFFF;
        motor.inputSignal97 = 0xFFFF;
        motor.inputSignal65 = 0xFFFF;
        motor.backLashCount = 0;
        motor.backLashSpeed = 0;
        motor.countsPerUnit = -1.0f;
        motor.maxFollowingError = 1000;
        ostrel::PidRecord& pid = r.pidChannels[m];
        // The same for the PID record, so its reserved bytes are expected as zeros by the byte
        // comparison in ExpectSameRecord.
        pid = ostrel::PidRecord{};
        pid.pGain = 0;
        pid.iGain = 0;
        pid.dGain = 0;
        pid.deadband = 0;
        pid.maxErrorI = 0;
        pid.offset = 0;
        pid.velFFGain = 0;
        pid.lowPassFilter = 0;
        pid.maxFollowingError = 1000;
    }
}

// Every field a key loads, set to a value no default has.
void FillNonDefaults(ConfigurationRecord& r) {
    // 77 is a value that no default takes. If Load leaves one of these in place, ExpectSameRecord
    // names the field whose key it skipped.
    r.serialNumber = 0x77;
    r.thcMode = true;
    r.rpmSyncSource = r.rpmSyncIndex = r.threadingCountPerRev = r.threadingRPMSampling = 77;
    r.maxBufferLevel = 77;
    r.pollFrequency = 77.0;
    for (int i = 0; i < 3; ++i) r.mpgSourceType[i] = r.mpgSourceIndex[i] = 77;
    r.spindleType = r.spindleAxis = r.sensorDebounce = 77;
    r.analogSpindleScale = 77.0;
    r.dacWatchdogTimeLimit = 77;
    for (int e = 0; e < 16; ++e) r.encoderPolarity[e] = r.encoderDebounce[e] = 77;
    // Only the six keyed step generators change. Generators 6 and 7 stay at 0 in both records.
    for (int i = 0; i < 6; ++i) r.stepGenPulseWidth[i] = 77.0;
    for (int m = 0; m < 8; ++m) {
        r.homingOffset[m] = r.homingSpeed[m] = 77.0;
        // 40 is what a HomingType of 7 loads as, and it differs from the default 20.
        r.homingType[m] = 40;
        r.homingUseIndexPulse[m] = r.masterSlaveIndependentHome[m] = true;
        // false is the opposite of the default true, so a Load that does not set every channel
        // enabled shows up.
        r.pidEnabled[m] = false;
        r.motionThresholdCounts[m] = 77;
        ostrel::MotorRecord& motor = r.motors[m];
        motor.controlInputSource = motor.controlInputIndex = motor.pidFeedbackSource = 77;
        motor.pidFeedbackIndex = motor.controlOutputSource = motor.controlOutputIndex = 77;
        // fixedOne and countsPerUnit change too, so the reload must restore the wire constants and
        // the unprepared marks, not only the keyed fields.
        motor.controlInputGain = motor.fixedOne = motor.countsPerUnit = 77.0f;
        motor.fixedFFFF = motor.inputSignal129 = motor.inputSignal97 = motor.inputSignal65 = 77;
        motor.backLashCount = motor.backLashSpeed = motor.maxFollowingError = 77;
        ostrel::PidRecord& pid = r.pidChannels[m];
        pid.pGain = pid.iGain = pid.dGain = pid.deadband = pid.maxErrorI = pid.offset = 77;
        pid.velFFGain = pid.lowPassFilter = pid.maxFollowingError = 77;
    }
}

// Field-by-field comparison of two records, each difference named.
void ExpectSameRecord(const ConfigurationRecord& a, const ConfigurationRecord& e) {
// #field turns the argument into its source text, so each failure names the field. The loops add
// the index number, since the text holds only the letter i.
#define SAME(field) EXPECT_EQ(a.field, e.field) << #field
    SAME(serialNumber);
    SAME(thcMode);
    SAME(rpmSyncSource);
    SAME(rpmSyncIndex);
    SAME(threadingCountPerRev);
    SAME(threadingRPMSampling);
    SAME(maxBufferLevel);
    SAME(pollFrequency);
    SAME(spindleType);
    SAME(spindleAxis);
    SAME(spindleHostAxis);
    SAME(analogSpindleScale);
    SAME(sensorDebounce);
    SAME(dacWatchdogTimeLimit);
    for (int i = 0; i < 3; ++i) {
        SAME(mpgSourceType[i]) << " " << i;
        SAME(mpgSourceIndex[i]) << " " << i;
    }
    for (int i = 0; i < 16; ++i) {
        SAME(encoderPolarity[i]) << " " << i;
        SAME(encoderDebounce[i]) << " " << i;
    }
    for (int m = 0; m < 8; ++m) {
        // SCOPED_TRACE adds the motor number to every failure inside the loop.
        SCOPED_TRACE("motor " + std::to_string(m));
        // The step-generator widths sit in the motor loop because there are 8 of each.
        SAME(stepGenPulseWidth[m]);
        SAME(homingOffset[m]);
        SAME(homingType[m]);
        SAME(homingUseIndexPulse[m]);
        SAME(homingSpeed[m]);
        SAME(masterSlaveIndependentHome[m]);
        SAME(pidEnabled[m]);
        SAME(motionThresholdCounts[m]);
        SAME(motors[m].controlInputSource);
        SAME(motors[m].controlInputIndex);
        SAME(motors[m].controlInputGain);
        SAME(motors[m].pidFeedbackSource);
        SAME(motors[m].pidFeedbackIndex);
        SAME(motors[m].fixedOne);
        SAME(motors[m].controlOutputSource);
        SAME(motors[m].controlOutputIndex);
        SAME(motors[m].fixedFFFF);
        SAME(motors[m].inputSignal129);
        SAME(motors[m].inputSignal97);
        SAME(motors[m].inputSignal65);
        SAME(motors[m].backLashCount);
        SAME(motors[m].backLashSpeed);
        SAME(motors[m].countsPerUnit);
        SAME(motors[m].accelerationPerCount);
        SAME(motors[m].accelerationMillionths);
        SAME(motors[m].velocityPerCount);
        SAME(motors[m].hostMotorValueA);
        SAME(motors[m].hostMotorValueB);
        SAME(motors[m].hostMotorFlag);
        SAME(motors[m].reserved);
        SAME(motors[m].maxFollowingError);
        SAME(pidChannels[m].pGain);
        SAME(pidChannels[m].iGain);
        SAME(pidChannels[m].dGain);
        SAME(pidChannels[m].deadband);
        SAME(pidChannels[m].maxErrorI);
        SAME(pidChannels[m].offset);
        SAME(pidChannels[m].velFFGain);
        SAME(pidChannels[m].lowPassFilter);
        SAME(pidChannels[m].maxFollowingError);
        // reserved is an array, so it is compared byte for byte rather than with EXPECT_EQ.
        EXPECT_EQ(std::memcmp(a.pidChannels[m].reserved, e.pidChannels[m].reserved,
                              sizeof e.pidChannels[m].reserved),
                  0);
    }
#undef SAME
}

// A new instance on an empty profile, and a record whose every keyed field was changed and
// then loaded again from the empty profile: both are the table's record. The second catches a
// key that is no longer read at all, where a default of 0 would hide behind the constructed 0.
TEST_F(ConfigTest, EmptyProfileLoadsTheWholeDefaultRecord) {
    auto instance = MakeInstance();
    // The expected record is built for the same instance, then FillDefaults overwrites every
    // field.
    ConfigurationRecord expected(*instance);
    FillDefaults(expected);
    {
        SCOPED_TRACE("constructed and loaded");
        ExpectSameRecord(*instance->config, expected);
    }
    // Every field whose key Load skips keeps its 77 and is named by ExpectSameRecord.
    FillNonDefaults(*instance->config);
    instance->config->Load();
    {
        SCOPED_TRACE("changed, then loaded again");
        ExpectSameRecord(*instance->config, expected);
    }
}

// Each stored text, alone in an otherwise empty profile, and what the record makes of it.
TEST_F(ConfigTest, StoredTextsLoadWithTheirConversionsAndLimits) {
    // One key, its text, the field it loads and the exact value expected. field returns double, so
    // ints, bools and floats share one column.
    struct Case {
        std::string section;
        const char* key;
        const char* text;
        // field is either a stored member or an accessor, and the accessors give -1 for an index
        // out of range. ControlInputIndex 12 has no PID channel while 6 has one. Encoder indexes
        // stop at 15. SpindleAxis 9 is no motor, though spindleAxis keeps 9. MpgEncoderOf(3) is
        // past the three MPGs.
        std::function<double(const ConfigurationRecord&)> field;
        double expected;
    };
    auto motor = [](int m) { return MotorSection(m); };
    // The limits these cases show: PollFrequency is held to 2 .. 250, so "fast" also gives the low
    // limit 2. HomingSpeed is held to 0.01 .. 100. Some integer fields keep only their low 16 bits
    // (70000 gives 4464, 65537 gives 1), while ThreadingCountPerRev saturates at 2147483647. A
    // float gain of 1e300 is held to the largest float. Reading stops at the first character that
    // does not fit, so "12,5" gives 12 and "250 vectors" gives 250.
    const Case cases[] = {
        {kSystem, "PollFrequency", "1", [](auto& c) { return c.pollFrequency; }, 2.0},
        {kSystem, "PollFrequency", "1000", [](auto& c) { return c.pollFrequency; }, 250.0},
        {kSystem, "PollFrequency", "100.7", [](auto& c) { return c.pollFrequency; }, 100.7},
        {kSystem, "PollFrequency", "fast", [](auto& c) { return c.pollFrequency; }, 2.0},
        // Not a finite number: no setting at all, so the default, not a limit of 0.
        {kSystem, "PollFrequency", "nan", [](auto& c) { return c.pollFrequency; }, 100.0},
        {kSystem, "PollFrequency", "1e999", [](auto& c) { return c.pollFrequency; }, 100.0},
        {kSystem, "PollFrequency", "-inf", [](auto& c) { return c.pollFrequency; }, 100.0},
        {kSystem, "AnalogSpindleScale", "1e999", [](auto& c) { return c.analogSpindleScale; },
         100.0},
        {kSystem, "PWStepGen2", "infinity", [](auto& c) { return c.stepGenPulseWidth[2]; }, 5.0},
        // An underflow is a number: 0, as strtod reads it.
        {kSystem, "AnalogSpindleScale", "1e-999", [](auto& c) { return c.analogSpindleScale; },
         0.0},
        {kSystem, "SerialNumber", "0000001F", [](auto& c) { return c.serialNumber; }, 0x1F},
        {kSystem, "SerialNumber", "  a0b1c2d3", [](auto& c) { return c.serialNumber; },
         0xA0B1C2D3u},
        // A value longer than 19 characters arrives cut: twenty zeros then 123 read as 0.
        {kSystem, "MaxBufferLevel", "00000000000000000000123",
         [](auto& c) { return c.maxBufferLevel; }, 0},
        {kSystem, "MaxBufferLevel", "250 vectors", [](auto& c) { return c.maxBufferLevel; }, 250},
        {kSystem, "ThreadingCountPerRev", "99999999999",
         [](auto& c) { return c.threadingCountPerRev; }, 2147483647},
        {kSystem, "DACWatchdogTimeLimit", "70000", [](auto& c) { return c.dacWatchdogTimeLimit; },
         70000 % 65536},
        {kSystem, "AnalogSpindleScale", "12.5", [](auto& c) { return c.analogSpindleScale; }, 12.5},
        {kSystem, "AnalogSpindleScale", "12,5", [](auto& c) { return c.analogSpindleScale; }, 12.0},
        {kSystem, "THCMode", "2", [](auto& c) { return c.thcMode; }, 1},
        {kSystem, "Encoder15Debounce", "7", [](auto& c) { return c.encoderDebounce[15]; }, 7},
        {kSystem, "Encoder10Polarity", "-1", [](auto& c) { return c.encoderPolarity[10]; }, -1},
        {kSystem, "PWStepGen5", "2.5", [](auto& c) { return c.stepGenPulseWidth[5]; }, 2.5},
        {kSystem, "MPGSource3Index", "9", [](auto& c) { return c.mpgSourceIndex[2]; }, 9},
        {kSystem, "MPGSource2Type", "1", [](auto& c) { return c.mpgSourceType[1]; }, 1},
        {motor(2), "HomingSpeed", "0", [](auto& c) { return c.homingSpeed[2]; }, 0.01},
        {motor(2), "HomingSpeed", "-3", [](auto& c) { return c.homingSpeed[2]; }, 0.01},
        {motor(2), "HomingSpeed", "250", [](auto& c) { return c.homingSpeed[2]; }, 100.0},
        {motor(2), "HomingSpeed", "55.5", [](auto& c) { return c.homingSpeed[2]; }, 55.5},
        {motor(2), "HomingSpeed", "inf", [](auto& c) { return c.homingSpeed[2]; }, 10.0},
        {motor(2), "HomingSpeed", "-1e400", [](auto& c) { return c.homingSpeed[2]; }, 10.0},
        {motor(7), "HomingOffset", "nan", [](auto& c) { return c.homingOffset[7]; }, 0.0},
        {motor(5), "HomingType", "7", [](auto& c) { return c.homingType[5]; }, 40},
        {motor(5), "HomingType", "0", [](auto& c) { return c.homingType[5]; }, 20},
        {motor(5), "HomingType", "index", [](auto& c) { return c.homingType[5]; }, 20},
        {motor(7), "HomingOffset", "-12.75", [](auto& c) { return c.homingOffset[7]; }, -12.75},
        {motor(1), "MotionThresholdCounts", "65537",
         [](auto& c) { return c.motionThresholdCounts[1]; }, 1},
        {motor(3), "ControlInputGain", "0.5", [](auto& c) { return c.motors[3].controlInputGain; },
         0.5},
        {motor(3), "ControlInputGain", "1e999",
         [](auto& c) { return c.motors[3].controlInputGain; }, 1.0},
        {motor(3), "ControlInputGain", "1e300",
         [](auto& c) { return c.motors[3].controlInputGain; }, 3.4028234663852886e38},
        {motor(4), "MFE", "2500", [](auto& c) { return c.motors[4].maxFollowingError; }, 2500},
        {motor(4), "MFE", "2500", [](auto& c) { return c.pidChannels[4].maxFollowingError; }, 2500},
        {motor(6), "PID_MaxErrorI", "-40", [](auto& c) { return c.pidChannels[6].maxErrorI; }, -40},
        {motor(6), "BackLashSpeed", "30", [](auto& c) { return c.motors[6].backLashSpeed; }, 30},
        {motor(0), "ControlInputIndex", "12", [](auto& c) { return c.PidChannelOf(0); }, -1},
        {motor(0), "ControlInputIndex", "6", [](auto& c) { return c.PidChannelOf(0); }, 6},
        {motor(1), "PidFeedbackIndex", "15", [](auto& c) { return c.FeedbackEncoderOf(1); }, 15},
        {motor(1), "PidFeedbackIndex", "16", [](auto& c) { return c.FeedbackEncoderOf(1); }, -1},
        {kSystem, "SpindleAxis", "9", [](auto& c) { return c.SpindleMotor(); }, -1},
        {kSystem, "SpindleAxis", "9", [](auto& c) { return c.spindleAxis; }, 9},
        {kSystem, "SpindleAxis", "4", [](auto& c) { return c.SpindleMotor(); }, 4},
        {kSystem, "MPGSource2Index", "15", [](auto& c) { return c.MpgEncoderOf(1); }, 15},
        {kSystem, "MPGSource2Index", "16", [](auto& c) { return c.MpgEncoderOf(1); }, -1},
        {kSystem, "MPGSource2Index", "16", [](auto& c) { return c.MpgEncoderOf(3); }, -1},
        {kSystem, "RPMSyncIndex", "-1", [](auto& c) { return c.RpmSyncEncoder(); }, -1},
        {kSystem, "RPMSyncIndex", "4", [](auto& c) { return c.RpmSyncEncoder(); }, 4},
    };
    auto instance = MakeInstance();
    ConfigurationRecord& record = *instance->config;
    // One instance serves every case. Each case sets its key alone, loads, checks and removes the
    // key, so it sees an otherwise empty profile.
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key + "=" + c.text);
        ASSERT_EQ(kcProfileSet(0, c.section.c_str(), c.key, c.text), KO_OK);
        record.Load();
        // An exact comparison. Float fields widen to double without change, so 0.5f matches 0.5
        // and the largest float matches 3.4028234663852886e38.
        EXPECT_EQ(c.field(record), c.expected);
        // ASSERT, since a key left behind would change every later case.
        ASSERT_EQ(kcProfileRemove(0, c.section.c_str(), c.key), KO_OK);
    }
}

// A real saved and loaded again through the host's 20-byte profile read comes back as itself
// when its shortest exact text has at most 19 characters, else as the nearest value that has.
TEST_F(ConfigTest, RealsComeBackThroughTheTwentyByteRead) {
    struct Case {
        double saved;
        double loaded;
    };
    // A worked case: 1.0/3.0*1e-5 needs 17 digits to be exact, which is too long for 19
    // characters. With 15 digits, 3.33333333333333e-6 is 19 characters, so that is what loads.
    // With a sign and a three-digit exponent only 12 digits fit, hence -1.23456789012e-100.
    const Case cases[] = {
        {4.16666666666667e-5, 4.16666666666667e-5},  // "e-05" would be the 20th character
        {1e-5, 1e-5},
        {0.1 + 0.2, 0.30000000000000004},  // 19 characters exactly
        {1.0 / 3.0, 1.0 / 3.0},
        {100.7, 100.7},
        {0.000123456789012345, 0.000123456789012345},  // fits in the exponent form only
        {5e-324, 5e-324},
        {1.0 / 3.0 * 1e-5, 3.33333333333333e-6},  // 17 digits do not fit: 15 do
        {-1.2345678901234567e-100, -1.23456789012e-100},
        {1.2345678901234568e20, 1.23456789012346e20},
        {1.7976931348623157e308, 1.7976931348623e308},  // rounded down, never to infinity
    };
    auto instance = MakeInstance();
    ConfigurationRecord& c = *instance->config;
    for (const Case& row : cases) {
        // 17 digits in the trace are enough to tell any two doubles apart.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << row.saved);
        c.analogSpindleScale = row.saved;
        c.Save();
        // The stored text must fit in the 19 characters the read keeps. A longer value arrives
        // cut, as the 23-character MaxBufferLevel case above shows.
        EXPECT_LE(Stored(kSystem, "AnalogSpindleScale").size(), 19u);
        // Zeroed before the load, so the expectation sees the loaded value and not the one just
        // saved.
        c.analogSpindleScale = 0;
        // Load reads the text back through the 20-byte read.
        c.Load();
        EXPECT_EQ(c.analogSpindleScale, row.loaded);
    }

    // Every real key takes the same path: the step generator widths, the homing speed, and the
    // register section, which the host writes with its own real writer.
    c.stepGenPulseWidth[4] = 1.0 / 3.0 * 1e-5;
    // The shortest exact text is 0.012345678901234568, which is 20 characters. The load gives
    // 0.01234567890123457, 16 digits in 19 characters.
    c.homingSpeed[6] = 0.012345678901234568;  // 20 characters in either form
    KoHandle reg = KO_HANDLE_NONE;
    // Registers are found by name and written through the host. The Save below stores
    // THC_PierceHeight under the Registers key THCPierceHeight.
    ASSERT_EQ(kcRegFind(0, "THC_PierceHeight", &reg), KO_OK);
    ASSERT_EQ(kcRegWrite(reg, 1.0 / 3.0 * 1e-5, KC_NOTIFY_NONE), KO_OK);
    ASSERT_EQ(kcRegFind(0, "THC_ProbeLimit", &reg), KO_OK);
    ASSERT_EQ(kcRegWrite(reg, 0.5, KC_NOTIFY_NONE), KO_OK);
    c.Save();
    // ProbeLimit is zeroed after the save, so the 0.5 read back below must come from the profile.
    ASSERT_EQ(kcRegWrite(reg, 0.0, KC_NOTIFY_NONE), KO_OK);
    EXPECT_LE(Stored("Registers", "THCPierceHeight").size(), 19u);
    c.Load();
    EXPECT_EQ(c.stepGenPulseWidth[4], 3.33333333333333e-6);
    EXPECT_EQ(c.homingSpeed[6], 0.01234567890123457);
    // The register writer keeps a two-digit exponent, which costs one more character, so only 14
    // digits fit.
    EXPECT_EQ(RegisterValue("THC_PierceHeight"), 3.3333333333333e-6);  // "%g": "e-06"
    EXPECT_EQ(RegisterValue("THC_ProbeLimit"), 0.5);

    // A register real that is no number loads as its key's default.
    ASSERT_EQ(kcProfileSet(0, "Registers", "THCSpeedPercent", "inf"), KO_OK);
    c.Load();
    EXPECT_EQ(RegisterValue("THC_SpeedPercent"), 100.0);
}

TEST_F(ConfigTest, SerialNumberWithoutHexDigitsKeepsItsValue) {
    // 7ac holds only hex digits, so it loads as 0x7AC.
    WriteProfile("[OSTREL_System_Config]\nSerialNumber=7ac\n");
    auto instance = MakeInstance();
    EXPECT_EQ(instance->config->serialNumber, 0x7ACu);
    // Text with no hex digit leaves the serial number as it was, rather than setting 0.
    ASSERT_EQ(kcProfileSet(0, kSystem, "SerialNumber", "serial?"), KO_OK);
    instance->config->Load();
    EXPECT_EQ(instance->config->serialNumber, 0x7ACu);
}

TEST_F(ConfigTest, EveryPidChannelIsEnabledAfterLoadingWhateverTheProfileSays) {
    // Motor 3 asks for its PID off and motor 4 asks for it on; both load as enabled.
    WriteProfile("[OSTREL_AXIS3_CONFIG]\nPID_Enable=0\n[OSTREL_AXIS4_CONFIG]\nPID_Enable=1\n");
    auto instance = MakeInstance();
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        EXPECT_TRUE(instance->config->pidEnabled[m]) << m;
    }
    // Save writes the current flag, so the loaded true goes out as 1.
    instance->config->Save();
    EXPECT_EQ(Stored(MotorSection(3), "PID_Enable"), "1");
    // A channel cleared for the running session is saved as cleared.
    instance->config->pidEnabled[3] = false;
    instance->config->Save();
    EXPECT_EQ(Stored(MotorSection(3), "PID_Enable"), "0");
}

TEST_F(ConfigTest, SaveWritesTheProfilesTextForms) {
    auto instance = MakeInstance();
    ConfigurationRecord& c = *instance->config;
    c.serialNumber = 0x1F;
    c.pollFrequency = 100.7;
    c.homingOffset[2] = 12.75;
    c.homingOffset[3] = -12.75;
    c.homingType[4] = ConfigurationRecord::kHomingIndexOnly;
    c.homingType[5] = 33;  // anything but the home-sensor type saves as 1
    c.homingSpeed[1] = 0.01;
    c.motors[6].controlInputGain = 0.1f;
    c.analogSpindleScale = 0.125;
    c.sensorDebounce = 2000000;
    c.stepGenPulseWidth[0] = 300.0;
    c.homingUseIndexPulse[7] = true;
    c.thcMode = true;
    c.Save();

    // Serial numbers are written in lower-case hex without leading zeros.
    EXPECT_EQ(Stored(kSystem, "SerialNumber"), "1f");
    // PollFrequency and HomingOffset are written as whole numbers, with the fraction cut toward
    // zero: 100.7 gives 100, 12.75 gives 12 and -12.75 gives -12.
    EXPECT_EQ(Stored(kSystem, "PollFrequency"), "100");
    EXPECT_EQ(Stored(kSystem, "THCMode"), "1");
    // Written from the debug console's state, which this test leaves off.
    EXPECT_EQ(Stored(kSystem, "EnableDebugWindow"), "0");
    EXPECT_EQ(Stored(kSystem, "AnalogSpindleScale"), "0.125");
    EXPECT_EQ(Stored(kSystem, "SensorDebounce"), "2000000");
    EXPECT_EQ(Stored(kSystem, "PWStepGen0"), "300");
    // PWStepGen1 was not changed, so its default of 5 is written.
    EXPECT_EQ(Stored(kSystem, "PWStepGen1"), "5");
    EXPECT_EQ(Stored(kSystem, "Encoder0Polarity"), "1");
    EXPECT_EQ(Stored(kSystem, "DACWatchdogTimeLimit"), "10");
    EXPECT_EQ(Stored(MotorSection(2), "HomingOffset"), "12");
    EXPECT_EQ(Stored(MotorSection(3), "HomingOffset"), "-12");
    // Index-only and type 33 both write 1. Only motor 0's sensor type writes 0.
    EXPECT_EQ(Stored(MotorSection(4), "HomingType"), "1");
    EXPECT_EQ(Stored(MotorSection(5), "HomingType"), "1");
    EXPECT_EQ(Stored(MotorSection(0), "HomingType"), "0");
    EXPECT_EQ(Stored(MotorSection(1), "HomingSpeed"), "0.01");
    EXPECT_EQ(Stored(MotorSection(0), "HomingSpeed"), "10");
    EXPECT_EQ(Stored(MotorSection(6), "ControlInputGain"), "0.1");
    EXPECT_EQ(Stored(MotorSection(7), "HomingUseIndexPulse"), "1");
    EXPECT_EQ(Stored(MotorSection(7), "ControlOutputIndex"), "7");
    EXPECT_EQ(Stored(MotorSection(7), "MFE"), "1000");
    // The axis page's test-motion section is not the record's: a save leaves it alone.
    EXPECT_EQ(Stored(ProfileKeys::TestMotionSection(0), "Test Position"), "<missing>");
}

// The written order is the profile's own; it is checked against the host's call log.
TEST_F(ConfigTest, SaveWritesEveryKeyInTheProfilesOrder) {
    // The save's output is read from the host's call log, not from the file, so the comparison
    // sees the order of the writes.
    auto instance = MakeInstance();
    // The sequence number of the host's last logged call. Only calls after it, the writes of this
    // Save, are compared.
    const uint64_t before = kcEventLastSeq();
    instance->config->Save();

    std::vector<std::string> expected;
    const std::string sys = kSystem;
    // Twenty system keys, then polarity and debounce for each encoder, then the six step-generator
    // widths: 58 writes.
    for (const char* key : {"SerialNumber",         "EnableDebugWindow",   "THCMode",
                            "RPMSyncSource",        "RPMSyncIndex",        "ThreadingCountPerRev",
                            "ThreadingRPMSampling", "MaxBufferLevel",      "PollFrequency",
                            "MPGSource1Type",       "MPGSource2Type",      "MPGSource3Type",
                            "MPGSource1Index",      "MPGSource2Index",     "MPGSource3Index",
                            "SpindleType",          "SpindleAxis",         "AnalogSpindleScale",
                            "SensorDebounce",       "DACWatchdogTimeLimit"}) {
        expected.push_back(sys + "/" + key);
    }
    for (int e = 0; e < 16; ++e) {
        expected.push_back(sys + "/Encoder" + std::to_string(e) + "Polarity");
        expected.push_back(sys + "/Encoder" + std::to_string(e) + "Debounce");
    }
    for (int i = 0; i < 6; ++i) expected.push_back(sys + "/PWStepGen" + std::to_string(i));
    // Twenty-five keys per motor, 200 in all. The PID following error has no key of its own; MFE
    // loads it along with the motor's.
    for (int m = 0; m < 8; ++m) {
        for (const char* key : {"PidFeedbackSource",
                                "PidFeedbackIndex",
                                "ControlInputSource",
                                "ControlInputIndex",
                                "ControlInputGain",
                                "ControlOutputSource",
                                "ControlOutputIndex",
                                "PID_Enable",
                                "PID_P_gain",
                                "PID_I_gain",
                                "PID_D_gain",
                                "PID_Deadband",
                                "PID_Offset",
                                "PID_VelFFGain",
                                "PID_LowPassFilter",
                                "PID_MaxErrorI",
                                "BackLashCount",
                                "BackLashSpeed",
                                "MFE",
                                "HomingSpeed",
                                "HomingType",
                                "HomingUseIndexPulse",
                                "HomingOffset",
                                "MotionThresholdCounts",
                                "MasterSlaveIndependentHome"}) {
            expected.push_back(MotorSection(m) + "/" + key);
        }
    }
    // The register section comes last with 18 keys, for 276 writes in all.
    for (const char* key :
         {"RTapUseIndexPulse", "RTapDeccelTime", "RTapMinTapRPM", "RTapFeedForward",
          "RTapFeedForwardSamples", "RTapMinTapTime", "RTapDriftRevs", "RTapRetractDelay",
          "RTapRetractRatio", "THCMaxHeightCorrection", "THCMinHeightCorrection", "THCSpeedPercent",
          "THCAntiDive", "THCPierceHeight", "THCIgnitionHeight", "THCPierceDelay",
          "THCControlDelay", "THCProbeLimit"}) {
        expected.push_back(std::string("Registers/") + key);
    }

    std::vector<std::string> written;
    // Each recorded host call carries a sequence number, an operation name, its arguments and its
    // result.
    for (const testsupport::RecordedCall& e : Events(nullptr)) {
        // Skips calls made before the save and every call that is not a profile write.
        if (e.seq <= before || !e.op.starts_with("koProfileWrite")) continue;
        EXPECT_EQ(e.result, KO_OK) << e.op << " " << e.args.dump();
        // Arg reads a named argument of the call, giving "section/key" strings like those built
        // above.
        written.push_back(Arg(e, "section") + "/" + Arg(e, "key"));
    }
    // Vector equality checks both count and order, so a missing, extra or moved write fails.
    EXPECT_EQ(written, expected);
}

// Every field set to a value of its own, saved to the file, and read by a fresh host from
// the file: the record comes back whole, except the whole-number forms.
TEST_F(ConfigTest, SaveThenLoadOnAFreshHostReproducesTheRecord) {
    auto first = MakeInstance();
    ConfigurationRecord& a = *first->config;
    // Each field gets a value of its own that differs from its default. Fields saved as whole
    // numbers get whole values.
    a.serialNumber = 0xC0FFEE;
    a.thcMode = true;
    a.sensorDebounce = 3;
    a.maxBufferLevel = 80;
    a.pollFrequency = 150.0;
    a.dacWatchdogTimeLimit = 25;
    a.analogSpindleScale = 98.5;
    a.spindleAxis = 4;
    a.spindleType = 2;
    a.threadingRPMSampling = 20;
    a.rpmSyncIndex = 4;
    a.threadingCountPerRev = 4096;
    a.rpmSyncSource = 1;
    for (int e = 0; e < 16; ++e) {
        a.encoderPolarity[e] = e % 2 == 0 ? 1 : -1;
        a.encoderDebounce[e] = e;
    }
    for (int i = 0; i < 3; ++i) {
        a.mpgSourceIndex[i] = 8 + i;
        a.mpgSourceType[i] = 1;
    }
    for (int i = 0; i < 6; ++i) a.stepGenPulseWidth[i] = 1.25 * (i + 1);
    for (int m = 0; m < 8; ++m) {
        ostrel::MotorRecord& motor = a.motors[m];
        ostrel::PidRecord& pid = a.pidChannels[m];
        motor.controlInputSource = 3;
        motor.controlInputIndex = 7 - m;
        motor.controlInputGain = 0.1f * static_cast<float>(m + 1);
        motor.pidFeedbackSource = 1;
        motor.pidFeedbackIndex = 8 + m;
        motor.controlOutputSource = 2;
        motor.controlOutputIndex = (m + 1) % 8;
        motor.backLashCount = 10 * m;
        motor.backLashSpeed = 50 + m;
        motor.maxFollowingError = 3000 + m;
        pid.maxFollowingError = 3000 + m;
        pid.pGain = 1000 + m;
        pid.iGain = 100 + m;
        pid.dGain = 5000 + m;
        pid.deadband = m;
        pid.maxErrorI = 2000 + m;
        pid.offset = -m;
        pid.velFFGain = 7 * m;
        pid.lowPassFilter = m % 31;
        a.homingUseIndexPulse[m] = m % 2 == 1;
        a.homingSpeed[m] = 12.5 + m;
        a.homingOffset[m] = m - 3;
        // Every third motor is index-only and the rest use the sensor type, so both saved forms, 1
        // and 0, are read back.
        a.homingType[m] =
            m % 3 == 0 ? ConfigurationRecord::kHomingIndexOnly : ConfigurationRecord::kHomingSensor;
        a.masterSlaveIndependentHome[m] = m == 3;
        a.motionThresholdCounts[m] = static_cast<uint16_t>(2 + m);
    }
    KoHandle reg = KO_HANDLE_NONE;
    // Register values are written before Save, which stores them alongside the record's keys.
    ASSERT_EQ(kcRegFind(0, "RTapRetractDelay", &reg), KO_OK);
    ASSERT_EQ(kcRegWrite(reg, 1500.9, KC_NOTIFY_NONE), KO_OK);
    ASSERT_EQ(kcRegFind(0, "THC_PierceHeight", &reg), KO_OK);
    ASSERT_EQ(kcRegWrite(reg, 3.75, KC_NOTIFY_NONE), KO_OK);
    // The console is switched on only around the save and off after it. Finding it on in the
    // second instance therefore shows that the file carried it.
    DebugConsole::SetEnabled(true);
    a.Save();
    DebugConsole::SetEnabled(false);

    // A new host process: nothing but the file.
    kcReset();
    ASSERT_EQ(core_start(), KO_OK);
    ReloadProfile();
    auto second = MakeInstance();
    const ConfigurationRecord& b = *second->config;

    // Set by the second instance from the file's EnableDebugWindow.
    EXPECT_TRUE(DebugConsole::Enabled());
    EXPECT_EQ(b.serialNumber, a.serialNumber);
    EXPECT_EQ(b.thcMode, a.thcMode);
    EXPECT_EQ(b.sensorDebounce, a.sensorDebounce);
    EXPECT_EQ(b.maxBufferLevel, a.maxBufferLevel);
    EXPECT_EQ(b.pollFrequency, a.pollFrequency);
    EXPECT_EQ(b.dacWatchdogTimeLimit, a.dacWatchdogTimeLimit);
    EXPECT_EQ(b.analogSpindleScale, a.analogSpindleScale);
    EXPECT_EQ(b.spindleAxis, a.spindleAxis);
    EXPECT_EQ(b.spindleType, a.spindleType);
    EXPECT_EQ(b.threadingRPMSampling, a.threadingRPMSampling);
    EXPECT_EQ(b.rpmSyncIndex, a.rpmSyncIndex);
    EXPECT_EQ(b.threadingCountPerRev, a.threadingCountPerRev);
    EXPECT_EQ(b.rpmSyncSource, a.rpmSyncSource);
    for (int e = 0; e < 16; ++e) {
        EXPECT_EQ(b.encoderPolarity[e], a.encoderPolarity[e]) << e;
        EXPECT_EQ(b.encoderDebounce[e], a.encoderDebounce[e]) << e;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.mpgSourceIndex[i], a.mpgSourceIndex[i]) << i;
        EXPECT_EQ(b.mpgSourceType[i], a.mpgSourceType[i]) << i;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.stepGenPulseWidth[i], a.stepGenPulseWidth[i]) << i;
    for (int m = 0; m < 8; ++m) {
        SCOPED_TRACE("motor " + std::to_string(m));
        // The prepared fields are not persisted; everything else of the wire records is.
        ostrel::MotorRecord expectedMotor = a.motors[m];
        expectedMotor.fixedOne = 1.0f;
        expectedMotor.fixedFFFF = expectedMotor.inputSignal129 = 0xFFFF;
        expectedMotor.inputSignal97 = expectedMotor.inputSignal65 = 0xFFFF;
        expectedMotor.countsPerUnit = -1.0f;
        // memcmp covers every byte of the wire record, including the fields that no key loads.
        EXPECT_EQ(std::memcmp(&b.motors[m], &expectedMotor, sizeof expectedMotor), 0);
        EXPECT_EQ(std::memcmp(&b.pidChannels[m], &a.pidChannels[m], sizeof(ostrel::PidRecord)), 0);
        // Enabled whatever the flag was; all were true when saved.
        EXPECT_TRUE(b.pidEnabled[m]);
        EXPECT_EQ(b.homingUseIndexPulse[m], a.homingUseIndexPulse[m]);
        EXPECT_EQ(b.homingSpeed[m], a.homingSpeed[m]);
        EXPECT_EQ(b.homingOffset[m], a.homingOffset[m]);  // whole numbers survive
        EXPECT_EQ(b.homingType[m], a.homingType[m]);
        EXPECT_EQ(b.masterSlaveIndependentHome[m], a.masterSlaveIndependentHome[m]);
        EXPECT_EQ(b.motionThresholdCounts[m], a.motionThresholdCounts[m]);
    }
    EXPECT_EQ(RegisterValue("RTapRetractDelay"), 1500.0);  // an int row: truncated
    EXPECT_EQ(RegisterValue("THC_PierceHeight"), 3.75);
}

TEST_F(ConfigTest, WholeNumberFormsLoseTheirFractionOnTheWayThroughTheProfile) {
    auto first = MakeInstance();
    // The same instance is enough: saving and then loading drops the fractions and turns type 33
    // into index-only.
    first->config->pollFrequency = 100.7;
    first->config->homingOffset[1] = 12.75;
    first->config->homingType[2] = 33;
    first->config->Save();
    first->config->Load();
    EXPECT_EQ(first->config->pollFrequency, 100.0);
    EXPECT_EQ(first->config->homingOffset[1], 12.0);
    // 33 was saved as 1, and 1 loads as kHomingIndexOnly.
    EXPECT_EQ(first->config->homingType[2], ConfigurationRecord::kHomingIndexOnly);
}

TEST_F(ConfigTest, DamagedProfileLoadsWhatCanBeRead) {
    WriteProfile(std::string("garbage before any section\n"
                             "[OSTREL_System_Config\n"
                             "PollFrequency=7\n"  // under a broken header: ignored
                             "[OSTREL_System_Config]\n"
                             "MaxBufferLevel=60\n"
                             "MaxBufferLevel=70\n"  // the first of duplicates wins
                             "no equals sign here\n"
                             "SerialNumber=\x01\x02\xff\n"
                             "Encoder3Polarity=\n"
                             "[OSTREL_AXIS1_CONFIG]\n"
                             "MFE=1500\n") +
                 std::string("bin\0ary\n", 8) + "HomingSpeed=12\n");
    // The line with a NUL is built with an explicit length of 8, so the NUL stays in the text.
    // HomingSpeed=12, which follows it, must still be read.
    auto instance = MakeInstance();
    const ConfigurationRecord& c = *instance->config;
    // PollFrequency=7 sat under the unclosed header, so the default 100 stands.
    EXPECT_EQ(c.pollFrequency, 100.0);
    EXPECT_EQ(c.maxBufferLevel, 60);
    // Control bytes without hex digits leave the constructed 0.
    EXPECT_EQ(c.serialNumber, 0u);
    EXPECT_EQ(c.encoderPolarity[3], 0);  // present but empty: not a number
    EXPECT_EQ(c.motors[1].maxFollowingError, 1500);
    EXPECT_EQ(c.homingSpeed[1], 12.0);
}

TEST_F(ConfigTest, TheDebugConsoleSwitchIsLoadedAndSaved) {
    // Any nonzero number turns the console on, and a save writes the state back as 1 or 0.
    WriteProfile("[OSTREL_System_Config]\nEnableDebugWindow=5\n");
    auto instance = MakeInstance();
    EXPECT_TRUE(DebugConsole::Enabled());
    instance->config->Save();
    EXPECT_EQ(Stored(kSystem, "EnableDebugWindow"), "1");
    DebugConsole::SetEnabled(false);
    instance->config->Save();
    EXPECT_EQ(Stored(kSystem, "EnableDebugWindow"), "0");
}

TEST_F(ConfigTest, ConstructionPutsTheConfiguredControlInputsInTheOutputPacket) {
    WriteProfile(
        "[OSTREL_AXIS1_CONFIG]\nControlInputSource=3\nControlInputIndex=5\nControlInputGain=0.5\n"
        "[OSTREL_AXIS2_CONFIG]\nControlInputSource=70000\nControlInputIndex=-1\n");
    auto instance = MakeInstance();
    // Motor 1's source, index and gain all arrive as written.
    ControlInput in = ControlInputOf(*instance, 1);
    EXPECT_EQ(in.source, 3);
    EXPECT_EQ(in.index, 5);
    EXPECT_EQ(in.gain, 0.5f);
    // Values beyond the board's 16-bit fields go out modulo 2^16, as loaded.
    in = ControlInputOf(*instance, 2);
    // 70000 - 65536 = 4464, and -1 wraps to 0xFFFF.
    EXPECT_EQ(in.source, 70000 % 65536);
    EXPECT_EQ(in.index, 0xFFFF);

    // While the board controls a motor or homes it, the motor stays on the board's planner.
    ostrel::StatusReport report{};
    // The fault bit one past FaultBoardControlShift marks motor 1, and the homing bit three past
    // HomingRunningShift marks motor 3.
    report.faultWord = 1u << (ostrel::FaultBoardControlShift + 1);
    report.homingWord = 1u << (ostrel::HomingRunningShift + 3);
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(BoardOwnsMotor(report, m), m == 1 || m == 3) << m;
    }
    // Indexes outside 0 .. 7 are never owned.
    EXPECT_FALSE(BoardOwnsMotor(report, -1));
    EXPECT_FALSE(BoardOwnsMotor(report, 8));
    instance->lastReport.Store(report);
    // Reapplies the control inputs against the stored report. Owned motors get
    // kPlannerControlSource as their source but keep their configured index; motor 0 keeps source
    // 0.
    SetConfiguredControlInputs(*instance);
    EXPECT_EQ(ControlInputOf(*instance, 1).source, kPlannerControlSource);
    EXPECT_EQ(ControlInputOf(*instance, 1).index, 5);
    EXPECT_EQ(ControlInputOf(*instance, 3).source, kPlannerControlSource);
    EXPECT_EQ(ControlInputOf(*instance, 0).source, 0);
    // Out-of-range motors are refused without touching the packet.
    uint8_t before[sizeof instance->outputPacket];
    // A copy of the whole packet, so a write anywhere in it, not only in the control-input arrays,
    // fails the comparison.
    std::memcpy(before, instance->outputPacket, sizeof before);
    SetConfiguredControlInput(*instance, 8, report);
    SetConfiguredControlInput(*instance, -1, report);
    EXPECT_EQ(std::memcmp(before, instance->outputPacket, sizeof before), 0);
}

TEST_F(ConfigTest, PollPeriodComesFromTheWholeRate) {
    // PollPeriodMs reads pollFrequency from the record on each call, so setting the field is
    // enough.
    auto instance = MakeInstance();
    struct Case {
        double hertz;
        int periodMs;
    };
    // The period is 1000 divided by the whole rate, rounded down: 150 gives 1000 / 150 = 6, and
    // 100.7 counts as 100 and gives 10. Rates below 2, such as 0.5 and -3, give 10 ms. 5000 Hz
    // gets 1 ms rather than 0.
    const Case cases[] = {
        {250.0, 4},
        {150.0, 6},
        {100.7, 10},
        {2.0, 500},
        // Only a window can store these; the timer still gets a usable period.
        {0.5, 10},
        {-3.0, 10},
        {5000.0, 1},
    };
    for (const Case& c : cases) {
        instance->config->pollFrequency = c.hertz;
        EXPECT_EQ(instance->PollPeriodMs(), c.periodMs) << c.hertz;
    }
}

TEST_F(ConfigTest, KillReleasesTheRecordOnce) {
    auto instance = MakeInstance();
    // Kill releases the record and sets the pointer to null, after which PollPeriodMs falls back
    // to 10 ms.
    instance->Kill();
    EXPECT_EQ(instance->config, nullptr);
    EXPECT_EQ(instance->PollPeriodMs(), 10);
    // A second Kill finds no record and leaves the pointer null.
    instance->Kill();
    EXPECT_EQ(instance->config, nullptr);
}

TEST_F(ConfigTest, EachHostInstanceReadsItsOwnProfile) {
    WriteProfile("[OSTREL_System_Config]\nMaxBufferLevel=42\n");
    // A second profile file next to the test's own, removed first so that no earlier run's text is
    // read.
    const std::string otherPath = profilePath + ".second.ini";
    std::remove(otherPath.c_str());
    // Host profile 1 points at that file and gets its own MaxBufferLevel. Profile 0 keeps the
    // value written above.
    ASSERT_EQ(kcProfileSetPath(1, otherPath.c_str()), KO_OK);
    ASSERT_EQ(kcProfileSet(1, kSystem, "MaxBufferLevel", "77"), KO_OK);
    auto zero = MakeInstance();
    // Built directly rather than through MakeInstance, and the 77 expected below shows it reads
    // profile 1.
    ControllerInstance one(1, 1);
    EXPECT_EQ(zero->config->maxBufferLevel, 42);
    EXPECT_EQ(one.config->maxBufferLevel, 77);
    std::remove(otherPath.c_str());
}

// The example machine profile shipped for the demo and the end-to-end tests parses cleanly
// and says what its comments say.
TEST_F(ConfigTest, ExampleMillProfileLoadsCleanly) {
    const std::string example =
        testsupport::ReadFile(std::string(OSTREL_TEST_SOURCE_DIR) + "/examples/mill3.ini");
    // ASSERT, since an empty read would leave every check below testing only the defaults.
    ASSERT_FALSE(example.empty());
    WriteProfile(example);  // a copy: the example itself is never written
    // Each host log entry is searched for "line ", and none may contain it.
    for (int i = 0; i < kcLogCount(); ++i) {
        KcLogEntry entry{};
        ASSERT_EQ(kcLogGet(i, &entry), KO_OK);
        EXPECT_EQ(std::strstr(entry.text, "line "), nullptr) << entry.text;
    }
    // The instance is made after the copy is written, so it loads the mill's settings.
    auto instance = MakeInstance();
    const ConfigurationRecord& c = *instance->config;
    EXPECT_EQ(c.serialNumber, 0u);
    EXPECT_EQ(c.pollFrequency, 100.0);
    EXPECT_EQ(c.spindleType, 2);
    EXPECT_EQ(c.rpmSyncSource, 1);
    EXPECT_EQ(c.rpmSyncIndex, 4);
    EXPECT_EQ(c.threadingCountPerRev, 4096);
    EXPECT_EQ(c.mpgSourceType[0], 1);
    EXPECT_EQ(c.mpgSourceIndex[0], 8);
    EXPECT_EQ(c.encoderPolarity[3], -1);
    // Motors 0 to 3 are fitted: each takes its input from source 3 and uses PID channel m.
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(c.motors[m].controlInputSource, 3) << m;
        EXPECT_EQ(c.PidChannelOf(m), m) << m;
    }
    EXPECT_EQ(c.motors[2].controlOutputSource, 1);  // Z is the stepper
    EXPECT_EQ(c.motors[3].controlOutputIndex, 3);
    EXPECT_EQ(c.motors[3].maxFollowingError, 4000);
    EXPECT_EQ(c.pidChannels[1].pGain, 14000);
    EXPECT_EQ(c.homingOffset[3], 3.0);
    EXPECT_EQ(c.motors[4].controlInputSource, 0);  // not fitted: defaults
    // Register rows load from the mill's Registers section too.
    EXPECT_EQ(RegisterValue("RTapRetractDelay"), 250.0);
    EXPECT_EQ(RegisterValue("RTapRetractRatio"), 1.5);
    // The test-motion section keeps its text in the copy; loading the record does not touch it.
    EXPECT_EQ(Stored(ProfileKeys::TestMotionSection(0), "Test Velocity"), "10");
}

}  // namespace
