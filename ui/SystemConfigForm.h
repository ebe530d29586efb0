// SystemConfigForm: the System tab of the configuration window without the window.
//
// One field per control of the tab: texts as typed, choices as their selected index (-1 for
// none: a stored value no item stands for is shown unselected and kept when saved), check
// boxes as bools. Load fills the fields from the instance's ConfigurationRecord and the
// plug-in's debug-console switch; Save writes them back in the tab's fixed order and tells
// whether the link must be set up again (serial number or polling frequency changed).
//
// A text that cannot be stored (no number, or a number outside its field) leaves the stored
// value as it was and adds a note saying why; the window shows the notes. Limits the tab
// applies itself (polling frequency 2..250, sensor debounce 0..255) are not faults.
//
// GUI thread (the record's fields are read by the tick without a lock, one word at a time).
#pragma once

#include <string>
#include <vector>

#include "config/ConfigurationRecord.h"

namespace configforms {

struct SystemConfigForm {
    static constexpr int kEncoders = ConfigurationRecord::kEncoders;
    static constexpr int kMpgs = ConfigurationRecord::kMpgSources;
    static constexpr int kDebounceSteps = 20;

    // Communication.
    std::string serialNumber;
    std::string maxBufferLevel;
    std::string pollFrequency;
    // Spindle.
    int spindleType = -1;   // 0..3
    int spindleIndex = -1;  // 0..7
    std::string analogSpindleScale;
    int feedbackSource = -1;  // 0..1
    int feedbackIndex = -1;   // 0..15
    std::string rpmCountsPerRev;
    std::string rpmSampling;
    // MPG #1..#3.
    int mpgType[kMpgs] = {-1, -1, -1};   // 0..1
    int mpgIndex[kMpgs] = {-1, -1, -1};  // 0..15
    // Misc.
    bool enableDebugWindow = false;
    bool thcMode = false;
    std::string sensorDebounce;
    std::string dacWatchdogTimeLimit;
    // Encoders: polarity 0 "Positive" (1), 1 "Negative" (-1); debounce 0..19.
    int encoderPolarity[kEncoders] = {};
    int encoderDebounce[kEncoders] = {};

    // Set by Save when the serial number or the polling frequency changed.
    bool linkSettingsChanged = false;
    // Why texts were not stored, from the last Save.
    std::vector<std::string> notes;

    void Load(const ConfigurationRecord& record);
    void Save(ConfigurationRecord& record);

    // The item texts of the choices.
    static const char* const kSpindleTypes[4];
    static const char* const kFeedbackSources[2];
    static const char* const kMpgTypes[2];
    static const char* const kPolarities[2];
    // "0ns (6.25Mhz)" .. "380ns (595.24Khz)".
    static std::string DebounceCaption(int step);
};

}  // namespace configforms
