// Registers: the register table and its creation (see the header).
#include "config/Registers.h"

#include "StrFormat/FormatString.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace {

// One row per command or tuning register: the enumerator whose handle slot it fills, the host name
// and description it is registered under, and the value it starts at once registration succeeds.
struct NamedRegisterSpec {
    NamedRegister id;
    const char* name;
    const char* description;
    double initialValue;
    bool initialIsLong;  // set with koRegSetValueLong, else koRegSetValue
    // The name the failure trace shows; two registers have always been traced under their
    // old names, and scripts that scan the trace look for those.
    const char* traceName;
};

// In creation order; the enumerators of NamedRegister follow the same order.
constexpr NamedRegisterSpec kNamedRegisters[] = {
    {NamedRegister::OstrelConfig, "OSTREL_Config", "Opens or closes the config window", 0, true,
     "OSTREL_Config"},
    {NamedRegister::AxisDisableBits, "AXIS_DISABLE_BITS",
     "Axis Disable Bits (Bypasses Korvo Axis Enable)", 0, true, "AXIS_DISABLE_BITS"},
    {NamedRegister::RunDeviceMacro, "RunDeviceMacro",
     "Runs the macro program downloaded on the OLT Motion Controller", 0, true, "RunDeviceMacro"},
    {NamedRegister::RTapDeccelTime, "RTapDeccelTime",
     "Rigid Tap: Amount of time for Maximum Spindle RPM to reach minTapRPM.", 5.0, false,
     "RTapDeccelTime"},
    {NamedRegister::RTapMinTapRPM, "RTapMinTapRPM",
     "Rigid Tap: Minimum RPM to reach before starting drift stabilization.", 100.0, false,
     "RTapMinTapRPM"},
    {NamedRegister::RTapMinTapTime, "RTapMinTapTime",
     "Rigid Tap: Time to maintain minimum RPM before starting drift stabilization.", 3.0, false,
     "RTapMinTapTime"},
    {NamedRegister::RTapDriftRevs, "RTapDriftRevs",
     "Rigid Tap: Number of Revs before the spindle comes to a complete halt.", 2.0, false,
     "RTapDriftRevs"},
    {NamedRegister::RTapRetractDelay, "RTapRetractDelay",
     "Rigid Tap: Amount of milliseconds to delay before initiating retraction/spindle reverse.",
     2000, true, "RTapRetractDelay"},
    {NamedRegister::RTapRetractRatio, "RTapRetractRatio",
     "Rigid Tap: Ratio of Retract RPM to the Cut RPM.", 1.0, false, "RTapRetractRatio"},
    {NamedRegister::RTapFeedForward, "RTapFeedForward",
     "Rigid Tap: Forward feed to apply on spindle height axis", 0.0, false, "RTapFeedForward"},
    {NamedRegister::RTapFeedForwardAvgSamples, "RTapFeedForwardAvgSamples",
     "Rigid Tap: Average samples reading used to calculate the feed forward", 0.0, false,
     "RTapFeedForwardAvgSamples"},
    {NamedRegister::RTapUseIndexPulse, "RTapUseIndexPulse",
     "Rigid Tap: Wait for Spindle Index Pulse before starting the sequence", 1, true,
     "RTapUseIndexPulse"},
    {NamedRegister::ThcModeEnabled, "THC_ModeEnabled",
     "THC Mode overrides the behavior of the Z axis by removing it from Korvo' control", 0, true,
     "kvReg_THCModeEnabled"},
    {NamedRegister::ThcMaxHeightCorrection, "THC_MaxHeightCorrection",
     "Maximum correction distance ABOVE the height reference position (units)", 0, true,
     "THC_MaxHeightCorrection"},
    {NamedRegister::ThcMinHeightCorrection, "THC_MinHeightCorrection",
     "Maximum correction distance BELOW the height reference position (units)", 0, true,
     "THC_MinHeightCorrection"},
    {NamedRegister::ThcSpeedPercent, "THC_SpeedPercent",
     "Feedrate override for the Torch Height motor (usually the Z master motor).", 100, true,
     "THC_SpeedPercent"},
    {NamedRegister::ThcAntiDive, "THC_AntiDive",
     "Minimum velocity at which Torch Height Motion can be enabled (units/min)", 1, true,
     "THC_AntiDivePercent"},
    {NamedRegister::ThcPierceHeight, "THC_PierceHeight",
     "The height above the material that the cutter head will sit while conducting a pierce "
     "action",
     0, true, "THC_PierceHeight"},
    {NamedRegister::ThcIgnitionHeight, "THC_IgnitionHeight",
     "The height above the material where the torch will be turned ON", 0, true,
     "THC_IgnitionHeight"},
    {NamedRegister::ThcPierceDelay, "THC_PierceDelay",
     "Milliseconds to wait after reaching the pierce height", 0, true, "THC_PierceDelay"},
    {NamedRegister::ThcControlDelay, "THC_ControlDelay",
     "Milliseconds to wait before controlling the Z height, after XY motion starts", 0, true,
     "THC_ControlDelay"},
    {NamedRegister::ThcProbeLimit, "THC_ProbeLimit",
     "If this position is reached during the initial probing move, then the material contact "
     "is not found, and the THC Setup Sequence fails.",
     0, true, "THC_ProbeLimit"},
};
// Together with TableFollowsEnum, adding or dropping a row without the matching change to
// NamedRegister stops the build, so kNamedRegisters[i] is always the row of enumerator i and the
// code below can index it directly.
static_assert(sizeof kNamedRegisters / sizeof kNamedRegisters[0] == kNamedRegisterCount,
              "one table row per named register");

// Checked at compile time: row i must carry enumerator i. Swapping the RTapMinTapRPM and
// RTapMinTapTime rows, for example, would put enumerator 5 in row 4 and fail the assertion below.
constexpr bool TableFollowsEnum() {
    for (int i = 0; i < kNamedRegisterCount; ++i) {
        if (static_cast<int>(kNamedRegisters[i].id) != i) return false;
    }
    return true;
}
static_assert(TableFollowsEnum(), "table rows in enumerator order");

// Registers the rows in table order under the instance's device and writes each handle into
// namedRegisters at its enumerator's slot; a refused row is skipped and the remaining rows are
// still registered.
void CreateNamedRegisters(ControllerInstance& instance) {
    for (const NamedRegisterSpec& spec : kNamedRegisters) {
        KoHandle& handle = instance.namedRegisters[static_cast<int>(spec.id)];
        // Cleared before the attempt so a refused registration leaves KO_HANDLE_NONE rather than a
        // handle from an earlier call; FindNamedRegister relies on that value to match nothing.
        handle = KO_HANDLE_NONE;
        KoHandle created = KO_HANDLE_NONE;
        const int rc = HostCore::koRegRegister(instance.deviceHandle, spec.name, spec.description,
                                               KO_REG_FLAGS_PLUGIN, &created);
        if (rc != KO_OK) {
            // The trace shows traceName and the host's code; traceName differs from the host name
            // only for THC_ModeEnabled and THC_AntiDive.
            DebugPrint("Error creating register [%s]. Code=%d\n", spec.traceName, rc);
            continue;
        }
        handle = created;
        // Every long row holds a whole number (0, 1, 100 or 2000), so the int32 cast loses
        // nothing. RTapRetractDelay starts as the integer 2000, while RTapDeccelTime starts as the
        // double 5.0.
        if (spec.initialIsLong) {
            HostCore::koRegSetValueLong(handle, static_cast<int32_t>(spec.initialValue));
        } else {
            HostCore::koRegSetValue(handle, spec.initialValue);
        }
    }
}

// One group of per-channel registers: name and description are templates of the channel
// number, which runs from `first` for `count` channels.
void CreateChannelGroup(ControllerInstance& instance, const char* nameTemplate,
                        const char* descriptionTemplate, int first, KoHandle* handles, int count) {
    // Channel i is numbered first + i. With first 0 and count 3, this registers VENC_0, VENC_1 and
    // VENC_2 with descriptions Encoder Feedback 0 to 2.
    for (int i = 0; i < count; ++i) {
        const int number = first + i;
        CString name;
        CString description;
        FormatString(name, nameTemplate, number);
        FormatString(description, descriptionTemplate, number);
        // As with the named registers, a refused channel keeps KO_HANDLE_NONE and the following
        // channels are still tried; its trace carries the formatted name but not the host's code.
        handles[i] = KO_HANDLE_NONE;
        KoHandle created = KO_HANDLE_NONE;
        const int rc = HostCore::koRegRegister(instance.deviceHandle, name.c_str(),
                                               description.c_str(), KO_REG_FLAGS_PLUGIN, &created);
        if (rc != KO_OK) {
            DebugPrint("Error creating register [%s]\n", name.c_str());
            continue;
        }
        handles[i] = created;
    }
}

}  // namespace

// Named registers come first, then the channel groups. The whole call must run before the
// configuration loads, because loading replaces values in registers created here.
void CreateRegisters(ControllerInstance& instance) {
    CreateNamedRegisters(instance);
    CreateChannelGroup(instance, "VENC_{0}", "Encoder Feedback {0}", 0, instance.encoderRegisters,
                       kEncoderRegisterCount);
    CreateChannelGroup(instance, "VADC_{0}", "Analog Input {0}", 0, instance.analogRegisters,
                       kAnalogRegisterCount);
    // The outgoing and incoming float groups share the VDRO_ template, so their names differ only
    // through their starting numbers (kToBoardRegisterBase, kFromBoardRegisterBase); the LED
    // groups below follow the same scheme with VLED_.
    CreateChannelGroup(instance, "VDRO_{0}", "Float input {0} (outgoing to controller)",
                       kToBoardRegisterBase, instance.floatToBoardRegisters, kFloatRegisterCount);
    CreateChannelGroup(instance, "VDRO_{0}", "Float output {0} (incoming from controller)",
                       kFromBoardRegisterBase, instance.floatFromBoardRegisters,
                       kFloatRegisterCount);
    CreateChannelGroup(instance, "VLED_{0}", "LED input {0} (outgoing to controller)",
                       kToBoardRegisterBase, instance.ledToBoardRegisters, kLedRegisterCount);
    CreateChannelGroup(instance, "VLED_{0}", "LED output {0} (incoming from controller)",
                       kFromBoardRegisterBase, instance.ledFromBoardRegisters, kLedRegisterCount);
}

// Indexes the table directly, which the static assertions make valid; NamedRegister::Count, or any
// cast value outside 0 to count-1, yields an empty string instead of reading past the table.
const char* NamedRegisterName(NamedRegister which) {
    const int i = static_cast<int>(which);
    return i >= 0 && i < kNamedRegisterCount ? kNamedRegisters[i].name : "";
}

NamedRegister FindNamedRegister(const ControllerInstance& instance, KoHandle handle) {
    // Without this guard, a KO_HANDLE_NONE would match the first slot whose registration was
    // refused and be taken for that register.
    if (handle == KO_HANDLE_NONE) return NamedRegister::Count;
    for (int i = 0; i < kNamedRegisterCount; ++i) {
        // Scans only the named handle slots, in enumerator order, and the first equal slot gives
        // the result; handles of channel registers are never searched, so they also yield Count.
        if (instance.namedRegisters[i] == handle) return static_cast<NamedRegister>(i);
    }
    return NamedRegister::Count;
}
