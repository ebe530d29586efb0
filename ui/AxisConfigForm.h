// AxisConfigForm: the motor page of the configuration window without the window.
//
// The page edits one motor at a time out of a working copy of all eight: the motor record,
// the motor's PID record and switch, its homing settings, its motion threshold and its
// test-motion texts. Fields(m) gives what the page's controls show for motor m; Store(m)
// takes the controls back into the working copy. Nothing reaches the instance's
// ConfigurationRecord or the profile until WriteBack (Apply, "Save Config", "Update OSTREL"),
// so Cancel discards every edit, of every tab, and writes nothing.
//
// A text that cannot be stored keeps the old value and adds a note saying why; the window
// shows the notes. Refresh turns a status report into the page's live texts and says which
// indicators changed.
//
// GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/Packets.h"

class ControllerInstance;

namespace configforms {

// What the page's controls show for one motor. Choices are item indexes (-1: none selected).
struct AxisPageFields {
    int inputSource = -1;     // "Undefined", "Motion Planner", "Encoder", "KORVOxx", "Sof tEncoder"
    int inputIndex = -1;      // 0..7, 0..15 for "Encoder"
    std::string inputGain;    // "%g"
    int outputSource = -1;    // "Undefined", "Stepper", "DAC", "EtherCAT"
    int outputIndex = -1;     // 0..7
    int feedbackSource = -1;  // "Undefined", "Encoder ", "A2D", "StepGen"
    int feedbackIndex = -1;   // 0..15
    std::string maxFollowError;
    std::string motionThresholdCounts;
    std::string backlash;  // units (mm, inch)
    std::string backlashSpeed;
    bool enablePid = false;
    std::string p, i, d, deadBand, offset, velFeedForward, lowPassFilter, maxErrorI;
    int homingType = 0;  // 0 "Home Sensor", 1 "Index Pulse Only"
    std::string slaveMisalignment;
    bool independentHome = false;
    bool useIndexPulse = false;
    std::string testPosition, testAcceleration, testVelocity;
    bool autoReverse = false;
    std::string stepsPerUnit;  // display only
};

// One motor's share of the working copy.
struct MotorWorkingCopy {
    ostrel::MotorRecord motor{};
    ostrel::PidRecord pid{};
    bool pidEnabled = false;
    int32_t homingType = 20;
    bool homingUseIndexPulse = false;
    double homingOffset = 0.0;
    bool masterSlaveIndependentHome = false;
    uint16_t motionThresholdCounts = 0;
    // The test-motion texts as typed and the auto-reverse switch (profile section
    // "OSTREL AXIS{m} CONFIG").
    std::string testPosition = "0", testVelocity = "0", testAcceleration = "0";
    bool autoReverse = false;
};

// The live texts of the page and which indicators must be redrawn.
struct AxisLiveView {
    bool moving = false;
    bool movingChanged = false;
    // The motor moves by the host's motion or by the board's own (a test move, homing):
    // "Execute" is disabled and the "Ready" indicator red while it does.
    bool busy = false;
    bool busyChanged = false;
    bool armed = false;
    bool armedChanged = false;  // the ENABLE / DISABLE button follows
    std::string feedbackPosition;
    std::string peakFollowError;
};

class AxisConfigForm {
public:
    static constexpr int kMotors = 8;
    // "Feedback Position" sources ("ID_RADIOBOX2").
    enum PositionSource { kLoadEncoder = 0, kMotorEncoder = 1, kCommanded = 2 };

    static const char* const kInputSources[5];
    static const char* const kOutputSources[4];
    static const char* const kFeedbackSources[4];
    static const char* const kHomingTypes[2];

    explicit AxisConfigForm(ControllerInstance& instance);

    // Copies the eight motors from the configuration and the profile into the working copy
    // (construction and every show of the window).
    void Reload();
    // The controls of motor m (remembered as the loaded motor).
    AxisPageFields Fields(int motor);
    // The controls back into motor m's working copy; notes say what was not stored.
    void Store(int motor, const AxisPageFields& fields);
    // Motor m's working copy into the configuration record and its test-motion texts into the
    // profile (the record's own profile keys are written by ConfigurationRecord::Save).
    void WriteBack(int motor);

    // The items of the control input's index choice for a source: 16 for "Encoder", else 8.
    static int InputIndexCount(int source);
    // The index selection after the source changed: kept when below the new count, else 0.
    static int InputIndexAfterSourceChange(int selection, int source);

    // The periodic refresh of the loaded motor's live texts.
    AxisLiveView Refresh(const ostrel::StatusReport& report, uint16_t movingMotors,
                         int positionSource, bool showUnits);

    int Motor() const { return motor; }
    const MotorWorkingCopy& Working(int m) const { return working[m]; }
    MotorWorkingCopy& Working(int m) { return working[m]; }
    const std::vector<std::string>& Notes() const { return notes; }
    // Counts per unit of motor m as the last download prepared it (-1 before the first).
    float CountsPerUnit(int m) const;

    // Largest absolute following error per motor in the last capture (the motor graph).
    int32_t peakFollowError[kMotors] = {};

private:
    ControllerInstance& instance;
    MotorWorkingCopy working[kMotors];
    int motor = 0;
    bool moving = false;
    bool wasMoving = false;
    bool busy = false;
    bool busyKnown = false;  // no refresh yet: the first one draws "Execute" and the indicator
    int lastArmed = -1;      // no refresh yet: the first one draws the button
    std::vector<std::string> notes;
};

}  // namespace configforms
