// TestMotion: what the motor page's "Execute" and "Cancel" buttons do, without the window.
//
// Execute sends the loaded motor's PID record to every channel that follows it, restarts the
// motor graph stream and asks the board for one velocity-profiled move of that motor
// (MOVE_MOTOR_VELOCITY, mode 2 relative or 4 absolute). Cancel stops the move. Everything the
// page does around it (message boxes, sleeps, the graph, the board's link, the instance's
// motion hold-off) goes through TestMotionTarget, so a test drives the sequence with a fake and
// the host program drives it against the simulated board; the page passes its controls' texts
// in as they stand and gets "Reverse" back toggled when "Auto-Reverse" is checked.
//
// Threads: the caller's (the GUI thread in the window). Execute blocks it for the two 100 ms
// pauses plus the board's answers; nothing here holds a lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/BoardCommands.h"
#include "link/Packets.h"

namespace ostrel::testmotion {

inline constexpr int kMotors = 8;
inline constexpr int kAxisSlots = 6;
// Polls for the acknowledge of the page's PID downloads and of the move.
inline constexpr int kPidTries = 100;

// The fixed texts of the page's messages.
inline constexpr const char* kPluginCaption = "OSTREL Plugin";
inline constexpr const char* kNotOnline = "OSTREL not online";
inline constexpr const char* kExecuteFailedCaption = "%s: Execute Motion Failed";
inline constexpr const char* kSlaveRefusal =
    "Test motion failed. Motor:%d is mapped as a slave in Axis:%d";
inline constexpr const char* kPidDownloadFailed =
    "Error Download PID Config. Download Aborted. Code {0:X}";
inline constexpr const char* kOppositeDirection =
    "Cannot execute motion in the opposite direction of the current motion";
inline constexpr const char* kInvalidMotorConfig =
    "Invalid Motor Config Detected. Check velocity, acceleration, and counts/unit";
inline constexpr const char* kMotorNotEnabled = "The current motor is not enabled in Korvo.";
inline constexpr const char* kOtherRefusal = "Error Code: %x";
// The move was sent but the board never answered (no refusal status to name).
inline constexpr const char* kNoAnswer = "No answer from the board to the test move.";
// Inputs refused before anything is sent.
inline constexpr const char* kBadVelocity =
    "Test motion refused: the velocity must be a number greater than 0 (units/min).";
inline constexpr const char* kBadAcceleration =
    "Test motion refused: the acceleration must be a number greater than 0 (units/sec2).";
inline constexpr const char* kBadDistance = "Test motion refused: the distance is not a number.";
inline constexpr const char* kBeyondSoftLimits =
    "Test motion refused: the target %g lies beyond the soft limits %g .. %g.";

// The page's test-motion controls, as the operator left them.
struct TestMoveControls {
    std::string position;      // "Position (mm, inch)": distance or target, units
    std::string acceleration;  // "Accel (unit/sec2)"
    std::string velocity;      // "Velocity (unit/min)"
    bool absolute = false;     // "Absolute" (else "Relative")
    bool reverse = false;      // "Reverse"; toggled by Execute when autoReverse is set
    bool autoReverse = false;  // "Auto-Reverse"
    bool enablePid = false;    // "Enable PID"
    // "P", "I", "D", "Dead Band", "Offset", "Vel. Feed Forward", "Low Pass Filter 0..30",
    // "Max Error I".
    std::array<std::string, 8> pidTexts;
};

// Where the loaded motor stands in the instance and its configuration.
struct TestMoveMachine {
    int motor = 0;
    // The `motors` entries of the configuration record (routing of every motor).
    std::array<ostrel::MotorRecord, kMotors> motors{};
    // MFE of the page's working record of the motor.
    int32_t workingMfe = 0;
    // The host axis the motor is mapped to (-1: none) and that axis's six motor slots
    // (slot 0 the master; -1 or any number outside 0..7: empty).
    int axis = -1;
    std::array<int, kAxisSlots> axisMotors{-1, -1, -1, -1, -1, -1};
    // The axis's soft limits in units and where the motor stands now (units), when the page
    // knows them: a target beyond them is refused before anything moves.
    std::optional<double> softMin, softMax;
    double positionUnits = 0.0;
};

// What the page and the instance do for Execute and Cancel.
class TestMotionTarget {
public:
    virtual ~TestMotionTarget() = default;
    virtual bool Connected() = 0;
    virtual std::string DeviceName() = 0;
    // A message box with an OK button and the warning icon. Blocks until dismissed.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
    // The operator error: host disabled, last-error text set.
    virtual void ReportError(const std::string& text) = 0;
    virtual void Pause(int ms) = 0;
    // The window's graph stream (StartGraphStream / StopGraphStream).
    virtual void StartGraph() = 0;
    virtual void StopGraph() = 0;
    // Routes motor `slave` to control-input source 1 with this index and gain.
    virtual void RouteToChannel(int slave, int index, float gain) = 0;
    // DOWNLOAD_PID_CONFIG of `record` as channel `channel`, awaited with kPidTries polls.
    virtual CommandResult DownloadPid(int channel, const ostrel::PidRecord& record) = 0;
    // MOVE_MOTOR_VELOCITY, awaited with kTestMoveTries polls.
    virtual CommandResult MoveMotor(uint16_t mode, uint16_t motor, float target, float acceleration,
                                    float velocity, uint32_t tag) = 0;
    // STOP_MOTOR_MOTION, not awaited.
    virtual void StopMotor(int motor) = 0;
    // The instance's motionHoldOff, in update ticks.
    virtual void SetMotionHoldOff(int ticks) = 0;
    // The update cycle's tick interval in ms (LoopInterval).
    virtual int LoopIntervalMs() = 0;
    // The move's tag word (rand() on the board's page).
    virtual uint32_t Tag() = 0;
};

// What became of one Execute.
enum class TestMoveOutcome {
    NotOnline,
    BadInput,
    SlaveMotor,
    Refused,  // the board refused the move (or did not answer)
    Started,
};

struct TestMoveResult {
    TestMoveOutcome outcome = TestMoveOutcome::NotOnline;
    // What was sent (when it was).
    uint16_t mode = 0;
    float target = 0.0f, acceleration = 0.0f, velocity = 0.0f;
    CommandResult answer;
    // The message shown, if any (the last one).
    std::string caption, text;
};

// The page's PID texts as integers into `record` (a text that does not begin with a number
// keeps the field's value).
void ParsePidTexts(const std::array<std::string, 8>& texts, ostrel::PidRecord& record);

// The refusal text of a MOVE_MOTOR_VELOCITY status.
std::string MoveRefusalText(const CommandResult& answer);

class TestMotion {
public:
    explicit TestMotion(TestMotionTarget& target) : target(target) {}

    // OnExecuteClick. `pid` is PidRecord m and `pidEnabled` entry m of the configuration
    // record; both are updated as the page does. `controls.reverse` comes back toggled when
    // Auto-Reverse is checked and the move was sent.
    TestMoveResult Execute(const TestMoveMachine& machine, TestMoveControls& controls,
                           ostrel::PidRecord& pid, bool& pidEnabled);
    // OnStopMotionClick.
    void Cancel(int motor);

private:
    TestMoveResult Show(TestMoveResult result, const std::string& caption, const std::string& text);
    void DownloadPid(int channel, const ostrel::PidRecord& record, TestMoveResult& result);

    TestMotionTarget& target;
};

}  // namespace ostrel::testmotion
