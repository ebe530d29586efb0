// NamedRegister: the command and tuning registers every instance publishes in the host, and
// the sizes of its per-channel register groups.
//
// The enumerators are in the host's creation order, so an instance keeps the handles in an
// array indexed by them (ControllerInstance::namedRegisters) and the code that reacts to a
// register change names a register instead of comparing handles one by one. Only this small
// header is needed by the instance; the registration itself is in config/Registers.h.
#pragma once

enum class NamedRegister : int {
    OstrelConfig,               // "OSTREL_Config"
    AxisDisableBits,            // "AXIS_DISABLE_BITS"
    RunDeviceMacro,             // "RunDeviceMacro"
    RTapDeccelTime,             // "RTapDeccelTime"
    RTapMinTapRPM,              // "RTapMinTapRPM"
    RTapMinTapTime,             // "RTapMinTapTime"
    RTapDriftRevs,              // "RTapDriftRevs"
    RTapRetractDelay,           // "RTapRetractDelay"
    RTapRetractRatio,           // "RTapRetractRatio"
    RTapFeedForward,            // "RTapFeedForward"
    RTapFeedForwardAvgSamples,  // "RTapFeedForwardAvgSamples"
    RTapUseIndexPulse,          // "RTapUseIndexPulse"
    ThcModeEnabled,             // "THC_ModeEnabled"
    ThcMaxHeightCorrection,     // "THC_MaxHeightCorrection"
    ThcMinHeightCorrection,     // "THC_MinHeightCorrection"
    ThcSpeedPercent,            // "THC_SpeedPercent"
    ThcAntiDive,                // "THC_AntiDive"
    ThcPierceHeight,            // "THC_PierceHeight"
    ThcIgnitionHeight,          // "THC_IgnitionHeight"
    ThcPierceDelay,             // "THC_PierceDelay"
    ThcControlDelay,            // "THC_ControlDelay"
    ThcProbeLimit,              // "THC_ProbeLimit"
    Count
};

inline constexpr int kNamedRegisterCount = static_cast<int>(NamedRegister::Count);

// Per-channel register groups: "VENC_0".."VENC_15", "VADC_0".."VADC_7", the float registers
// "VDRO_2000".."VDRO_2049" (host to board) and "VDRO_2050".."VDRO_2099" (board to host), the
// LED registers "VLED_2000".."VLED_2031" (host to board) and "VLED_2050".."VLED_2081" (board
// to host).
inline constexpr int kEncoderRegisterCount = 16;
inline constexpr int kAnalogRegisterCount = 8;
inline constexpr int kFloatRegisterCount = 50;
inline constexpr int kLedRegisterCount = 32;
inline constexpr int kToBoardRegisterBase = 2000;
inline constexpr int kFromBoardRegisterBase = 2050;
