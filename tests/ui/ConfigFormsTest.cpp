// The configuration window's logic without a display: what the System tab and the motor page
// show for a stored configuration, what their texts store (limits, refused texts and the notes
// that say why), the working copy that only Apply, "Save Config" and "Update OSTREL" write
// back, and Apply's MPG conflict and Cancel against the substitute host's profile.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "link/Protocol.h"
#include "tests/config/HostFixture.h"
#include "tests/support/FileText.h"
#include "ui/AxisConfigForm.h"
#include "ui/ConfigWindowActions.h"
#include "ui/FormText.h"
#include "ui/SystemConfigForm.h"

namespace {

using namespace configforms;

// Section name of the system settings in the profile, used with Stored.
constexpr const char* kSystem = "OSTREL_System_Config";

// LeadingInt skips leading spaces, takes an optional sign and digits, and stops at the first other
// character: "12mm" gives 12 and "1e3" gives 1. No digit gives nullopt, and a value beyond int64
// gives INT64_MAX.
TEST(FormText, IntegerTextsTakeTheLeadingNumberAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"12", 12}, {"12mm", 12}, {"  -5", -5}, {"+7", 7},  {"abc", {}},
        {"", {}},   {"-", {}},    {"x12", {}},  {"1e3", 1}, {"99999999999999999999999", INT64_MAX}};
    for (const Case& c : cases) EXPECT_EQ(LeadingInt(c.text), c.value) << c.text;
}

// WholeReal must use the whole text apart from surrounding spaces and give a finite value. So
// "1e999" (overflow), "inf" and "1,5" are refused, while "1e3" is 1000.
TEST(FormText, RealTextsMustBeWholeNumbersAndHexReadsItsLeadingDigits) {
    EXPECT_EQ(WholeReal("12.5"), 12.5);
    EXPECT_EQ(WholeReal(" -0.25 "), -0.25);
    EXPECT_EQ(WholeReal("1e3"), 1000.0);
    for (const char* bad : {"12.5x", "abc", "", "inf", "nan", "1e999", "1,5"}) {
        EXPECT_EQ(WholeReal(bad), std::nullopt) << bad;
    }
    // LeadingReal returns 0 rather than nullopt when no number leads. LeadingHex accepts an
    // optional 0x and gives 0xFFFFFFFF for nine f digits.
    EXPECT_EQ(LeadingReal("600 mm/min"), 600.0);
    EXPECT_EQ(LeadingReal("fast"), 0.0);
    EXPECT_EQ(LeadingHex("1A2b"), 0x1a2bu);
    EXPECT_EQ(LeadingHex("0x10"), 0x10u);
    EXPECT_EQ(LeadingHex("fffffffff"), 0xFFFFFFFFu);
    EXPECT_EQ(LeadingHex("zz"), std::nullopt);
    // "%g" of what the fields hold: a float gain shows as typed, not as its binary expansion.
    EXPECT_EQ(RealText(0.1f), "0.1");
    EXPECT_EQ(RealText(1e-5), "1e-05");
    EXPECT_EQ(RealText(-1.0f), "-1");
    // 0.0 / -1.0 is negative zero, which shows as "0", not "-0".
    EXPECT_EQ(RealText(0.0 / -1.0), "0");
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06.
    EXPECT_EQ(RealText(1234567.0), "1.23457e+06");
    EXPECT_EQ(FixedText4(2.5), "2.5000");
    EXPECT_EQ(HexText(0xAB12), "ab12");
}

// The cases fit a filter time of 20 ns per step and a rate of 1 / (160 + 80·n) ns. For example, 11
// gives 220 ns and 1 / 1040 ns = 961.54 kHz.
TEST(SystemForm, DebounceCaptionsGiveFilterTimeAndInputRate) {
    EXPECT_EQ(SystemConfigForm::DebounceCaption(0), "0ns (6.25Mhz)");
    EXPECT_EQ(SystemConfigForm::DebounceCaption(10), "200ns (1.04Mhz)");
    EXPECT_EQ(SystemConfigForm::DebounceCaption(11), "220ns (961.54Khz)");
    EXPECT_EQ(SystemConfigForm::DebounceCaption(19), "380ns (595.24Khz)");
}

class ConfigForms : public HostFixture {};

TEST_F(ConfigForms, SystemTabShowsTheStoredConfiguration) {
    WriteProfile(
        "[OSTREL_System_Config]\nSerialNumber=AB12\nPollFrequency=125.7\nSpindleType=2\n"
        "Encoder3Polarity=-1\nEncoder4Polarity=7\nEncoder5Debounce=25\nMPGSource2Type=1\n"
        "MPGSource2Index=9\nSensorDebounce=12\nAnalogSpindleScale=87.5\n");
    auto instance = MakeInstance();
    SystemConfigForm form;
    form.Load(*instance->config);
    // The serial shows as lower-case hex, and the poll frequency is cut to a whole number (125.7
    // shows as "125").
    EXPECT_EQ(form.serialNumber, "ab12");
    EXPECT_EQ(form.pollFrequency, "125");
    EXPECT_EQ(form.spindleType, 2);
    EXPECT_EQ(form.analogSpindleScale, "87.5");
    EXPECT_EQ(form.sensorDebounce, "12");
    EXPECT_EQ(form.encoderPolarity[0], 0);  // "Positive"
    EXPECT_EQ(form.encoderPolarity[3], 1);  // "Negative"
    // A stored 1 selects item 0; every other value, 7 included, selects item 1.
    EXPECT_EQ(form.encoderPolarity[4], 1);  // anything but 1 shows "Negative"
    // A stored value no item stands for shows nothing selected and survives a save.
    EXPECT_EQ(form.encoderDebounce[5], -1);
    EXPECT_EQ(form.mpgType[1], 1);
    EXPECT_EQ(form.mpgIndex[1], 9);
    form.Save(*instance->config);
    EXPECT_EQ(instance->config->encoderDebounce[5], 25);
    EXPECT_EQ(instance->config->encoderPolarity[4], -1);
}

TEST_F(ConfigForms, SystemTextsAreLimitedOrKeptWithAReason) {
    auto instance = MakeInstance();
    ConfigurationRecord& record = *instance->config;
    struct Case {
        const char* what;
        // A pointer to member picks which form text each case types into, so one loop covers every
        // field.
        std::string SystemConfigForm::*text;  // the text the operator types
        const char* typed;
        bool (*stored)(const ConfigurationRecord&);
        bool noted;
    };
    // Poll frequency is held to 2..250, and unreadable text silently becomes 2. Debounce is held
    // to 0..255. Buffer and scale texts that cannot be read, and watchdog values outside 0..65535,
    // keep the loaded value and add a note. The serial reads leading hex, so "xyz" gives 0 with no
    // note.
    const Case cases[] = {
        {"poll 1 -> 2", &SystemConfigForm::pollFrequency, "1",
         [](const ConfigurationRecord& r) { return r.pollFrequency == 2.0; }, false},
        {"poll 500 -> 250", &SystemConfigForm::pollFrequency, "500",
         [](const ConfigurationRecord& r) { return r.pollFrequency == 250.0; }, false},
        {"poll abc -> 2", &SystemConfigForm::pollFrequency, "abc",
         [](const ConfigurationRecord& r) { return r.pollFrequency == 2.0; }, false},
        {"debounce 300 -> 255", &SystemConfigForm::sensorDebounce, "300",
         [](const ConfigurationRecord& r) { return r.sensorDebounce == 255; }, false},
        {"debounce -5 -> 0", &SystemConfigForm::sensorDebounce, "-5",
         [](const ConfigurationRecord& r) { return r.sensorDebounce == 0; }, false},
        {"buffer 12ms -> 12", &SystemConfigForm::maxBufferLevel, "12ms",
         [](const ConfigurationRecord& r) { return r.maxBufferLevel == 12; }, false},
        {"buffer abc kept", &SystemConfigForm::maxBufferLevel, "abc",
         [](const ConfigurationRecord& r) { return r.maxBufferLevel == 100; }, true},
        {"watchdog 70000 kept", &SystemConfigForm::dacWatchdogTimeLimit, "70000",
         [](const ConfigurationRecord& r) { return r.dacWatchdogTimeLimit == 10; }, true},
        {"watchdog -1 kept", &SystemConfigForm::dacWatchdogTimeLimit, "-1",
         [](const ConfigurationRecord& r) { return r.dacWatchdogTimeLimit == 10; }, true},
        {"watchdog 65535", &SystemConfigForm::dacWatchdogTimeLimit, "65535",
         [](const ConfigurationRecord& r) { return r.dacWatchdogTimeLimit == 65535; }, false},
        {"scale 1.5x kept", &SystemConfigForm::analogSpindleScale, "1.5x",
         [](const ConfigurationRecord& r) { return r.analogSpindleScale == 100.0; }, true},
        {"scale 55.5", &SystemConfigForm::analogSpindleScale, "55.5",
         [](const ConfigurationRecord& r) { return r.analogSpindleScale == 55.5; }, false},
        {"serial xyz -> 0", &SystemConfigForm::serialNumber, "xyz",
         [](const ConfigurationRecord& r) { return r.serialNumber == 0u; }, false},
        {"serial 0x1F", &SystemConfigForm::serialNumber, "0x1F",
         [](const ConfigurationRecord& r) { return r.serialNumber == 0x1Fu; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading the record before each case keeps one case's stored value out of the next, and
        // the serial is set to a known value before the form reads it.
        record.Load();
        record.serialNumber = 0x1000;
        SystemConfigForm form;
        form.Load(record);
        form.*c.text = std::string(c.typed);
        form.Save(record);
        EXPECT_TRUE(c.stored(record));
        // A note appears exactly when a text was refused and the old value kept.
        EXPECT_EQ(!form.notes.empty(), c.noted);
    }
}

// Only a change in a stored value counts. "100Hz" reads as 100, the value already held, so it is
// not a change.
TEST_F(ConfigForms, OnlyTheSerialNumberOrThePollingFrequencyChangeTheLink) {
    auto instance = MakeInstance();
    ConfigurationRecord& record = *instance->config;
    struct Case {
        const char* what;
        void (*edit)(SystemConfigForm&);
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](SystemConfigForm&) {}, false},
        {"spindle and MPG",
         [](SystemConfigForm& f) {
             f.spindleType = 3;
             f.mpgType[0] = 1;
             f.rpmCountsPerRev = "400";
         },
         false},
        {"serial", [](SystemConfigForm& f) { f.serialNumber = "2000"; }, true},
        {"poll", [](SystemConfigForm& f) { f.pollFrequency = "50"; }, true},
        {"poll retyped", [](SystemConfigForm& f) { f.pollFrequency = "100Hz"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record.serialNumber = 0x1000;
        record.pollFrequency = 100;
        SystemConfigForm form;
        form.Load(record);
        c.edit(form);
        form.Save(record);
        EXPECT_EQ(form.linkSettingsChanged, c.changed);
    }
}

TEST_F(ConfigForms, MotorPageShowsStepsPerUnitAndBacklashBeforeAndAfterTheFirstDownload) {
    WriteProfile("[OSTREL_AXIS2_CONFIG]\nBackLashCount=400\nControlInputGain=0.1\n");
    auto instance = MakeInstance();
    AxisConfigForm form(*instance);
    AxisPageFields f = form.Fields(2);
    // Counts per unit are -1 until a download prepares them.
    EXPECT_EQ(f.stepsPerUnit, "-1");
    EXPECT_EQ(f.backlash, "-400");
    EXPECT_EQ(f.inputGain, "0.1");
    // Unchanged, the text keeps the count; a new value cannot be converted and is refused.
    form.Store(2, f);
    EXPECT_EQ(form.Working(2).motor.backLashCount, 400);
    EXPECT_TRUE(form.Notes().empty());
    f.backlash = "0.5";
    form.Store(2, f);
    EXPECT_EQ(form.Working(2).motor.backLashCount, 400);
    ASSERT_EQ(form.Notes().size(), 1u);
    EXPECT_NE(form.Notes()[0].find("Backlash"), std::string::npos);

    instance->config->motors[2].countsPerUnit = 1000.0f;
    f = form.Fields(2);
    EXPECT_EQ(f.stepsPerUnit, "1000");
    EXPECT_EQ(f.backlash, "0.4");
    f.backlash = "0.25";
    form.Store(2, f);
    EXPECT_EQ(form.Working(2).motor.backLashCount, 250);
}

TEST_F(ConfigForms, MotorPageStoresIntoItsWorkingCopyOnly) {
    auto instance = MakeInstance();
    ConfigurationRecord& record = *instance->config;
    const ostrel::PidRecord pidBefore = record.pidChannels[3];
    AxisConfigForm form(*instance);
    AxisPageFields f = form.Fields(3);
    // i takes the leading 12. d, the gain and the 70000 threshold (too large for a 16-bit count)
    // are refused and keep their old values, which is where the three notes come from.
    f.outputSource = 2;  // "DAC"
    f.enablePid = false;
    f.p = "77";
    f.i = "12abc";
    f.d = "abc";
    f.maxFollowError = "2500";
    f.inputGain = "1.5x";
    f.homingType = 1;
    f.slaveMisalignment = "0.125";
    f.motionThresholdCounts = "70000";
    f.testPosition = "25";
    f.autoReverse = true;
    form.Store(3, f);

    const MotorWorkingCopy& w = form.Working(3);
    EXPECT_EQ(w.motor.controlOutputSource, 2);
    // The DAC source turns the PID loop on even though enablePid was cleared.
    EXPECT_TRUE(w.pidEnabled) << "a DAC output always runs the PID loop";
    EXPECT_EQ(w.pid.pGain, 77);
    EXPECT_EQ(w.pid.iGain, 12);
    EXPECT_EQ(w.pid.dGain, pidBefore.dGain);
    EXPECT_EQ(w.motor.maxFollowingError, 2500);
    // The maximum following error goes into both the motor and the PID records.
    EXPECT_EQ(w.pid.maxFollowingError, 2500);
    EXPECT_EQ(w.motor.controlInputGain, record.motors[3].controlInputGain);
    // Homing type 1 maps to kHomingIndexOnly, and the slave misalignment text becomes the homing
    // offset.
    EXPECT_EQ(w.homingType, ConfigurationRecord::kHomingIndexOnly);
    EXPECT_EQ(w.homingOffset, 0.125);
    EXPECT_EQ(w.motionThresholdCounts, record.motionThresholdCounts[3]);
    EXPECT_EQ(form.Notes().size(), 3u);  // D, Gain, Motion Threshold Counts

    // Nothing has reached the record or the profile yet.
    EXPECT_EQ(record.pidChannels[3].pGain, pidBefore.pGain);
    EXPECT_EQ(record.motors[3].controlOutputSource,
              instance->config->motors[3].controlOutputSource);
    EXPECT_EQ(Stored("OSTREL AXIS3 CONFIG", "Test Position"), "<missing>");

    // WriteBack copies this axis's working copy into the record and writes its test-motion keys to
    // the profile.
    form.WriteBack(3);
    EXPECT_EQ(record.pidChannels[3].pGain, 77);
    EXPECT_EQ(record.motors[3].controlOutputSource, 2);
    EXPECT_EQ(record.homingType[3], ConfigurationRecord::kHomingIndexOnly);
    EXPECT_TRUE(record.pidEnabled[3]);
    EXPECT_EQ(Stored("OSTREL AXIS3 CONFIG", "Test Position"), "25");
    EXPECT_EQ(Stored("OSTREL AXIS3 CONFIG", "AutoReverseTestMotion"), "1");
}

// The window stores while the update cycle reads: the forms write the fields the tick takes
// (poll rate, buffer limit, MPG source, a motor's control input and motion threshold) on one
// thread while another reads them as the tick does. Each read gives one of the two stored
// values; under the thread sanitizer the test also shows that no access races.
TEST_F(ConfigForms, FormsStoreWhileTheUpdateCycleReads) {
    auto instance = MakeInstance();
    ConfigurationRecord& record = *instance->config;
    SystemConfigForm system;
    system.Load(record);
    AxisConfigForm axis(*instance);
    // Each field alternates between exactly two values, so a torn or stale read shows up as a
    // third value. apply(false) runs first so the reader never sees the record's defaults.
    const auto apply = [&](bool odd) {
        system.pollFrequency = odd ? "100" : "50";
        system.maxBufferLevel = odd ? "300" : "200";
        system.mpgIndex[0] = odd ? 5 : 3;
        system.Save(record);
        AxisPageFields f = axis.Fields(2);
        f.inputIndex = odd ? 6 : 4;
        f.motionThresholdCounts = odd ? "40" : "30";
        axis.Store(2, f);
        axis.WriteBack(2);
    };
    apply(false);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The last round is n = 100, which is even, so the final values checked after join are the
        // apply(false) set.
        for (int n = 1; n <= 100; ++n) apply((n & 1) != 0);
        stop.store(true);
    });
    int reads = 0;
    // reads == 0 guarantees at least one read even if the writer finishes before the loop starts.
    while (!stop.load() || reads == 0) {
        // Poll frequency 100 gives a 10 ms period and 50 gives 20 ms.
        const int period = record.PollPeriodMs();
        EXPECT_TRUE(period == 10 || period == 20) << period;
        const int level = ostrel::LoadShared(record.maxBufferLevel);
        EXPECT_TRUE(level == 200 || level == 300) << level;
        const int mpg = record.MpgEncoderOf(0);
        EXPECT_TRUE(mpg == 3 || mpg == 5) << mpg;
        // The motor's control input index stored through the axis page, 4 or 6.
        const int channel = record.PidChannelOf(2);
        EXPECT_TRUE(channel == 4 || channel == 6) << channel;
        const uint16_t threshold = ostrel::LoadShared(record.motionThresholdCounts[2]);
        EXPECT_TRUE(threshold == 30 || threshold == 40) << threshold;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(record.PollPeriodMs(), 20);
    EXPECT_EQ(record.maxBufferLevel, 200);
    EXPECT_EQ(record.MpgEncoderOf(0), 3);
    EXPECT_EQ(record.PidChannelOf(2), 4);
    EXPECT_EQ(record.motionThresholdCounts[2], 30);
}

TEST_F(ConfigForms, TestMotionTextsLoadAsNumbers) {
    WriteProfile(
        "[OSTREL AXIS1 CONFIG]\nTest Position=12.50\nTest Velocity=fast\n"
        "AutoReverseTestMotion=1\n");
    auto instance = MakeInstance();
    AxisConfigForm form(*instance);
    const AxisPageFields f = form.Fields(1);
    // "12.50" shows through %g as "12.5", and "fast" reads as 0. A missing acceleration also shows
    // "0". autoReverse is set only for axis 1.
    EXPECT_EQ(f.testPosition, "12.5");
    EXPECT_EQ(f.testVelocity, "0");
    EXPECT_EQ(f.testAcceleration, "0");
    EXPECT_TRUE(f.autoReverse);
    EXPECT_FALSE(form.Fields(0).autoReverse);
}

TEST(AxisForm, ControlInputIndexFollowsTheSource) {
    struct Case {
        int selection, source, count, after;
    };
    const Case cases[] = {
        {5, 2, 16, 5},   // to "Encoder": 16 indexes, kept
        {12, 1, 8, 0},   // back from "Encoder" with 12: 0
        {7, 1, 8, 7},    // below 8: kept
        {-1, 2, 16, 0},  // nothing selected: 0
        {15, 2, 16, 15},
    };
    for (const Case& c : cases) {
        // Source 1 has 8 indexes and source 2 has 16. A selection is kept only if it is below the
        // new count; otherwise, or when nothing is selected (-1), it becomes 0.
        EXPECT_EQ(AxisConfigForm::InputIndexCount(c.source), c.count);
        EXPECT_EQ(AxisConfigForm::InputIndexAfterSourceChange(c.selection, c.source), c.after);
    }
}

TEST_F(ConfigForms, LiveViewPicksThePositionAndReportsChangesOnce) {
    // Feedback index 9 and control input index 4 choose which report entries the motor-encoder and
    // commanded views show.
    WriteProfile("[OSTREL_AXIS1_CONFIG]\nPidFeedbackIndex=9\nControlInputIndex=4\n");
    auto instance = MakeInstance();
    instance->config->motors[1].countsPerUnit = 1000.0f;
    AxisConfigForm form(*instance);
    form.Fields(1);
    ostrel::StatusReport report{};
    report.position[1] = 2500;
    report.encoder[9] = -40;
    report.commandPosition[4] = 77;

    // With the last argument true, the load-encoder view is in units: 2500 counts / 1000 =
    // "2.5000". With false, the raw count is shown. The first refresh always reports armedChanged.
    AxisLiveView v = form.Refresh(report, 0, AxisConfigForm::kLoadEncoder, true);
    EXPECT_EQ(v.feedbackPosition, "2.5000");
    EXPECT_TRUE(v.armedChanged) << "the first refresh draws the button";
    EXPECT_FALSE(v.armed);
    EXPECT_EQ(form.Refresh(report, 0, AxisConfigForm::kLoadEncoder, false).feedbackPosition,
              "2500");
    EXPECT_EQ(form.Refresh(report, 0, AxisConfigForm::kMotorEncoder, false).feedbackPosition,
              "-40");
    v = form.Refresh(report, 0, AxisConfigForm::kCommanded, false);
    EXPECT_EQ(v.feedbackPosition, "77");
    EXPECT_FALSE(v.armedChanged);

    // Moving needs the drives armed and the loaded motor's bit.
    v = form.Refresh(report, 0x02, AxisConfigForm::kLoadEncoder, false);
    EXPECT_FALSE(v.moving);
    report.armed = 1;
    v = form.Refresh(report, 0x02, AxisConfigForm::kLoadEncoder, false);
    EXPECT_TRUE(v.armed && v.armedChanged && v.moving && v.movingChanged);
    v = form.Refresh(report, 0x02, AxisConfigForm::kLoadEncoder, false);
    EXPECT_FALSE(v.armedChanged || v.movingChanged);
    v = form.Refresh(report, 0x01, AxisConfigForm::kLoadEncoder, false);
    EXPECT_TRUE(!v.moving && v.movingChanged);
    form.peakFollowError[1] = 31;
    // The peak following error shown is whatever the form holds for the loaded motor.
    EXPECT_EQ(form.Refresh(report, 0, 0, false).peakFollowError, "31");
}

// "Execute" waits while the loaded motor moves, by the host's motion or by the board's own (a
// test move shows only in the report's status word), and is offered again when it stops; another
// motor's motion does not hold it.
TEST_F(ConfigForms, ExecuteWaitsWhileTheLoadedMotorMovesByTheHostOrByTheBoard) {
    auto instance = MakeInstance();
    AxisConfigForm form(*instance);
    form.Fields(2);
    // The board's own moving bit for motor 2 sits at StatusMovingShift + 2 in the status word.
    const uint32_t boardBit = 1u << (ostrel::StatusMovingShift + 2);
    struct Case {
        const char* what;
        uint16_t armed;
        uint16_t movingMotors;
        uint32_t statusWord;
        bool busy;
    } cases[] = {
        {"idle", 1, 0, 0, false},
        {"the host moves it", 1, 1u << 2, 0, true},
        {"the board moves it", 1, 0, boardBit, true},
        {"another motor moves", 1, 1u << 3, 1u << (ostrel::StatusMovingShift + 3), false},
        {"disarmed", 0, 1u << 2, boardBit, false},
    };
    ostrel::StatusReport report{};
    bool before = true;
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report.armed = c.armed;
        report.statusWord = c.statusWord;
        const AxisLiveView v = form.Refresh(report, c.movingMotors, 0, false);
        EXPECT_EQ(v.busy, c.busy);
        // busyChanged is true on the first refresh and whenever busy flips from the previous one.
        EXPECT_EQ(v.busyChanged, first || v.busy != before);
        before = v.busy;
        first = false;
    }
    // Loading another motor draws "Execute" again at the next refresh.
    form.Fields(3);
    // Loading motor 3 resets what was drawn, so the next refresh reports busyChanged even though
    // busy did not change.
    EXPECT_TRUE(form.Refresh(report, 0, 0, false).busyChanged);
}

TEST_F(ConfigForms, ApplySwitchesOffAnMpgOnAnAxisEncoderOnceAndStillSaves) {
    WriteProfile(
        "[OSTREL_System_Config]\nMPGSource1Type=1\nMPGSource1Index=5\nMPGSource2Type=1\n"
        "MPGSource2Index=3\n[OSTREL_AXIS1_CONFIG]\nPidFeedbackSource=1\nPidFeedbackIndex=3\n"
        "[OSTREL_AXIS6_CONFIG]\nPidFeedbackSource=1\nPidFeedbackIndex=3\n");
    auto instance = MakeInstance();
    SystemConfigForm system;
    AxisConfigForm axis(*instance);
    ConfigWindowActions::Show(*instance, system, axis);
    EXPECT_TRUE(instance->sequenceHold.Held());
    int messages = 0;
    const bool downloaded =
        ConfigWindowActions::Apply(*instance, system, axis, -1, nullptr, [&] { ++messages; });
    EXPECT_FALSE(downloaded) << "no board";
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(instance->config->mpgSourceType[1], 0);
    EXPECT_EQ(instance->config->mpgSourceType[0], 1);
    EXPECT_EQ(system.mpgType[1], 0);
    EXPECT_EQ(Stored(kSystem, "MPGSource2Type"), "0");
    EXPECT_EQ(Stored(kSystem, "MPGSource1Type"), "1");
    // Without a board nothing is downloaded, but the profile is still written and configPending is
    // set.
    EXPECT_TRUE(instance->configPending.load());
}

// Apply runs the configuration check on what it stored, before the profile is written, and
// hands its result to the note line: the first error when there is one, and a clean record
// once the error is put right. An error does not stop Apply (the arm refuses it).
TEST_F(ConfigForms, ApplyRunsTheConfigurationCheckForTheNoteLine) {
    // Two motors both drive DAC channel 0, which the check reports as an error.
    WriteProfile(
        "[OSTREL_AXIS0_CONFIG]\nControlOutputSource=2\nControlOutputIndex=0\n"
        "[OSTREL_AXIS1_CONFIG]\nControlOutputSource=2\nControlOutputIndex=0\n");
    auto instance = MakeInstance();
    SystemConfigForm system;
    AxisConfigForm axis(*instance);
    ConfigWindowActions::Show(*instance, system, axis);
    std::string note;
    ConfigWindowActions::Apply(*instance, system, axis, -1, nullptr, nullptr, &note);
    // rfind with position 0 matches only at the start, so this tests that the note begins with the
    // text.
    EXPECT_EQ(note.rfind("Check: 1 error, ", 0), 0u) << note;
    EXPECT_NE(note.find("ERROR: Motors 0 and 1 both drive output channel 0"), std::string::npos)
        << note;
    EXPECT_TRUE(instance->configPending.load()) << "Apply went on";

    AxisPageFields page = axis.Fields(1);
    page.outputIndex = 1;
    // Apply stores the edited page of motor 1 before the check runs, which moves it to channel 1.
    ConfigWindowActions::Apply(*instance, system, axis, 1, &page, nullptr, &note);
    EXPECT_EQ(note.find("ERROR"), std::string::npos) << note;
    EXPECT_EQ(note.rfind("Check: ", 0), 0u) << note;
}

TEST_F(ConfigForms, CancelAndUpdateOfflineWriteNothing) {
    auto instance = MakeInstance();
    SystemConfigForm system;
    AxisConfigForm axis(*instance);
    ConfigWindowActions::Show(*instance, system, axis);
    const std::string before = testsupport::ReadFile(profilePath);
    const int32_t pBefore = instance->config->pidChannels[0].pGain;

    AxisPageFields f = axis.Fields(0);
    f.p = "123";
    system.serialNumber = "beef";
    axis.Store(0, f);
    // Without a board the update fails and writes nothing.
    EXPECT_FALSE(ConfigWindowActions::UpdateController(*instance, axis, 0, f));
    // With 4 ms ticks, Cancel and Close set the motion hold-off to 100 ms / 4 = 25 ticks.
    instance->loopInterval.store(4);
    ConfigWindowActions::Cancel(*instance);
    ConfigWindowActions::Close(*instance);

    EXPECT_EQ(testsupport::ReadFile(profilePath), before);
    EXPECT_EQ(instance->config->pidChannels[0].pGain, pBefore);
    // The edited serial "beef" never reached the record, which still holds 0.
    EXPECT_EQ(instance->config->serialNumber, 0u);
    EXPECT_EQ(instance->motionHoldOff.load(), 25) << "100 ms of 4 ms ticks";
    EXPECT_TRUE(instance->configuredInputsRequest.load());
    EXPECT_FALSE(instance->sequenceHold.Held());
    // The next show discards the edits.
    ConfigWindowActions::Show(*instance, system, axis);
    EXPECT_EQ(axis.Fields(0).p, std::to_string(pBefore));
    EXPECT_EQ(system.serialNumber, "0");
}

}  // namespace

namespace {

TEST_F(ConfigForms, ClosingWhileAMotorMovesDisablesTheHost) {
    auto instance = MakeInstance();
    // Motor 4's bit (0x10) moving at Close disables host instance 0; with no motor moving it stays
    // enabled. Either way the sequence hold taken here is released.
    for (const uint16_t moving : {uint16_t{0}, uint16_t{0x10}}) {
        ASSERT_EQ(kcCntlSetEnabled(0, 1, KC_NOTIFY_NONE), KO_OK);
        instance->movingMotors.store(moving);
        instance->configWindowHold.Take(instance->sequenceHold);
        ConfigWindowActions::Close(*instance);
        KcInstanceState state{};
        ASSERT_EQ(kcGetInstanceState(0, &state), KO_OK);
        EXPECT_EQ(state.enabled != 0, moving == 0) << moving;
        EXPECT_FALSE(instance->sequenceHold.Held());
    }
}

}  // namespace
