// ProfileKeys: section and key names, and the register section's table (see the header).
#include "config/ProfileKeys.h"

#include "StrFormat/FormatString.h"
#include "runtime/PluginIdentity.h"

// Underscores join the device name, the word AXIS with the motor number, and CONFIG. The motor
// number is not range-checked here, so any int the caller passes ends up in the section name.
std::string ProfileKeys::MotorSection(int motor) {
    return Formatted("{0}_AXIS{1}_CONFIG", kDeviceName, motor).c_str();
}

// Only the separators differ from MotorSection: spaces instead of underscores. The same motor
// therefore has two distinct profile sections, and swapping the two builders would read or write
// the other page's settings.
std::string ProfileKeys::TestMotionSection(int motor) {
    return Formatted("{0} AXIS{1} CONFIG", kDeviceName, motor).c_str();
}

// No range check on the encoder number. Polarity and debounce of one encoder share the same
// number, so both keys stay paired.
std::string ProfileKeys::EncoderPolarityKey(int encoder) {
    return Formatted("Encoder{0}Polarity", encoder).c_str();
}

std::string ProfileKeys::EncoderDebounceKey(int encoder) {
    return Formatted("Encoder{0}Debounce", encoder).c_str();
}

// Nothing here enforces kStepGenPulseWidthKeys: an index of 6 or 7 still gets a key name built the
// same way, so callers must keep to the range themselves.
std::string ProfileKeys::StepGenPulseWidthKey(int index) {
    return Formatted("PWStepGen{0}", index).c_str();
}

// Row position is the load order and also the index that kRegisterSaveOrder refers to. Inserting
// or moving a row therefore shifts the save order too. For example, save slot 2 holds 4, so
// RTapMinTapRPM is saved third, after RTapDeccelTime. Fewer initializers than kRegisterKeyCount
// would leave trailing rows zeroed with null key pointers.
const ProfileKeys::RegisterKey ProfileKeys::kRegisterKeys[kRegisterKeyCount] = {
    {"RTapUseIndexPulse", NamedRegister::RTapUseIndexPulse, true, "0"},
    {"RTapDeccelTime", NamedRegister::RTapDeccelTime, false, "1"},
    {"RTapFeedForward", NamedRegister::RTapFeedForward, false, "0"},
    // The key is shorter than the register's name.
    {"RTapFeedForwardSamples", NamedRegister::RTapFeedForwardAvgSamples, false, "1"},
    {"RTapMinTapRPM", NamedRegister::RTapMinTapRPM, false, "100"},
    {"RTapMinTapTime", NamedRegister::RTapMinTapTime, false, "1"},
    {"RTapDriftRevs", NamedRegister::RTapDriftRevs, false, "0"},
    {"RTapRetractDelay", NamedRegister::RTapRetractDelay, true, "0"},
    {"RTapRetractRatio", NamedRegister::RTapRetractRatio, false, "1"},
    {"THCMaxHeightCorrection", NamedRegister::ThcMaxHeightCorrection, false, "0"},
    {"THCMinHeightCorrection", NamedRegister::ThcMinHeightCorrection, false, "0"},
    {"THCSpeedPercent", NamedRegister::ThcSpeedPercent, false, "100"},
    {"THCAntiDive", NamedRegister::ThcAntiDive, false, "1"},
    {"THCPierceHeight", NamedRegister::ThcPierceHeight, false, "0"},
    {"THCIgnitionHeight", NamedRegister::ThcIgnitionHeight, false, "0"},
    {"THCPierceDelay", NamedRegister::ThcPierceDelay, false, "0"},
    {"THCControlDelay", NamedRegister::ThcControlDelay, false, "0"},
    {"THCProbeLimit", NamedRegister::ThcProbeLimit, false, "0"},
};

// RTapUseIndexPulse, RTapDeccelTime, RTapMinTapRPM, RTapFeedForward, RTapFeedForwardSamples,
// RTapMinTapTime, RTapDriftRevs, RTapRetractDelay, RTapRetractRatio, then the THC keys.
const int ProfileKeys::kRegisterSaveOrder[kRegisterKeyCount] = {0, 1,  4,  2,  3,  5,  6,  7,  8,
                                                                9, 10, 11, 12, 13, 14, 15, 16, 17};
