// SystemConfigForm (see SystemConfigForm.h).
#include "ui/SystemConfigForm.h"

#include <cmath>
#include <cstdio>

#include "config/SharedField.h"
#include "runtime/DebugConsole.h"
#include "ui/FormText.h"

namespace configforms {

// Item i stands for stored value i. Load maps a stored value straight to an index through
// Selection, and Save stores the index back.
const char* const SystemConfigForm::kSpindleTypes[4] = {"Undefined", "Analog (0-10V)",
                                                        "Analog (±10V)", "Gcode Axis"};
const char* const SystemConfigForm::kFeedbackSources[2] = {"Undefined", "Encoder"};
const char* const SystemConfigForm::kMpgTypes[2] = {"Undefined", "Encoder Channel"};
// Index 0 stores 1 and index 1 stores -1; see Load and Save.
const char* const SystemConfigForm::kPolarities[2] = {"Positive", "Negative"};

namespace {

// A stored value as the index of a choice with `count` items; -1 when none stands for it.
int Selection(int64_t value, int count) { return value >= 0 && value < count ? int(value) : -1; }

// A selection back into the stored value: none selected keeps it.
void StoreSelection(int selection, int32_t* field) {
    // A selection of -1 (nothing selected, or a stored value no item stands for) leaves the stored
    // value as it was.
    if (selection >= 0) ostrel::StoreShared(*field, selection);
}

// A leading integer within [low, high] into *field; anything else keeps it, with a note.
template <typename Field>
void StoreInt(const std::string& caption, const std::string& text, int64_t low, int64_t high,
              Field* field, std::vector<std::string>& notes) {
    // A text with no leading integer keeps the stored value and adds a note giving what was typed
    // and what was kept.
    const std::optional<int64_t> value = LeadingInt(text);
    if (!value) {
        notes.push_back(caption + ": \"" + text + "\" is not a number; kept " +
                        IntText(int64_t(*field)));
        return;
    }
    // The limits are inclusive. For the DAC watchdog, "70000" lies outside 0..65535, so the old
    // value is kept and noted.
    if (*value < low || *value > high) {
        notes.push_back(caption + ": " + IntText(*value) + " is outside " + IntText(low) + ".." +
                        IntText(high) + "; kept " + IntText(int64_t(*field)));
        return;
    }
    // Only a value that passed both checks reaches the record.
    ostrel::StoreShared(*field, static_cast<Field>(*value));
}

// These are int64_t so that the 32-bit limits compare with LeadingInt's 64-bit result without
// narrowing. "3000000000" is therefore reported as outside the range rather than wrapped.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

}  // namespace

std::string SystemConfigForm::DebounceCaption(int step) {
    // Filter time 20 k ns; input rate 1 / (160 ns + 80 k ns).
    const double rateMhz = 1000.0 / (160.0 + 80.0 * step);
    // 40 characters hold the longest caption, "380ns (595.24Khz)", with room to spare.
    char text[40];
    if (rateMhz >= 1.0) {
        std::snprintf(text, sizeof text, "%dns (%.2fMhz)", 20 * step, rateMhz);
    } else {
        // The kilohertz branch: step 11 writes "220ns (961.54Khz)", at 20 ns per step.
        std::snprintf(text, sizeof text, "%dns (%.2fKhz)", 20 * step, rateMhz * 1000.0);
    }
    return text;
}

void SystemConfigForm::Load(const ConfigurationRecord& record) {
    serialNumber = HexText(record.serialNumber);
    maxBufferLevel = IntText(record.maxBufferLevel);
    // Stored as a real, shown truncated.
    pollFrequency = std::isfinite(record.pollFrequency)
                        ? IntText(static_cast<int64_t>(record.pollFrequency))
                        : "0";
    // A stored value outside a choice's range loads as -1; a spindle axis of 9 against 8 items is
    // one example. Save then leaves that value untouched.
    spindleType = Selection(record.spindleType, 4);
    spindleIndex = Selection(record.spindleAxis, 8);
    analogSpindleScale = RealText(record.analogSpindleScale);
    feedbackSource = Selection(record.rpmSyncSource, 2);
    feedbackIndex = Selection(record.rpmSyncIndex, 16);
    rpmCountsPerRev = IntText(record.threadingCountPerRev);
    rpmSampling = IntText(record.threadingRPMSampling);
    for (int i = 0; i < kMpgs; ++i) {
        mpgType[i] = Selection(record.mpgSourceType[i], 2);
        mpgIndex[i] = Selection(record.mpgSourceIndex[i], 16);
    }
    // This does not come from the record: the switch is DebugConsole's, and Save sets it back
    // there.
    enableDebugWindow = DebugConsole::Enabled();
    thcMode = record.thcMode;
    sensorDebounce = RealText(record.sensorDebounce);
    dacWatchdogTimeLimit = IntText(record.dacWatchdogTimeLimit);
    for (int e = 0; e < kEncoders; ++e) {
        // A stored 1 loads as index 0 (Positive); every other stored value, 0 included, loads as
        // index 1 (Negative).
        encoderPolarity[e] = record.encoderPolarity[e] == 1 ? 0 : 1;
        encoderDebounce[e] = Selection(record.encoderDebounce[e], kDebounceSteps);
    }
    // Load clears what an earlier Save reported.
    linkSettingsChanged = false;
    notes.clear();
}

void SystemConfigForm::Save(ConfigurationRecord& record) {
    // notes and linkSettingsChanged describe this Save only.
    notes.clear();
    linkSettingsChanged = false;

    // A text without a hexadecimal digit reads 0 (any board).
    const uint32_t serial = LeadingHex(serialNumber).value_or(0);
    if (serial != record.serialNumber) linkSettingsChanged = true;
    // The serial is stored even when unchanged; only a change sets linkSettingsChanged.
    ostrel::StoreShared(record.serialNumber, serial);

    // No number reads 0, then the limits.
    double frequency = static_cast<double>(LeadingInt(pollFrequency).value_or(0));
    // Out-of-range values are clamped, not refused. "500" stores kMaxPollFrequency if it exceeds
    // that limit, and "abc" reads 0 and stores kMinPollFrequency; neither adds a note.
    if (frequency < ConfigurationRecord::kMinPollFrequency) {
        frequency = ConfigurationRecord::kMinPollFrequency;
    }
    if (frequency > ConfigurationRecord::kMaxPollFrequency) {
        frequency = ConfigurationRecord::kMaxPollFrequency;
    }
    // The frequency is written only when it differs, so an unchanged frequency does not ask for
    // the link to be set up again.
    if (frequency != record.pollFrequency) {
        ostrel::StoreShared(record.pollFrequency, frequency);
        linkSettingsChanged = true;
    }

    // This takes effect at once through DebugConsole; the record holds no copy of the switch.
    DebugConsole::SetEnabled(enableDebugWindow);
    ostrel::StoreShared(record.thcMode, thcMode);

    // Each text that fails adds its own note, so notes appear in the order of these calls.
    StoreSelection(feedbackSource, &record.rpmSyncSource);
    StoreSelection(feedbackIndex, &record.rpmSyncIndex);
    StoreInt("RPM Counts/Rev", rpmCountsPerRev, kInt32Min, kInt32Max, &record.threadingCountPerRev,
             notes);
    StoreInt("RPM Sampling(ms)", rpmSampling, kInt32Min, kInt32Max, &record.threadingRPMSampling,
             notes);
    StoreInt("Max Buffer Level", maxBufferLevel, kInt32Min, kInt32Max, &record.maxBufferLevel,
             notes);

    for (int i = 0; i < kMpgs; ++i) {
        StoreSelection(mpgType[i], &record.mpgSourceType[i]);
        StoreSelection(mpgIndex[i], &record.mpgSourceIndex[i]);
    }
    StoreSelection(spindleIndex, &record.spindleAxis);
    StoreSelection(spindleType, &record.spindleType);

    // When WholeReal yields no value, the scale is kept and a note records the typed text.
    if (const std::optional<double> scale = WholeReal(analogSpindleScale)) {
        ostrel::StoreShared(record.analogSpindleScale, *scale);
    } else {
        notes.push_back("Analog Spindle Scale: \"" + analogSpindleScale +
                        "\" is not a number; kept " + RealText(record.analogSpindleScale));
    }

    for (int e = 0; e < kEncoders; ++e) {
        // -1 keeps the stored polarity; index 0 stores 1 and index 1 stores -1.
        if (encoderPolarity[e] >= 0) {
            ostrel::StoreShared(record.encoderPolarity[e], encoderPolarity[e] == 0 ? 1 : -1);
        }
        StoreSelection(encoderDebounce[e], &record.encoderDebounce[e]);
    }

    // Limited to 0..255 rather than refused.
    if (const std::optional<int64_t> debounce = LeadingInt(sensorDebounce)) {
        // "300" stores 255 and "-4" stores 0; only a text with no number leaves a note.
        ostrel::StoreShared(record.sensorDebounce, *debounce < 0     ? 0
                                                   : *debounce > 255 ? 255
                                                                     : *debounce);
    } else {
        notes.push_back("Sensor Debounce (ms): \"" + sensorDebounce + "\" is not a number; kept " +
                        IntText(record.sensorDebounce));
    }

    // Unlike sensor debounce, this value is refused with a note outside 0..65535 rather than
    // clamped.
    StoreInt("DAC Watchdog Time Limit", dacWatchdogTimeLimit, 0, 65535,
             &record.dacWatchdogTimeLimit, notes);
}

}  // namespace configforms
