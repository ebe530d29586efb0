// ProfileKeys: where each setting lives in the host's machine profile.
//
// The profile is shared with the machine builder's hand edits and with older installations, so
// section and key names are fixed texts. The system section has one name; the per-motor and
// test-motion sections and the encoder keys are built from templates with the device name and
// a number ("OSTREL_AXIS2_CONFIG", "Encoder7Polarity"). The "Registers" section holds the
// values of the rigid tap and torch height registers; its table here gives each key's
// register, type and default, in load order, and the save order separately (the two differ
// for a few rigid tap keys, and both are kept as the profile has always been written).
//
// Any thread; the name builders allocate.
#pragma once

#include <string>

#include "config/NamedRegister.h"

class ProfileKeys {
public:
    static constexpr const char* kSystemSection = "OSTREL_System_Config";
    static constexpr const char* kRegisterSection = "Registers";

    // "OSTREL_AXIS{m}_CONFIG": the motor section of motor m.
    static std::string MotorSection(int motor);
    // "OSTREL AXIS{m} CONFIG": the axis page's test-motion section of motor m.
    static std::string TestMotionSection(int motor);
    // "Encoder{e}Polarity", "Encoder{e}Debounce".
    static std::string EncoderPolarityKey(int encoder);
    static std::string EncoderDebounceKey(int encoder);
    // "PWStepGen{i}", i = 0..5 (the last two step generators have no key).
    static std::string StepGenPulseWidthKey(int index);

    static constexpr int kStepGenPulseWidthKeys = 6;
    static constexpr int kMpgSources = 3;
    static constexpr const char* kMpgSourceTypeKeys[kMpgSources] = {
        "MPGSource1Type", "MPGSource2Type", "MPGSource3Type"};
    static constexpr const char* kMpgSourceIndexKeys[kMpgSources] = {
        "MPGSource1Index", "MPGSource2Index", "MPGSource3Index"};

    // One key of the "Registers" section.
    struct RegisterKey {
        const char* key;
        NamedRegister reg;
        bool isInt;  // int: read with atol, set with koRegSetValueLong, saved truncated as int
        const char* defaultText;
    };
    static constexpr int kRegisterKeyCount = 18;
    // In load order.
    static const RegisterKey kRegisterKeys[kRegisterKeyCount];
    // Indexes into kRegisterKeys, in save order.
    static const int kRegisterSaveOrder[kRegisterKeyCount];
};
