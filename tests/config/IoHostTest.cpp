// The I/O operations and register reactions of an instance against the substitute host core,
// without a board or a timer: what the host is told and what lands in the output packet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "config/RegisterReactions.h"
#include "link/Packets.h"
#include "runtime/DigitalIo.h"
#include "runtime/GuiHooks.h"
#include "runtime/HostMessages.h"
#include "runtime/OutputPacket.h"
#include "runtime/RegisterValues.h"
#include "tests/config/HostFixture.h"

namespace {

KoHandle Io(const char* name) {
    KoHandle io = KO_HANDLE_NONE;
    // EXPECT rather than ASSERT: a missing name records a failure tagged with that name and
    // returns KO_HANDLE_NONE, so the test keeps running.
    EXPECT_EQ(kcIoFind(0, name, &io), KO_OK) << name;
    return io;
}

KoHandle Reg(const char* name) {
    KoHandle reg = KO_HANDLE_NONE;
    EXPECT_EQ(kcRegFind(0, name, &reg), KO_OK) << name;
    return reg;
}

// The host writes a register (no notification) and the plug-in reacts as to message 1022.
void WriteRegister(ControllerInstance& instance, const char* name, double value) {
    const KoHandle reg = Reg(name);
    // KC_NOTIFY_NONE keeps the core from sending a message of its own; the dispatch below then
    // delivers exactly one register-changed message.
    ASSERT_EQ(kcRegWrite(reg, value, KC_NOTIFY_NONE), KO_OK);
    DispatchHostMessage(instance, MSG_REGISTER_CHANGED, reg, 0);
}

// The calls of `op` made after sequence number `after`.
std::vector<testsupport::RecordedCall> CallsSince(uint64_t after, const char* op) {
    std::vector<testsupport::RecordedCall> out;
    for (auto& call : testsupport::CoreCalls(op)) {
        // Filtering on seq assumes sequence numbers grow with each logged call, so a mark taken
        // from kcEventLastSeq excludes everything logged before it.
        if (call.seq > after) out.push_back(std::move(call));
    }
    return out;
}

uint32_t PacketOutputs(const ControllerInstance& instance) {
    uint32_t word = 0;
    // memcpy reads the 32-bit output word at byte offset 8 of the raw packet buffer without
    // needing an aligned uint32_t there.
    std::memcpy(&word, instance.outputPacket + 8, sizeof word);
    return word;
}

float PacketSpindleAnalog(const ControllerInstance& instance) {
    float value = 0.0f;
    // The spindle analog float is read the same way, from byte offset 68.
    std::memcpy(&value, instance.outputPacket + 68, sizeof value);
    return value;
}

using IoHost = HostFixture;

TEST_F(IoHost, AnOutputChangeWaitsWhileTheTickComposesTheOutputWord) {
    auto instance = MakeInstance();
    // While outputBusy is set, the dispatch on the host thread has to wait. After 50 ms the word
    // is still 0, which shows it has not written yet.
    instance->outputBusy.store(true);
    std::thread host(
        [&] { DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, Io("[P11] Output 3"), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(instance->hostOutputWord.load(), 0u);
    // Clearing the flag lets the waiting dispatch finish; after join, Output 3 of P11 shows as bit
    // 3 (0x8).
    instance->outputBusy.store(false);
    host.join();
    EXPECT_EQ(instance->hostOutputWord.load(), 0x8u);

    // Output 7 of P14 sets bit 31, and switching Output 3 off then clears bit 3, leaving
    // 0x80000000.
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, Io("[P14] Output 7"), 1);
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, Io("[P11] Output 3"), 0);
    EXPECT_EQ(instance->hostOutputWord.load(), 0x80000000u);
}

TEST_F(IoHost, OnlyThisPluginsOutputsChangeAnOutputWord) {
    auto instance = MakeInstance();
    KoHandle foreignTagged = KO_HANDLE_NONE;
    KoHandle foreignOther = KO_HANDLE_NONE;
    // Both outputs are registered as foreign with different tag values. Neither may touch the
    // word, and neither may an input, a register handle, handle 0 or handle -1.
    ASSERT_EQ(kcIoRegisterForeign(0, "Other A", "", KO_IO_OUTPUT, 0x12348003u, &foreignOther),
              KO_OK);
    ASSERT_EQ(kcIoRegisterForeign(0, "Other B", "", KO_IO_OUTPUT, 0x77628020u, &foreignTagged),
              KO_OK);
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, foreignOther, 1);
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, foreignTagged, 1);  // port 4
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, Io("[P11] Input 3"), 1);
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, Reg("RunDeviceMacro"), 1);
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, 0, 1);
    DispatchHostMessage(*instance, MSG_OUTPUT_CHANGED, -1, 1);
    EXPECT_EQ(instance->hostOutputWord.load(), 0u);
}

TEST_F(IoHost, AMappedManualOutputGoesOffAtTheNextTickWhileTheMachineIsEnabled) {
    auto instance = MakeInstance();
    // Host bit 8, manual bits 1 and 2, with bit 2 mapped. While disarmed, nothing is masked: 0x100
    // | 0x6 = 0x106.
    instance->hostOutputWord.store(0x100u);
    instance->manualOutputWord.store(0x6u);
    instance->mappedOutputMask.store(0x4u);
    ComposeOutputWord(*instance);
    EXPECT_EQ(PacketOutputs(*instance), 0x106u);
    // Once armed, the mapped manual bit 2 is dropped from manualOutputWord (0x6 to 0x2). The
    // packet gets 0x100 | 0x2 = 0x102, lastOutputWord records it, and outputBusy is left clear.
    instance->armed.store(true);
    ComposeOutputWord(*instance);
    EXPECT_EQ(PacketOutputs(*instance), 0x102u);
    EXPECT_EQ(instance->manualOutputWord.load(), 0x2u);
    EXPECT_EQ(instance->lastOutputWord.load(), 0x102u);
    EXPECT_FALSE(instance->outputBusy.load());
}

TEST_F(IoHost, OnlyInputsThatDifferFromTheHostAreSet) {
    auto instance = MakeInstance();
    ostrel::StatusReport report{};
    report.inputsLow = 0x20u;         // input 5
    // inputsHigh bit 8 is input 32 + 8 = 40 and bit 31 is input 63; inputsLow bit 5 is input 5.
    report.inputsHigh = 0x80000100u;  // inputs 40 and 63
    instance->lastReport.Store(report);
    uint64_t mark = kcEventLastSeq();
    UpdateInputs(*instance);
    const auto set = CallsSince(mark, "koIoSetState");
    // All inputs start off in the host, so each of the three set bits gives exactly one set call,
    // in input order.
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(Arg(set[0], "name"), "[P11] Input 5");
    EXPECT_EQ(Arg(set[1], "name"), "[P13] Input 8");
    EXPECT_EQ(Arg(set[2], "name"), "[P14] Input 15");
    KoIoInfo info{};
    kcIoGetInfo(Io("[P13] Input 8"), &info);
    EXPECT_EQ(info.state, 1);

    mark = kcEventLastSeq();
    // Nothing has changed, so no calls are made. Clearing inputsLow afterwards produces exactly
    // one call, for input 5 turning off.
    UpdateInputs(*instance);
    EXPECT_TRUE(CallsSince(mark, "koIoSetState").empty());
    report.inputsLow = 0;
    instance->lastReport.Store(report);
    UpdateInputs(*instance);
    ASSERT_EQ(CallsSince(mark, "koIoSetState").size(), 1u);
}

TEST_F(IoHost, BoardValuesReachTheirRegisters) {
    auto instance = MakeInstance();
    ostrel::StatusReport report{};
    // The expectations below read 0x8000 as -1.0 and 16384 as 0.5, consistent with a signed 16-bit
    // value divided by 32768.
    report.analogInput[0] = 0x8000u;  // -32768
    report.analogInput[1] = 16384u;
    report.encoder[15] = -7;
    report.floatValues[0] = 2.5f;
    report.floatRegisters[0] = 49;
    report.floatValues[1] = 9.0f;
    report.floatRegisters[1] = 50;  // no such register: skipped
    report.floatValues[2] = 8.0f;
    report.floatRegisters[2] = 255;
    // Bit 0 is expected in VLED_2050 and bit 31 in VLED_2081 (2050 + 31); the clear bit 1 leaves
    // VLED_2051 at 0.
    report.ledWord = 0x80000001u;
    instance->lastReport.Store(report);
    const uint64_t mark = kcEventLastSeq();
    ReceiveRegisterValues(*instance);
    EXPECT_EQ(RegisterValue("VADC_0"), -1.0);
    EXPECT_EQ(RegisterValue("VADC_1"), 0.5);
    EXPECT_EQ(RegisterValue("VENC_15"), -7.0);
    EXPECT_EQ(RegisterValue("VDRO_2099"), 2.5);
    EXPECT_EQ(RegisterValue("VLED_2050"), 1.0);
    EXPECT_EQ(RegisterValue("VLED_2051"), 0.0);
    EXPECT_EQ(RegisterValue("VLED_2081"), 1.0);
    // Ten float slots; the two that name no register set nothing.
    EXPECT_EQ(CallsSince(mark, "koRegSetValue").size() - 32 - 8, 8u);
}

TEST_F(IoHost, LedsAndChangedFloatsGoIntoThePacket) {
    auto instance = MakeInstance();
    kcRegWrite(Reg("VLED_2000"), 1, KC_NOTIFY_NONE);
    // Any nonzero LED value counts as on, so -3 sets bit 31 just as 1 sets bit 0.
    kcRegWrite(Reg("VLED_2031"), -3, KC_NOTIFY_NONE);
    kcRegWrite(Reg("VDRO_2011"), 0.1, KC_NOTIFY_NONE);
    // FloatRegisterCursor is shared state that an earlier test may have moved; resetting it makes
    // the scan start from the first float register.
    FloatRegisterCursor.store(0);
    SendRegisterValues(*instance);
    const auto& packet =
        *reinterpret_cast<const ostrel::OutputUpdatePacket*>(instance->outputPacket);
    EXPECT_EQ(packet.ledWord, 0x80000001u);
    EXPECT_EQ(packet.floatRegisters[0], 11);
    EXPECT_EQ(packet.floatValues[0], 0.1f);
    // Every one of the ten slots must name a register below 50, including the slots that carry no
    // change.
    for (int s = 0; s < 10; ++s) EXPECT_LT(packet.floatRegisters[s], 50) << s;
    // Still different from its float copy: first again in the next tick.
    SendRegisterValues(*instance);
    EXPECT_EQ(packet.floatRegisters[0], 11);
}

// ---- Register reactions ----

struct WindowCalls {
    // WindowCalls counts each GUI hook call. It is a global because kTable's lambdas capture
    // nothing, and SetUp resets it for each test.
    int config = 0;
    int rigidTap = 0;
    int shown = 0;
    int lastShown = -1;
    double lastValue = 0.0;
};
WindowCalls windowCalls;

class IoHostWindows : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        windowCalls = WindowCalls{};
        // The hook table is installed after the base SetUp and removed before the base TearDown,
        // so no later test calls these lambdas.
        Gui::Install(&kTable);
    }
    void TearDown() override {
        Gui::Install(nullptr);
        HostFixture::TearDown();
    }
    static constexpr GuiHooks kTable = {
        .requestRigidTapWindow = [](int) { ++windowCalls.rigidTap; },
        .requestConfigWindow = [](int) { ++windowCalls.config; },
        .showRigidTapRegister =
            [](ControllerInstance&, int which, double value) {
                ++windowCalls.shown;
                windowCalls.lastShown = which;
                windowCalls.lastValue = value;
            },
    };
};

TEST_F(IoHostWindows, TheConfigRegisterOpensAWindowAndRestsAtZero) {
    auto instance = MakeInstance();
    // A value of 1 opens the config window and 2.7 opens the rigid-tap window. NaN and 9 open
    // neither, so the total stays at 2, and the register reads 0 after every write.
    WriteRegister(*instance, "OSTREL_Config", 1);
    EXPECT_EQ(windowCalls.config, 1);
    EXPECT_EQ(RegisterValue("OSTREL_Config"), 0.0);
    WriteRegister(*instance, "OSTREL_Config", 2.7);
    EXPECT_EQ(windowCalls.rigidTap, 1);
    EXPECT_EQ(RegisterValue("OSTREL_Config"), 0.0);
    WriteRegister(*instance, "OSTREL_Config", std::numeric_limits<double>::quiet_NaN());
    WriteRegister(*instance, "OSTREL_Config", 9);
    EXPECT_EQ(windowCalls.config + windowCalls.rigidTap, 2);
    EXPECT_EQ(RegisterValue("OSTREL_Config"), 0.0);
}

TEST_F(IoHostWindows, RigidTapValuesAreCorrectedAndShownAsWritten) {
    auto instance = MakeInstance();
    // The stored value is corrected to 0.0001, but the hook receives -1, the value as written.
    WriteRegister(*instance, "RTapDeccelTime", -1);
    EXPECT_EQ(RegisterValue("RTapDeccelTime"), 0.0001);
    EXPECT_EQ(windowCalls.lastShown, static_cast<int>(NamedRegister::RTapDeccelTime));
    EXPECT_EQ(windowCalls.lastValue, -1.0);
    WriteRegister(*instance, "RTapFeedForwardAvgSamples", 0.5);
    EXPECT_EQ(RegisterValue("RTapFeedForwardAvgSamples"), 1.0);
    EXPECT_EQ(windowCalls.shown, 1);  // not a value of the window
    // 0.5 is corrected to 0.0 for this register and is passed to the window, bringing the shown
    // count to 2.
    WriteRegister(*instance, "RTapRetractRatio", 0.5);
    EXPECT_EQ(RegisterValue("RTapRetractRatio"), 0.0);
    EXPECT_EQ(windowCalls.shown, 2);
    // A register of another device, or a handle that is none, changes nothing.
    DispatchHostMessage(*instance, MSG_REGISTER_CHANGED, 0, 0);
    DispatchHostMessage(*instance, MSG_REGISTER_CHANGED, Io("[P11] Output 1"), 0);
    EXPECT_EQ(windowCalls.shown, 2);
}

TEST_F(IoHost, TorchHeightModeCarriesTheSpeedFactorInThePacket) {
    auto instance = MakeInstance();
    // Not in torch height mode: the register is corrected, the packet untouched.
    WriteRegister(*instance, "THC_SpeedPercent", 500);
    EXPECT_EQ(RegisterValue("THC_SpeedPercent"), 300.0);
    TakeSpindleAnalogRequest(*instance);
    EXPECT_EQ(PacketSpindleAnalog(*instance), 0.0f);

    WriteRegister(*instance, "THC_ModeEnabled", 1);
    EXPECT_TRUE(instance->thcModeEnabled.load());
    KoSignalInfo mode{};
    kcSignalGetInfo(0, SIG_THC_MODE, &mode);
    EXPECT_EQ(mode.state, 1);
    KcInstanceState state{};
    kcGetInstanceState(0, &state);
    EXPECT_EQ(state.spindleDirection, 0);
    // Switched on, the field carries the factor the register holds.
    TakeSpindleAnalogRequest(*instance);
    // The field carries the percentage divided by 100, so the stored 300 is sent as 3.0.
    EXPECT_EQ(PacketSpindleAnalog(*instance), 3.0f);

    // What goes out is what the register keeps: 500 % is stored and sent as 300 %.
    WriteRegister(*instance, "THC_SpeedPercent", 75);
    TakeSpindleAnalogRequest(*instance);
    EXPECT_EQ(PacketSpindleAnalog(*instance), 0.75f);
    WriteRegister(*instance, "THC_SpeedPercent", 500);
    EXPECT_EQ(RegisterValue("THC_SpeedPercent"), 300.0);
    TakeSpindleAnalogRequest(*instance);
    EXPECT_EQ(PacketSpindleAnalog(*instance), 3.0f);
    WriteRegister(*instance, "THC_SpeedPercent", -50);
    // -50 is stored as 0.0001 and sent as 0.0001 / 100. After a NaN write the register still reads
    // 0.0001, and the same value goes out.
    EXPECT_EQ(RegisterValue("THC_SpeedPercent"), 0.0001);
    TakeSpindleAnalogRequest(*instance);
    EXPECT_EQ(PacketSpindleAnalog(*instance), static_cast<float>(0.0001 / 100));
    WriteRegister(*instance, "THC_SpeedPercent", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(RegisterValue("THC_SpeedPercent"), 0.0001);
    TakeSpindleAnalogRequest(*instance);
    EXPECT_EQ(PacketSpindleAnalog(*instance), static_cast<float>(0.0001 / 100));

    // Leaving the mode with torch height control on switches it off.
    instance->spindleOn.store(true);
    WriteRegister(*instance, "THC_ModeEnabled", 0);
    EXPECT_FALSE(instance->thcModeEnabled.load());
    EXPECT_FALSE(instance->spindleOn.load());
    kcSignalGetInfo(0, SIG_THC_MODE, &mode);
    EXPECT_EQ(mode.state, 0);
}

TEST_F(IoHost, TorchHeightModeNeedsAZMotorOfThisBoard) {
    auto instance = MakeInstance();
    const int32_t none[KO_AXIS_MOTOR_SLOTS] = {-1, -1, -1, -1, -1, -1};
    // Motor slots of -1 leave axis 2 with no motor at all, so enabling the mode is refused and the
    // register returns to 0.
    ASSERT_EQ(kcAxisSetMotors(0, 2, none), KO_OK);
    WriteRegister(*instance, "THC_ModeEnabled", 1);
    EXPECT_EQ(RegisterValue("THC_ModeEnabled"), 0.0);
    EXPECT_FALSE(instance->thcModeEnabled.load());
}

TEST_F(IoHost, TheMacroRestartNeedsAConnectionAndAlwaysResetsTheRegister) {
    auto instance = MakeInstance();
    // No board is connected, so nothing restarts; the register still reads 0 after both a finite
    // value and infinity.
    WriteRegister(*instance, "RunDeviceMacro", 1);
    EXPECT_EQ(RegisterValue("RunDeviceMacro"), 0.0);
    WriteRegister(*instance, "RunDeviceMacro", std::numeric_limits<double>::infinity());
    EXPECT_EQ(RegisterValue("RunDeviceMacro"), 0.0);
}

TEST_F(IoHost, AxisDisableBitsNeitherArmADisabledMachineNorKeepAnOverrideTheArmDidNotTake) {
    auto instance = MakeInstance();
    // The host has the machine disabled: nothing is armed, nothing stored, the planner kept.
    uint64_t mark = kcEventLastSeq();
    // Because the machine is not armed, the write changes neither the override nor the planner and
    // sets no error.
    WriteRegister(*instance, "AXIS_DISABLE_BITS", 0x17505);
    EXPECT_EQ(instance->axisDisableOverride.load(), 0x0);
    EXPECT_FALSE(instance->armed.load());
    EXPECT_TRUE(CallsSince(mark, "koMotionClearPlanner").empty());
    EXPECT_TRUE(CallsSince(mark, "koCntlSetLastError").empty());

    // Enabled, but the arm fails (no board): the operator sees why, the old override stays
    // and the planner keeps its moves.
    instance->armed.store(true);
    instance->axisDisableOverride.store(0x5);
    mark = kcEventLastSeq();
    // The arm fails without a board: exactly one error is set, the stored 0x5 stays, and neither
    // planner clear nor sync is called.
    WriteRegister(*instance, "AXIS_DISABLE_BITS", 0x17501);
    EXPECT_EQ(instance->axisDisableOverride.load(), 0x5);
    EXPECT_TRUE(CallsSince(mark, "koMotionClearPlanner").empty());
    EXPECT_TRUE(CallsSince(mark, "koMotionSync").empty());
    EXPECT_EQ(CallsSince(mark, "koCntlSetLastError").size(), 1u);

    mark = kcEventLastSeq();
    WriteRegister(*instance, "AXIS_DISABLE_BITS", std::numeric_limits<double>::quiet_NaN());
    // Neither NaN nor 5, which equals the stored override, sets an error or clears the planner,
    // and the override stays 0x5.
    WriteRegister(*instance, "AXIS_DISABLE_BITS", 5);
    EXPECT_EQ(instance->axisDisableOverride.load(), 0x5);
    EXPECT_TRUE(CallsSince(mark, "koMotionClearPlanner").empty());
    EXPECT_TRUE(CallsSince(mark, "koCntlSetLastError").empty());
}

}  // namespace
