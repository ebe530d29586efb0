// The instance's host registers as the host sees them: names, descriptions, flags and order of
// registration, the initial values, their replacement by the profile's "Registers" section,
// and what happens when the host refuses registrations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/ConfigurationRecord.h"
#include "config/Registers.h"
#include "runtime/DebugConsole.h"
#include "tests/config/HostFixture.h"
#include "tests/support/FileText.h"

namespace {

// One register as the host should see it, in the order of registration.
struct Expected {
    const char* name;
    const char* description;
    const char* initialOp;  // the operation that sets the initial value; null: none
    // The value the initial operation sets; the per-channel rows carry 0 and are never checked for
    // one.
    double initialValue;
};

// The command and tuning registers in creation order, as the host must see them.
const Expected kNamed[] = {
    {"OSTREL_Config", "Opens or closes the config window", "koRegSetValueLong", 0},
    {"AXIS_DISABLE_BITS", "Axis Disable Bits (Bypasses Korvo Axis Enable)", "koRegSetValueLong", 0},
    {"RunDeviceMacro", "Runs the macro program downloaded on the OLT Motion Controller",
     "koRegSetValueLong", 0},
    {"RTapDeccelTime", "Rigid Tap: Amount of time for Maximum Spindle RPM to reach minTapRPM.",
     "koRegSetValue", 5.0},
    {"RTapMinTapRPM", "Rigid Tap: Minimum RPM to reach before starting drift stabilization.",
     "koRegSetValue", 100.0},
    {"RTapMinTapTime",
     "Rigid Tap: Time to maintain minimum RPM before starting drift stabilization.",
     "koRegSetValue", 3.0},
    {"RTapDriftRevs", "Rigid Tap: Number of Revs before the spindle comes to a complete halt.",
     "koRegSetValue", 2.0},
    {"RTapRetractDelay",
     "Rigid Tap: Amount of milliseconds to delay before initiating retraction/spindle reverse.",
     "koRegSetValueLong", 2000},
    {"RTapRetractRatio", "Rigid Tap: Ratio of Retract RPM to the Cut RPM.", "koRegSetValue", 1.0},
    {"RTapFeedForward", "Rigid Tap: Forward feed to apply on spindle height axis", "koRegSetValue",
     0.0},
    {"RTapFeedForwardAvgSamples",
     "Rigid Tap: Average samples reading used to calculate the feed forward", "koRegSetValue", 0.0},
    {"RTapUseIndexPulse", "Rigid Tap: Wait for Spindle Index Pulse before starting the sequence",
     "koRegSetValueLong", 1},
    {"THC_ModeEnabled",
     "THC Mode overrides the behavior of the Z axis by removing it from Korvo' control",
     "koRegSetValueLong", 0},
    {"THC_MaxHeightCorrection",
     "Maximum correction distance ABOVE the height reference position (units)", "koRegSetValueLong",
     0},
    {"THC_MinHeightCorrection",
     "Maximum correction distance BELOW the height reference position (units)", "koRegSetValueLong",
     0},
    {"THC_SpeedPercent",
     "Feedrate override for the Torch Height motor (usually the Z master motor).",
     "koRegSetValueLong", 100},
    {"THC_AntiDive", "Minimum velocity at which Torch Height Motion can be enabled (units/min)",
     "koRegSetValueLong", 1},
    {"THC_PierceHeight",
     "The height above the material that the cutter head will sit while conducting a pierce "
     "action",
     "koRegSetValueLong", 0},
    {"THC_IgnitionHeight", "The height above the material where the torch will be turned ON",
     "koRegSetValueLong", 0},
    {"THC_PierceDelay", "Milliseconds to wait after reaching the pierce height",
     "koRegSetValueLong", 0},
    {"THC_ControlDelay",
     "Milliseconds to wait before controlling the Z height, after XY motion starts",
     "koRegSetValueLong", 0},
    {"THC_ProbeLimit",
     "If this position is reached during the initial probing move, then the material contact "
     "is not found, and the THC Setup Sequence fails.",
     "koRegSetValueLong", 0},
};

// Every register in creation order: the named ones, then the per-channel groups.
std::vector<Expected> AllRegisters(std::vector<std::string>& storage) {
    // The named registers come first, in kNamed's order, then each group's channels in the order
    // listed below.
    std::vector<Expected> all(std::begin(kNamed), std::end(kNamed));
    struct Group {
        const char* prefix;
        const char* description;
        const char* suffix;
        int first;
        int count;
    };
    // Each group numbers count channels from first: VDRO_ and VLED_ appear twice, the channels to
    // the controller numbered from 2000 and those from it from 2050, so VDRO_2000 to VDRO_2099 and
    // VLED_2000 to VLED_2081; 16 + 8 + 50 + 50 + 32 + 32 make 188.
    const Group groups[] = {
        {"VENC_", "Encoder Feedback ", "", 0, 16},
        {"VADC_", "Analog Input ", "", 0, 8},
        {"VDRO_", "Float input ", " (outgoing to controller)", 2000, 50},
        {"VDRO_", "Float output ", " (incoming from controller)", 2050, 50},
        {"VLED_", "LED input ", " (outgoing to controller)", 2000, 32},
        {"VLED_", "LED output ", " (incoming from controller)", 2050, 32},
    };
    // Each channel stores two strings and the rows keep pointers into them, so the storage is
    // reserved in full first; a reallocation could move the strings and leave earlier pointers
    // dangling. The caller must keep storage alive while the rows are in use.
    storage.reserve(2 * 188);
    for (const Group& g : groups) {
        for (int n = g.first; n < g.first + g.count; ++n) {
            storage.push_back(g.prefix + std::to_string(n));
            // The name pointer is taken before the description is pushed, which holds only because
            // of the reservation above.
            const char* name = storage.back().c_str();
            storage.push_back(g.description + std::to_string(n) + g.suffix);
            all.push_back(Expected{name, storage.back().c_str(), nullptr, 0});
        }
    }
    return all;
}

using RegistersTest = HostFixture;

TEST_F(RegistersTest, HostSeesEveryRegisterInOrderWithItsDescriptionAndFlags) {
    // Creating the instance registers everything; the fixture records each call the plug-in makes
    // on the host.
    auto instance = MakeInstance();
    std::vector<std::string> storage;
    const std::vector<Expected> expected = AllRegisters(storage);
    // Only the registration calls, in the order they were made.
    const std::vector<testsupport::RecordedCall> registrations = Events("koRegRegister");
    ASSERT_EQ(registrations.size(), expected.size());
    // The expectation itself must list 22 named registers followed by 188 per-channel ones.
    ASSERT_EQ(expected.size(), 22u + 188u);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(Arg(registrations[i], "regName"), expected[i].name);
        EXPECT_EQ(Arg(registrations[i], "description"), expected[i].description);
        // Each registration carries flags 16 and the instance's device handle, and the host
        // accepted it.
        EXPECT_EQ(NumArg(registrations[i], "flags"), 16.0);
        EXPECT_EQ(NumArg(registrations[i], "device"), instance->deviceHandle);
        EXPECT_EQ(registrations[i].result, KO_OK);
    }
    // The host's own count agrees with the 210 accepted calls.
    EXPECT_EQ(kcRegCount(0), 210);

    // The instance keeps every handle where its readers look for it.
    for (int i = 0; i < kNamedRegisterCount; ++i) {
        KoHandle h = KO_HANDLE_NONE;
        ASSERT_EQ(kcRegFind(0, kNamed[i].name, &h), KO_OK);
        EXPECT_EQ(instance->namedRegisters[i], h) << kNamed[i].name;
        EXPECT_EQ(FindNamedRegister(*instance, h), static_cast<NamedRegister>(i));
        EXPECT_STREQ(NamedRegisterName(static_cast<NamedRegister>(i)), kNamed[i].name);
    }
    struct Group {
        const char* prefix;
        int first;
        const KoHandle* handles;
        int count;
    };
    const Group groups[] = {
        {"VENC_", 0, instance->encoderRegisters, 16},
        {"VADC_", 0, instance->analogRegisters, 8},
        {"VDRO_", 2000, instance->floatToBoardRegisters, 50},
        {"VDRO_", 2050, instance->floatFromBoardRegisters, 50},
        {"VLED_", 2000, instance->ledToBoardRegisters, 32},
        {"VLED_", 2050, instance->ledFromBoardRegisters, 32},
    };
    for (const Group& g : groups) {
        for (int i = 0; i < g.count; ++i) {
            const std::string name = g.prefix + std::to_string(g.first + i);
            KoHandle h = KO_HANDLE_NONE;
            ASSERT_EQ(kcRegFind(0, name.c_str(), &h), KO_OK) << name;
            EXPECT_EQ(g.handles[i], h) << name;
            // A per-channel handle is no named register: the lookup answers NamedRegister::Count.
            EXPECT_EQ(FindNamedRegister(*instance, h), NamedRegister::Count) << name;
        }
    }
    // Count is also the answer for an empty handle, and its name is the empty string.
    EXPECT_EQ(FindNamedRegister(*instance, KO_HANDLE_NONE), NamedRegister::Count);
    EXPECT_STREQ(NamedRegisterName(NamedRegister::Count), "");
}

// Each named register gets its initial value right after it is registered, with the writer
// of its kind; per-channel registers get none; then the profile's values replace the rigid
// tap and torch height ones.
TEST_F(RegistersTest, InitialValuesFollowRegistrationAndTheProfileReplacesThem) {
    auto instance = MakeInstance();
    std::vector<testsupport::RecordedCall> calls;
    // Events(nullptr) gives every recorded call; keeping the koReg ones drops the other kinds of
    // call between them.
    for (const testsupport::RecordedCall& e : Events(nullptr)) {
        if (e.op.starts_with("koReg")) calls.push_back(e);
    }
    // at walks the calls two at a time, a registration and the set that follows it.
    size_t at = 0;
    for (const Expected& r : kNamed) {
        SCOPED_TRACE(r.name);
        ASSERT_LT(at + 1, calls.size());
        EXPECT_EQ(calls[at].op, "koRegRegister");
        EXPECT_EQ(Arg(calls[at], "regName"), r.name);
        // The set follows its own registration at once, not after all are registered;
        // RTapRetractDelay, for one, gets 2000 through the long writer.
        EXPECT_EQ(calls[at + 1].op, r.initialOp != nullptr ? r.initialOp : "<none>");
        EXPECT_EQ(NumArg(calls[at + 1], "value"), r.initialValue);
        at += 2;
    }
    // The 188 per-channel registrations follow one after another with no set between them.
    for (int i = 0; i < 188; ++i, ++at) {
        ASSERT_LT(at, calls.size());
        EXPECT_EQ(calls[at].op, "koRegRegister") << i;
    }
    // The profile load: one set per key of the register section.
    ASSERT_EQ(calls.size(), at + 18);

    // An empty profile gives the section's own defaults, not the initial values.
    struct Value {
        const char* name;
        double value;
    };
    // Six of these differ from the initial values: RTapDeccelTime goes from 5 to 1, RTapMinTapTime
    // 3 to 1, RTapDriftRevs 2 to 0, RTapRetractDelay 2000 to 0, RTapFeedForwardAvgSamples 0 to 1
    // and RTapUseIndexPulse 1 to 0. The four registers outside the section keep their initial 0.
    const Value values[] = {
        {"OSTREL_Config", 0},
        {"AXIS_DISABLE_BITS", 0},
        {"RunDeviceMacro", 0},
        {"RTapDeccelTime", 1},
        {"RTapMinTapRPM", 100},
        {"RTapMinTapTime", 1},
        {"RTapDriftRevs", 0},
        {"RTapRetractDelay", 0},
        {"RTapRetractRatio", 1},
        {"RTapFeedForward", 0},
        {"RTapFeedForwardAvgSamples", 1},
        {"RTapUseIndexPulse", 0},
        {"THC_ModeEnabled", 0},
        {"THC_MaxHeightCorrection", 0},
        {"THC_MinHeightCorrection", 0},
        {"THC_SpeedPercent", 100},
        {"THC_AntiDive", 1},
        {"THC_PierceHeight", 0},
        {"THC_IgnitionHeight", 0},
        {"THC_PierceDelay", 0},
        {"THC_ControlDelay", 0},
        {"THC_ProbeLimit", 0},
    };
    // RegisterValue is asked by register name, not by profile key.
    for (const Value& v : values) EXPECT_EQ(RegisterValue(v.name), v.value) << v.name;
}

TEST_F(RegistersTest, RegisterSectionOfTheProfileSetsTheValues) {
    // The profile is written before the instance exists, since loading happens while it is
    // created. The section's keys differ from the register names: RTapFeedForwardSamples feeds
    // RTapFeedForwardAvgSamples, and the torch height keys lack the underscore after THC.
    WriteProfile(
        "[Registers]\n"
        "RTapUseIndexPulse=1\n"
        "RTapDeccelTime=0.75\n"
        "RTapFeedForward=0.02\n"
        "RTapFeedForwardSamples=8\n"
        "RTapMinTapRPM=250\n"
        "RTapMinTapTime=0.5\n"
        "RTapDriftRevs=1.5\n"
        "RTapRetractDelay=1500.9\n"  // an int row: read with atol
        "RTapRetractRatio=1.25\n"
        "THCMaxHeightCorrection=4\n"
        "THCMinHeightCorrection=2.5\n"
        "THCSpeedPercent=80\n"
        "THCAntiDive=600\n"
        "THCPierceHeight=3.8\n"
        "THCIgnitionHeight=3\n"
        "THCPierceDelay=400\n"
        "THCControlDelay=250\n"
        "THCProbeLimit=-50\n"
        "THC_ModeEnabled=1\n");  // not a key of the section: the register keeps 0
    auto instance = MakeInstance();
    struct Value {
        const char* name;
        double value;
    };
    // Only the int rows lose their fraction: RTapRetractDelay's 1500.9 reads as 1500, while
    // THC_MinHeightCorrection keeps 2.5 and THC_PierceHeight 3.8 even though their initial values
    // were set through the long writer.
    const Value values[] = {
        {"RTapUseIndexPulse", 1},
        {"RTapDeccelTime", 0.75},
        {"RTapFeedForward", 0.02},
        {"RTapFeedForwardAvgSamples", 8},
        {"RTapMinTapRPM", 250},
        {"RTapMinTapTime", 0.5},
        {"RTapDriftRevs", 1.5},
        {"RTapRetractDelay", 1500},
        {"RTapRetractRatio", 1.25},
        {"THC_MaxHeightCorrection", 4},
        {"THC_MinHeightCorrection", 2.5},
        {"THC_SpeedPercent", 80},
        {"THC_AntiDive", 600},
        {"THC_PierceHeight", 3.8},
        {"THC_IgnitionHeight", 3},
        {"THC_PierceDelay", 400},
        {"THC_ControlDelay", 250},
        {"THC_ProbeLimit", -50},
        {"THC_ModeEnabled", 0},
    };
    for (const Value& v : values) EXPECT_EQ(RegisterValue(v.name), v.value) << v.name;

    // Saving writes the registers' present values with the host's own writers: int rows
    // truncated, real rows as doubles.
    KoHandle reg = KO_HANDLE_NONE;
    // The two registers are changed behind the profile's back, so the save below must read them:
    // 0.9 in the int row RTapUseIndexPulse is stored as 0, and 12.5 goes under the profile key
    // RTapFeedForwardSamples.
    ASSERT_EQ(kcRegFind(0, "RTapUseIndexPulse", &reg), KO_OK);
    ASSERT_EQ(kcRegWrite(reg, 0.9, KC_NOTIFY_NONE), KO_OK);
    ASSERT_EQ(kcRegFind(0, "RTapFeedForwardAvgSamples", &reg), KO_OK);
    ASSERT_EQ(kcRegWrite(reg, 12.5, KC_NOTIFY_NONE), KO_OK);
    // Only events recorded after this sequence number belong to the save.
    const uint64_t before = kcEventLastSeq();
    instance->config->Save();
    int ints = 0;
    int doubles = 0;
    for (const testsupport::RecordedCall& e : Events(nullptr)) {
        if (e.seq <= before || Arg(e, "section") != "Registers") continue;
        const std::string key = Arg(e, "key");
        // RTapUseIndexPulse and RTapRetractDelay are the two int rows; the other 16 keys are
        // written as doubles, 18 in all, one per key of the section.
        const bool intRow = key == "RTapUseIndexPulse" || key == "RTapRetractDelay";
        EXPECT_EQ(e.op, intRow ? "koProfileWriteInt" : "koProfileWriteDouble") << key;
        (intRow ? ints : doubles)++;
    }
    EXPECT_EQ(ints, 2);
    EXPECT_EQ(doubles, 16);
    EXPECT_EQ(Stored("Registers", "RTapUseIndexPulse"), "0");
    EXPECT_EQ(Stored("Registers", "RTapFeedForwardSamples"), "12.5");
    EXPECT_EQ(Stored("Registers", "RTapRetractDelay"), "1500");
    EXPECT_EQ(Stored("Registers", "THCPierceHeight"), "3.8");
}

// The host refuses every registration: each refusal is traced with its fixed text, no value is
// set on a handle that does not exist, and a save keeps the profile's stored register values
// instead of inventing new ones.
TEST_F(RegistersTest, RefusedRegistrationsAreTracedAndLeftAlone) {
    // The trace file sits beside the profile and is removed first, so text left from an earlier
    // run cannot satisfy the searches below.
    const std::string traceFile = profilePath + ".trace";
    std::remove(traceFile.c_str());
    // Set before Create so the console opens on the trace file.
    ASSERT_EQ(setenv("OSTREL_CONSOLE_FILE", traceFile.c_str(), 1), 0);
    DebugConsole::SetEnabled(true);
    DebugConsole::Create();
    ASSERT_TRUE(DebugConsole::IsOpen());

    WriteProfile("[Registers]\nRTapDeccelTime=0.75\n");
    // Every registration while the instance is made fails with KO_ERR_FULL; the call after
    // MakeInstance turns the failure off again.
    ASSERT_EQ(kcFailOperation("koRegRegister", KO_ERR_FULL, -1), KO_OK);
    auto instance = MakeInstance();
    kcFailOperation("koRegRegister", 0, 0);

    // The refused handles stay KO_HANDLE_NONE in every group checked, named and per-channel alike.
    for (KoHandle h : instance->namedRegisters) EXPECT_EQ(h, KO_HANDLE_NONE);
    for (KoHandle h : instance->encoderRegisters) EXPECT_EQ(h, KO_HANDLE_NONE);
    for (KoHandle h : instance->ledFromBoardRegisters) EXPECT_EQ(h, KO_HANDLE_NONE);
    // With no handle there is nothing to set: neither initial nor profile values are written, and
    // the host holds no register.
    EXPECT_EQ(kcEventCount("koRegSetValue"), 0u);
    EXPECT_EQ(kcEventCount("koRegSetValueLong"), 0u);
    EXPECT_EQ(kcRegCount(0), 0);

    // Saving reads no register; the stored 0.75 remains, and RTapMinTapRPM, which the profile
    // never held, is still not written.
    instance->config->Save();
    EXPECT_EQ(Stored("Registers", "RTapDeccelTime"), "0.75");
    EXPECT_EQ(Stored("Registers", "RTapMinTapRPM"), "<missing>");
    EXPECT_EQ(kcEventCount("koRegGetValue"), 0u);

    // The console is released and the variable cleared before the file is read.
    DebugConsole::Release();
    unsetenv("OSTREL_CONSOLE_FILE");
    const std::string traces = testsupport::ReadFile(traceFile);
    std::remove(traceFile.c_str());
    // Named registers are traced with the code the host returned, per-channel ones without it; the
    // per-channel lines checked are the first encoder and the last channel of the VDRO_ and VLED_
    // groups.
    const char* lines[] = {
        "Error creating register [OSTREL_Config]. Code=-6\n",
        "Error creating register [AXIS_DISABLE_BITS]. Code=-6\n",
        "Error creating register [RTapFeedForwardAvgSamples]. Code=-6\n",
        "Error creating register [kvReg_THCModeEnabled]. Code=-6\n",
        "Error creating register [THC_AntiDivePercent]. Code=-6\n",
        "Error creating register [THC_ProbeLimit]. Code=-6\n",
        "Error creating register [VENC_0]\n",
        "Error creating register [VDRO_2099]\n",
        "Error creating register [VLED_2081]\n",
    };
    for (const char* line : lines) {
        EXPECT_NE(traces.find(line), std::string::npos) << line;
    }
    // The fixed texts name THC_ModeEnabled as kvReg_THCModeEnabled and THC_AntiDive as
    // THC_AntiDivePercent, so the registers' own names must not appear at all.
    EXPECT_EQ(traces.find("[THC_ModeEnabled]"), std::string::npos);
    EXPECT_EQ(traces.find("[THC_AntiDive]"), std::string::npos);
}

}  // namespace
