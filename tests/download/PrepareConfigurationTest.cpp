// Preparing the record from the host before a download: the inputs behind host signals, the
// outputs the host has mapped, each motor's host-derived values, the spindle's host axis, and
// the profile saved. No board is needed: everything comes from the substitute host core.
#include "config/PrepareConfiguration.h"
#include "config/PrepareConfigurationSignals.h"
#include "tests/download/DownloadFixture.h"

using namespace downloadtest;

namespace {

// Builds only the instance, with no simulated board, because preparation reads everything it needs
// from the substitute host core.
class PrepareConfigurationTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        MakeInstance();
    }
};

TEST_F(PrepareConfigurationTest, InputForSignalAnswersOnlyForThisDevicesInputs) {
    // Filled by the host core with a handle to an input that belongs to another device, so the
    // last case can check that inputs are matched by owner and not by their description text.
    KoHandle foreign = KO_HANDLE_NONE;
    // Another device's input whose description would read as input 5.
    ASSERT_EQ(kcIoRegisterForeign(0, "Host Input 5", "5", KO_IO_INPUT, 0, &foreign), KO_OK);
    struct Case {
        const char* name;
        int signal;
        int enabled;
        int activeLow;
        KoHandle io;
        int expected;
    };
    // The expected numbers give each port 16 inputs, starting at 0 for P11, so "[P14] Input 15" is
    // 48 + 15 = 63; an active-low input sets bit 15, so input 5 becomes 0x8005.
    const Case cases[] = {
        {"input 5, active-low", 300, 1, 1, Io("[P11] Input 5"), 0x8005},
        {"input 12", 301, 1, 0, Io("[P11] Input 12"), 12},
        {"input 63 of the last port", 302, 1, 0, Io("[P14] Input 15"), 63},
        {"signal switched off", 303, 0, 0, Io("[P11] Input 1"), -1},
        {"mapped to nothing", 304, 1, 0, KO_HANDLE_NONE, -1},
        {"mapped to an output", 305, 1, 0, Io("[P12] Output 2"), -1},
        {"another device's input", 306, 1, 0, foreign, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kcSignalConfigure(0, c.signal, c.enabled, c.activeLow, c.io), KO_OK);
        EXPECT_EQ(InputForSignal(*instance, c.signal), c.expected);
    }
    EXPECT_EQ(InputForSignal(*instance, -1), -1) << "an id the host does not have";
    // The word form gives the board's "no input" value of 0xFFFF where InputForSignal gives -1.
    EXPECT_EQ(InputWordForSignal(*instance, 304), 0xFFFF) << "none, as the board reads it";
}

TEST_F(PrepareConfigurationTest, MappedOutputsAreThoseTheHostNamesASignalFor) {
    ASSERT_EQ(kcSignalConfigure(0, 400, 1, 0, Io("[P11] Output 3")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, 401, 1, 0, Io("[P14] Output 7")), KO_OK);
    // The stale bit 0 set here is gone after the refresh, so the mask is rebuilt from the host's
    // signals and not OR-ed into.
    instance->mappedOutputMask.store(0x1);
    RefreshMappedOutputs(*instance);
    // Outputs are 8 per port in this mask, so P11 Output 3 is bit 3 and P14 Output 7 is 24 + 7 =
    // 31.
    EXPECT_EQ(instance->mappedOutputMask.load(), (1u << 3) | (1u << 31));
    // Unmapping takes the bit away again.
    ASSERT_EQ(kcSignalConfigure(0, 400, 1, 0, KO_HANDLE_NONE), KO_OK);
    RefreshMappedOutputs(*instance);
    EXPECT_EQ(instance->mappedOutputMask.load(), 1u << 31);
}

TEST_F(PrepareConfigurationTest, MotorValuesComeFromTheHostsMotorInformation) {
    struct Case {
        const char* name;
        KoMotorInfo info;
        float countsPerUnit, accelPerCount, accelMillionths, velocityPerCount;
        uint16_t flag;
    };
    KoMotorInfo scaled{};
    scaled.countsPerUnit = 4000.0;
    scaled.maxVelocity = 80000.0;
    scaled.maxAccel = 2000000.0;
    scaled.valueA = -3;
    scaled.valueB = 77;
    scaled.flag = 5;
    KoMotorInfo unscaled = scaled;
    unscaled.countsPerUnit = 0.0;
    unscaled.flag = 0;
    // Traced for "scaled": acceleration per count is 2000000 / 4000 = 500, acceleration in
    // millionths is 2000000 / 1e6 = 2, and velocity per count is 80000 / 4000 = 20. The host flag
    // 5 is expected as 1 and 0 stays 0.
    const Case cases[] = {
        {"scaled", scaled, 4000.0f, 500.0f, 2.0f, 20.0f, 1},
        // Nothing is divided by a zero scale: the board gets 0, not an infinity.
        {"no scale", unscaled, 0.0f, 0.0f, 2.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostrel::MotorRecord motor{};
        // Both fields are set before the call and checked after it, to show that FillMotorFromHost
        // writes only the host-derived fields.
        motor.controlInputIndex = 6;
        motor.maxFollowingError = 1000;
        FillMotorFromHost(motor, c.info);
        EXPECT_FLOAT_EQ(motor.countsPerUnit, c.countsPerUnit);
        EXPECT_FLOAT_EQ(motor.accelerationPerCount, c.accelPerCount);
        EXPECT_FLOAT_EQ(motor.accelerationMillionths, c.accelMillionths);
        EXPECT_FLOAT_EQ(motor.velocityPerCount, c.velocityPerCount);
        EXPECT_EQ(motor.hostMotorValueA, -3);
        EXPECT_EQ(motor.hostMotorValueB, 77);
        EXPECT_EQ(motor.hostMotorFlag, c.flag);
        EXPECT_EQ(motor.controlInputIndex, 6) << "the profile's fields are left alone";
        EXPECT_EQ(motor.maxFollowingError, 1000);
    }
}

TEST_F(PrepareConfigurationTest, TheSpindlesHostAxisIsTheLastAxisCarryingItsMotor) {
    KoAxisInfo axes[KO_MAX_AXES] = {};
    for (KoAxisInfo& axis : axes) {
        for (int32_t& id : axis.motorIds) id = -1;
    }
    // Motor 2 sits on axes 1 and 5, so a search that keeps the last match returns 5.
    axes[1].motorIds[2] = 2;
    axes[5].motorIds[4] = 2;
    axes[6].motorIds[0] = 8;
    struct Case {
        const char* name;
        int32_t type;
        int32_t spindleMotor;
        int32_t expected;
    };
    const Case cases[] = {
        {"mapped twice: the last wins", 3, 2, 5},
        {"another spindle type", 2, 2, -1},
        {"motor on no axis", 3, 4, -1},
        {"id 8 is still compared", 3, 8, 6},
        {"a negative spindle motor matches no empty slot", 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindSpindleHostAxis(axes, c.type, c.spindleMotor), c.expected);
    }
}

TEST_F(PrepareConfigurationTest, PreparationFillsTheRecordFromTheHostAndSavesIt) {
    ConfigurationRecord& r = Record();
    r.spindleType = 3;
    r.spindleAxis = 2;
    // Clears axis 2, so the spindle id 2 is found only through axis 5, which proves that
    // spindleAxis is compared against motor ids and not used as the answer.
    ASSERT_EQ(kcAxisSetMotors(0, 2, std::vector<int32_t>{-1, -1, -1, -1, -1, -1}.data()), KO_OK);
    ASSERT_EQ(kcAxisSetMotors(0, 5, std::vector<int32_t>{5, 2, -1, -1, -1, -1}.data()), KO_OK);
    // Gives 1000000 / 2500 = 400 acceleration per count, 1000000 / 1e6 = 1 in millionths, and
    // 10000 / 2500 = 4 velocity per count.
    ASSERT_EQ(kcMotorSetScale(0, 4, 2500.0, 10000.0, 1000000.0), KO_OK);
    ASSERT_EQ(kcMotorSetValues(0, 4, 1, 2, 1), KO_OK);
    // P13 starts at input 32, and active-low adds 0x8000, so the home word expected below is
    // 0x8020.
    ASSERT_EQ(kcSignalConfigure(0, SIG_MOTOR_HOME_0 + 4, 1, 1, Io("[P13] Input 0")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, SIG_MOTOR_LIMIT_MINUS_0 + 4, 1, 0, Io("[P11] Input 2")), KO_OK);
    ASSERT_EQ(kcSignalConfigure(0, 400, 1, 0, Io("[P11] Output 0")), KO_OK);
    r.motors[4].maxFollowingError = 1234;

    // Takes the record alone, yet it also updates the instance's mapped-output mask and writes the
    // host profile, both of which are checked after it.
    PrepareConfiguration(r);

    EXPECT_EQ(r.spindleHostAxis, 5);
    const ostrel::MotorRecord& four = r.motors[4];
    EXPECT_FLOAT_EQ(four.countsPerUnit, 2500.0f);
    EXPECT_FLOAT_EQ(four.accelerationPerCount, 400.0f);
    EXPECT_FLOAT_EQ(four.accelerationMillionths, 1.0f);
    EXPECT_FLOAT_EQ(four.velocityPerCount, 4.0f);
    EXPECT_EQ(four.hostMotorFlag, 1);
    EXPECT_EQ(four.inputSignal65, 0x8020) << "home: input 32, active-low";
    EXPECT_EQ(four.inputSignal97, 2) << "minus limit";
    EXPECT_EQ(four.inputSignal129, 0xFFFF) << "plus limit not mapped";
    EXPECT_EQ(instance->mappedOutputMask.load(), 1u);
    char saved[32] = "";
    // The profile section is named per motor index, and the value 1234 read back here comes from
    // motors[4].maxFollowingError.
    ASSERT_EQ(kcProfileGet(0, "OSTREL_AXIS4_CONFIG", "MFE", saved, sizeof saved), KO_OK);
    EXPECT_STREQ(saved, "1234");

    // Without a spindle on a host axis the search finds none.
    r.spindleType = 0;
    // Runs again on the same record, so this also shows that an earlier host axis of 5 is
    // overwritten with -1 and not kept.
    PrepareConfiguration(r);
    EXPECT_EQ(r.spindleHostAxis, -1);
}

}  // namespace
