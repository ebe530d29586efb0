// AxisConfigForm (see AxisConfigForm.h).
#include "ui/AxisConfigForm.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "config/ConfigurationRecord.h"
#include "config/ProfileAccess.h"
#include "config/ProfileKeys.h"
#include "config/SharedField.h"
#include "link/Protocol.h"
#include "runtime/ControllerInstance.h"
#include "ui/FormText.h"

namespace configforms {

// Item texts of the control input source choice, in item order. The item index is the value stored
// in controlInputSource, because Selection and StoreSelection map the two directly. Index 2 is the
// source that kEncoderSource names, and that index gets 16 index items.
const char* const AxisConfigForm::kInputSources[5] = {"Undefined", "Motion Planner", "Encoder",
                                                      "KORVOxx", "Sof tEncoder"};
// Item texts of the output source choice. Index 2 is the one kDacOutput names, and Store forces
// PID on for it.
const char* const AxisConfigForm::kOutputSources[4] = {"Undefined", "Stepper", "DAC", "EtherCAT"};
// Item texts of the feedback source choice; the stored pidFeedbackSource is the item index.
const char* const AxisConfigForm::kFeedbackSources[4] = {"Undefined", "Encoder ", "A2D", "StepGen"};
// Only two items. Store turns item 1 into kHomingIndexOnly and any other item into kHomingSensor.
// Fields shows every stored type other than kHomingSensor as item 1.
const char* const AxisConfigForm::kHomingTypes[2] = {"Home Sensor", "Index Pulse Only"};

namespace {

// Must stay equal to the position of the encoder item in kInputSources, or the index choice gets
// the wrong item count.
constexpr int kEncoderSource = 2;
// Must stay equal to the position of the DAC item in kOutputSources.
constexpr int kDacOutput = 2;
// Keys in the motor's test-motion section. Reload reads them and WriteBack writes them, so both
// sides use these same constants.
constexpr const char* kTestPositionKey = "Test Position";
constexpr const char* kTestVelocityKey = "Test Velocity";
constexpr const char* kTestAccelerationKey = "Test Acceleration";
constexpr const char* kAutoReverseKey = "AutoReverseTestMotion";

// Maps a stored value to a choice item, or to -1 (no selection) when it falls outside 0..count-1.
// For example, value 9 with count 8 gives -1, and so does a negative value.
int Selection(int64_t value, int count) { return value >= 0 && value < count ? int(value) : -1; }

// A choice with nothing selected (-1) leaves the field as it was, so a cleared choice never writes
// -1 into the record.
void StoreSelection(int selection, int32_t* field) {
    if (selection >= 0) *field = selection;
}

// A leading integer within [low, high]; anything else keeps the field, with a note.
template <typename Field>
void StoreInt(const char* caption, const std::string& text, int64_t low, int64_t high, Field* field,
              std::vector<std::string>& notes) {
    const std::optional<int64_t> value = LeadingInt(text);
    if (!value) {
        notes.push_back(std::string(caption) + ": \"" + text + "\" is not a number; kept " +
                        IntText(int64_t(*field)));
    } else if (*value < low || *value > high) {
        // With low 0, high 65535 and text "70000", the note reads "Motion Threshold Counts: 70000
        // is outside 0..65535; kept " followed by the old value.
        notes.push_back(std::string(caption) + ": " + IntText(*value) + " is outside " +
                        IntText(low) + ".." + IntText(high) + "; kept " + IntText(int64_t(*field)));
    } else {
        *field = static_cast<Field>(*value);
    }
}

// For an int32_t field this only rejects a leading integer that does not fit in 32 bits; every
// other integer is stored.
template <typename Field>
void StoreInt32(const char* caption, const std::string& text, Field* field,
                std::vector<std::string>& notes) {
    StoreInt(caption, text, INT32_MIN, INT32_MAX, field, notes);
}

// A whole-text real; anything else keeps the field, with a note.
template <typename Field>
void StoreReal(const char* caption, const std::string& text, double limit, Field* field,
               std::vector<std::string>& notes) {
    const std::optional<double> value = WholeReal(text);
    // The limit keeps the cast below within the field's type: a float field gets float max. A
    // number beyond the limit gets the words "it can hold" in its note, which sets it apart from
    // text that is not a number.
    if (!value || std::fabs(*value) > limit) {
        notes.push_back(std::string(caption) + ": \"" + text + "\" is not a number" +
                        (value ? " it can hold" : "") + "; kept " + RealText(double(*field)));
        return;
    }
    *field = static_cast<Field>(*value);
}

// A test-motion text as the page shows it: the profile's text read as a number, "%g".
std::string TestText(const std::string& stored) { return RealText(LeadingReal(stored)); }

}  // namespace

// The working copy is filled at once, so Fields works before the window calls Reload. Without a
// record it keeps its defaults.
AxisConfigForm::AxisConfigForm(ControllerInstance& instance) : instance(instance) { Reload(); }

// Reads the live record on every call rather than the working copy, so a download prepared after
// the window opened shows at once. Without a record it returns -1, the same as before a first
// download.
float AxisConfigForm::CountsPerUnit(int m) const {
    const ConfigurationRecord* record = instance.config;
    return record != nullptr ? ostrel::LoadShared(record->motors[m].countsPerUnit) : -1.0f;
}

void AxisConfigForm::Reload() {
    const ConfigurationRecord* record = instance.config;
    // Without a record the working copy keeps whatever an earlier Reload put in it.
    if (record == nullptr) return;
    const ProfileAccess profile(instance.hostInstance);
    for (int m = 0; m < kMotors; ++m) {
        MotorWorkingCopy& w = working[m];
        // A snapshot of the shared record. Edits go to this copy until WriteBack.
        w.motor = ostrel::LoadShared(record->motors[m]);
        w.pid = record->pidChannels[m];
        w.pidEnabled = record->pidEnabled[m];
        w.homingType = record->homingType[m];
        w.homingUseIndexPulse = record->homingUseIndexPulse[m];
        w.homingOffset = record->homingOffset[m];
        w.masterSlaveIndependentHome = record->masterSlaveIndependentHome[m];
        w.motionThresholdCounts = record->motionThresholdCounts[m];
        const std::string section = ProfileKeys::TestMotionSection(m);
        // Missing keys read as "0". The stored text goes through TestText, so the page shows the
        // number read from it, not the raw profile text.
        w.testPosition = TestText(profile.ReadText(section.c_str(), kTestPositionKey, "0"));
        w.testVelocity = TestText(profile.ReadText(section.c_str(), kTestVelocityKey, "0"));
        w.testAcceleration = TestText(profile.ReadText(section.c_str(), kTestAccelerationKey, "0"));
        w.autoReverse = profile.ReadBool(section.c_str(), kAutoReverseKey, "0");
    }
}

// The source is the item index of the input source choice; every source other than the encoder
// gives 8.
int AxisConfigForm::InputIndexCount(int source) { return source == kEncoderSource ? 16 : 8; }

// For example, selection 12 when the source changes from encoder to any 8-item source becomes 0,
// while selection 5 is kept. A -1 also becomes 0.
int AxisConfigForm::InputIndexAfterSourceChange(int selection, int source) {
    return selection >= 0 && selection < InputIndexCount(source) ? selection : 0;
}

AxisPageFields AxisConfigForm::Fields(int m) {
    // Another motor: its own state decides "Execute" at the next refresh.
    if (m != motor) busyKnown = false;
    // Remembered for Refresh and Motor(), which both act on the last motor loaded or stored.
    motor = m;
    const MotorWorkingCopy& w = working[m];
    const ostrel::MotorRecord& r = w.motor;
    const float countsPerUnit = CountsPerUnit(m);
    AxisPageFields f;
    f.inputSource = Selection(r.controlInputSource, 5);
    // The index range follows the stored source. Encoder index 12 shows as item 12, but the same
    // 12 under an 8-item source shows nothing selected.
    f.inputIndex = Selection(r.controlInputIndex, InputIndexCount(r.controlInputSource));
    f.outputSource = Selection(r.controlOutputSource, 4);
    f.outputIndex = Selection(r.controlOutputIndex, 8);
    f.feedbackSource = Selection(r.pidFeedbackSource, 4);
    f.feedbackIndex = Selection(r.pidFeedbackIndex, 16);
    f.inputGain = RealText(r.controlInputGain);
    f.maxFollowError = IntText(r.maxFollowingError);
    f.homingType = w.homingType != ConfigurationRecord::kHomingSensor ? 1 : 0;
    f.slaveMisalignment = RealText(w.homingOffset);
    f.useIndexPulse = w.homingUseIndexPulse;
    f.independentHome = w.masterSlaveIndependentHome;
    // Before the first download counts per unit is -1: the count shows negated.
    f.backlash = RealText(static_cast<float>(r.backLashCount) / countsPerUnit);
    f.backlashSpeed = IntText(r.backLashSpeed);
    f.enablePid = w.pidEnabled;
    f.p = IntText(w.pid.pGain);
    f.i = IntText(w.pid.iGain);
    f.d = IntText(w.pid.dGain);
    f.deadBand = IntText(w.pid.deadband);
    f.offset = IntText(w.pid.offset);
    f.velFeedForward = IntText(w.pid.velFFGain);
    f.lowPassFilter = IntText(w.pid.lowPassFilter);
    f.maxErrorI = IntText(w.pid.maxErrorI);
    f.motionThresholdCounts = IntText(w.motionThresholdCounts);
    f.testPosition = w.testPosition;
    f.testVelocity = w.testVelocity;
    f.testAcceleration = w.testAcceleration;
    f.autoReverse = w.autoReverse;
    // For display only: Store never reads it back.
    f.stepsPerUnit = RealText(countsPerUnit);
    return f;
}

void AxisConfigForm::Store(int m, const AxisPageFields& f) {
    // Saving a motor makes it the loaded motor even without a Fields call before it.
    motor = m;
    // Notes then list only what this call rejected, so the window shows nothing stale.
    notes.clear();
    MotorWorkingCopy& w = working[m];
    ostrel::MotorRecord& r = w.motor;
    StoreSelection(f.inputSource, &r.controlInputSource);
    StoreSelection(f.inputIndex, &r.controlInputIndex);
    StoreSelection(f.outputSource, &r.controlOutputSource);
    StoreSelection(f.outputIndex, &r.controlOutputIndex);
    StoreSelection(f.feedbackSource, &r.pidFeedbackSource);
    StoreSelection(f.feedbackIndex, &r.pidFeedbackIndex);
    StoreReal("Gain", f.inputGain, std::numeric_limits<float>::max(), &r.controlInputGain, notes);
    StoreInt32("Max Follow Error", f.maxFollowError, &r.maxFollowingError, notes);
    StoreReal("Slave Misalignment", f.slaveMisalignment, std::numeric_limits<double>::max(),
              &w.homingOffset, notes);
    // Together with Fields, a stored type that is neither sensor nor index-only comes back as
    // kHomingIndexOnly after one load and store.
    w.homingType = f.homingType == 1 ? ConfigurationRecord::kHomingIndexOnly
                                     : ConfigurationRecord::kHomingSensor;
    w.homingUseIndexPulse = f.useIndexPulse;
    w.masterSlaveIndependentHome = f.independentHome;

    // Units into counts: only with counts per unit known (a download prepares it), else the
    // sign of -1 would turn a typed backlash into a negative count.
    const float countsPerUnit = CountsPerUnit(m);
    const std::optional<double> backlash = WholeReal(f.backlash);
    // The exact text Fields produced from the stored count. Matching it means the user did not
    // touch the field.
    const std::string shown = RealText(static_cast<float>(r.backLashCount) / countsPerUnit);
    if (!backlash) {
        notes.push_back("Backlash: \"" + f.backlash + "\" is not a number; kept " +
                        IntText(r.backLashCount) + " counts");
    } else if (f.backlash == shown) {
        // Unchanged text: the stored count stays exact (no round trip through "%g").
    } else if (!(countsPerUnit > 0.0f) || !std::isfinite(countsPerUnit)) {
        // This case covers a counts-per-unit value of zero, negative (the -1 before a download),
        // NaN or infinite; the comparison is written so that NaN also lands here.
        notes.push_back("Backlash: counts per unit are not known before the first download; kept " +
                        IntText(r.backLashCount) + " counts");
    } else {
        // For example, 0.25 units at 1000 counts per unit gives 250 counts.
        const double counts = static_cast<double>(countsPerUnit) * *backlash;
        if (std::fabs(counts) > INT32_MAX) {
            notes.push_back("Backlash: " + f.backlash + " is beyond the count range; kept " +
                            IntText(r.backLashCount) + " counts");
        } else {
            // The cast truncates toward zero: 0.0015 units at 1000 counts per unit is 1.5, which
            // stores 1.
            r.backLashCount = static_cast<int32_t>(counts);
        }
    }
    StoreInt32("Backlash Speed %", f.backlashSpeed, &r.backLashSpeed, notes);
    // The range matches the uint16_t field, so the cast in StoreInt cannot wrap.
    StoreInt("Motion Threshold Counts", f.motionThresholdCounts, 0, 65535, &w.motionThresholdCounts,
             notes);
    w.pidEnabled = f.enablePid;
    StoreInt32("P", f.p, &w.pid.pGain, notes);
    StoreInt32("I", f.i, &w.pid.iGain, notes);
    StoreInt32("D", f.d, &w.pid.dGain, notes);
    StoreInt32("Dead Band", f.deadBand, &w.pid.deadband, notes);
    StoreInt32("Offset", f.offset, &w.pid.offset, notes);
    StoreInt32("Vel. Feed Forward", f.velFeedForward, &w.pid.velFFGain, notes);
    StoreInt32("Low Pass Filter", f.lowPassFilter, &w.pid.lowPassFilter, notes);
    StoreInt32("Max Error I", f.maxErrorI, &w.pid.maxErrorI, notes);
    // Must come after Max Follow Error is stored above, so the PID record copies the new value
    // rather than the old one.
    w.pid.maxFollowingError = r.maxFollowingError;
    // A DAC output is always closed through the board's PID loop.
    if (r.controlOutputSource == kDacOutput) w.pidEnabled = true;
    // The test texts are kept as typed, without checks. WriteBack writes them verbatim, and only
    // the next Reload turns them into numbers.
    w.testPosition = f.testPosition;
    w.testVelocity = f.testVelocity;
    w.testAcceleration = f.testAcceleration;
    w.autoReverse = f.autoReverse;
}

void AxisConfigForm::WriteBack(int m) {
    ConfigurationRecord* record = instance.config;
    // Without a record nothing is written, not even the profile's test-motion keys.
    if (record == nullptr) return;
    const MotorWorkingCopy& w = working[m];
    // Counts per unit and the host's values belong to the download preparation: keep the
    // record's, so a stale copy never undoes a preparation made since the window opened.
    ostrel::MotorRecord motorRecord = w.motor;
    // A fresh snapshot taken now, so the fields copied from it are the latest prepared values, not
    // those read at Reload.
    const ostrel::MotorRecord live = ostrel::LoadShared(record->motors[m]);
    motorRecord.countsPerUnit = live.countsPerUnit;
    motorRecord.accelerationPerCount = live.accelerationPerCount;
    motorRecord.accelerationMillionths = live.accelerationMillionths;
    motorRecord.velocityPerCount = live.velocityPerCount;
    motorRecord.hostMotorValueA = live.hostMotorValueA;
    motorRecord.hostMotorValueB = live.hostMotorValueB;
    motorRecord.hostMotorFlag = live.hostMotorFlag;
    // Every other motor field comes from the working copy and replaces the record's value.
    ostrel::StoreShared(record->motors[m], motorRecord);
    ostrel::StoreShared(record->pidChannels[m], w.pid);
    ostrel::StoreShared(record->pidEnabled[m], w.pidEnabled);
    ostrel::StoreShared(record->homingType[m], w.homingType);
    ostrel::StoreShared(record->homingUseIndexPulse[m], w.homingUseIndexPulse);
    ostrel::StoreShared(record->homingOffset[m], w.homingOffset);
    ostrel::StoreShared(record->masterSlaveIndependentHome[m], w.masterSlaveIndependentHome);
    ostrel::StoreShared(record->motionThresholdCounts[m], w.motionThresholdCounts);

    const ProfileAccess profile(instance.hostInstance);
    const std::string section = ProfileKeys::TestMotionSection(m);
    profile.WriteText(section.c_str(), kTestPositionKey, w.testPosition);
    profile.WriteText(section.c_str(), kTestVelocityKey, w.testVelocity);
    profile.WriteText(section.c_str(), kTestAccelerationKey, w.testAcceleration);
    // Written as "1" or "0", the form that Reload reads back with ReadBool.
    profile.WriteText(section.c_str(), kAutoReverseKey, w.autoReverse ? "1" : "0");
}

AxisLiveView AxisConfigForm::Refresh(const ostrel::StatusReport& report, uint16_t movingMotors,
                                     int positionSource, bool showUnits) {
    AxisLiveView view;
    // The working copy's sources pick the position below, so a source that was stored but not yet
    // written back already takes effect.
    const ostrel::MotorRecord& r = working[motor].motor;
    wasMoving = moving;
    // Bit m of movingMotors belongs to motor m. For example, motor 3 with movingMotors 0x0008 is
    // moving, but only while armed.
    moving = report.armed != 0 && (movingMotors & (1u << motor)) != 0;
    // This is the default, used for kLoadEncoder and any unknown source.
    int32_t position = report.position[motor];
    // The encoder numbered by the feedback index, or 0 when IsEncoder rejects that index.
    if (positionSource == kMotorEncoder) {
        position = ConfigurationRecord::IsEncoder(r.pidFeedbackIndex)
                       ? report.encoder[r.pidFeedbackIndex]
                       : 0;
    } else if (positionSource == kCommanded) {
        // The command position of the motor that the control input index names, or 0 when IsMotor
        // rejects it.
        position = ConfigurationRecord::IsMotor(r.controlInputIndex)
                       ? report.commandPosition[r.controlInputIndex]
                       : 0;
    }
    // For example, 2500 counts at 1000 counts per unit shows 2.5 units. Before a download the
    // divisor is -1, so the sign flips.
    view.feedbackPosition =
        showUnits
            ? FixedText4(static_cast<double>(position) / static_cast<double>(CountsPerUnit(motor)))
            : IntText(position);
    // peakFollowError is public and filled from outside this class; Refresh only shows it.
    view.peakFollowError = IntText(peakFollowError[motor]);
    view.armed = report.armed != 0;
    // lastArmed starts at -1, which never equals a report's value, so the first refresh always
    // redraws the button.
    view.armedChanged = report.armed != lastArmed;
    view.moving = moving;
    view.movingChanged = moving != wasMoving;
    // The board marks a motor it moves on its own (a test move) in the status word, not in the
    // host's moving motors.
    const bool boardMoving =
        report.armed != 0 && ((report.statusWord >> (ostrel::StatusMovingShift + motor)) & 1u) != 0;
    view.busy = moving || boardMoving;
    // True on the first refresh and after Fields switched motors, since both leave busyKnown
    // false.
    view.busyChanged = !busyKnown || view.busy != busy;
    busy = view.busy;
    busyKnown = true;
    lastArmed = report.armed;
    return view;
}

}  // namespace configforms
