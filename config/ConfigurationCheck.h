// ConfigurationCheck: every inconsistency of one instance's configuration, as sentences.
//
// A machine builder's first day goes to settings that contradict each other: two motors on one
// DAC, a slave whose master is never enabled, an index-pulse home on a motor without an
// encoder. The board takes most of them without complaint and the machine then misbehaves far
// from the cause, so they are looked for before the drives are armed, on the host program's
// command line (--check-config) and in the configuration window.
//
// The decision is one pure function over plain values: the plug-in's own settings (as the
// configuration record holds them) and, where they are known, the host's axis, motor and
// signal tables and the board's buffer size. Whoever calls it gathers the values (the arm from
// the record and the host, the host program from the profile file alone), so the rules are
// tested without a host or a board. A rule whose values are not known is skipped.
//
// Severity: Error only for an obvious hazard (a motor driven twice, a slave following a motor
// nobody drives, a home search for a signal that cannot come); an Error blocks the arm. All
// else is a Warning, reported once.
//
// Any thread; allocates the returned texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/NamedRegister.h"

namespace configcheck {

enum class Severity { Warning, Error };

struct Finding {
    Severity severity = Severity::Warning;
    // A sentence naming the motor, axis, channel or key, and the fix.
    std::string text;
};

inline constexpr int kMotors = 8;
inline constexpr int kAxes = 8;
inline constexpr int kAxisSlots = 6;
inline constexpr int kEncoders = 16;
inline constexpr int kMpgSources = 3;

// Source codes of the motor records and the spindle feedback, as the board reads them.
inline constexpr int32_t kFeedbackEncoder = 1;
inline constexpr int32_t kRpmSyncEncoder = 1;
// Homing types as the record holds them.
inline constexpr int32_t kHomingSensor = 20;
inline constexpr int32_t kHomingIndexOnly = 40;
// Spindle types.
inline constexpr int32_t kSpindleUndefined = 0;
inline constexpr int32_t kSpindleAnalogUnipolar = 1;
inline constexpr int32_t kSpindleAnalogBipolar = 2;
inline constexpr int32_t kSpindleMotor = 3;

// The vectors (one millisecond each) the buffer must hold beyond two update periods: the time a
// late report is allowed plus the refill after it. See CheckBufferLevel in the source.
inline constexpr int kBufferMarginMs = 10;
// The streamer stops adding vectors while less than a tenth of the board's buffer is free.
inline constexpr double kBufferUsableShare = 0.9;

// One motor's settings from the configuration record.
struct MotorSettings {
    int32_t controlInputSource = 0;
    int32_t controlOutputSource = 0;
    int32_t controlOutputIndex = 0;
    int32_t pidFeedbackSource = 0;
    int32_t pidFeedbackIndex = 0;
    int32_t homingType = kHomingSensor;
    bool homingUseIndexPulse = false;
};

// One host axis, as the host reports it.
struct HostAxis {
    bool enabled = false;
    int32_t motorIds[kAxisSlots] = {-1, -1, -1, -1, -1, -1};  // slot 0 = master; -1 = empty
    // Soft limits in machine units and the axis's home position; only when softLimitsKnown.
    bool softLimitsKnown = false;
    double softMinimum = 0.0;  // limits are off while softMinimum >= softMaximum
    double softMaximum = 0.0;
    double homePosition = 0.0;
};

// One host motor, as the host reports it, with the input mapped to its home signal.
struct HostMotor {
    bool enabled = false;
    double countsPerUnit = 0.0;
    double maxVelocity = 0.0;  // counts/s
    double maxAccel = 0.0;     // counts/s^2
    bool homeInputMapped = false;
};

// A tuning register's value, named by its key in the profile's "Registers" section.
struct RegisterValue {
    NamedRegister which;
    const char* name;
    double value;
};

struct CheckInput {
    // ---- The configuration record ----
    MotorSettings motors[kMotors];
    int32_t maxBufferLevel = 100;
    double pollFrequency = 100.0;  // Hz
    int32_t mpgSourceType[kMpgSources] = {};
    int32_t mpgSourceIndex[kMpgSources] = {};
    int32_t spindleType = 0;
    int32_t spindleAxis = 0;
    int32_t rpmSyncSource = 0;
    int32_t rpmSyncIndex = 0;
    bool thcMode = false;
    // The rigid tap and torch height registers (or their stored values).
    std::vector<RegisterValue> registers;

    // ---- The host's tables: only when hostKnown ----
    bool hostKnown = false;
    HostAxis axes[kAxes];
    HostMotor hostMotors[kMotors];
    // Torch height inputs: arc OK (host signal 165), up (166), down (167) mapped to an input.
    bool thcArcOkMapped = false;
    bool thcUpMapped = false;
    bool thcDownMapped = false;

    // ---- The board: 0 while unknown ----
    uint32_t boardBufferWords = 0;
};

// Every finding, errors and warnings in the order of the rules (motors before axes before the
// system settings), each once.
std::vector<Finding> CheckConfiguration(const CheckInput& input);

// "ERROR: text" / "WARNING: text": one line of a report.
std::string FindingLine(const Finding& finding);
// The first error, or null.
const Finding* FirstError(const std::vector<Finding>& findings);

// The smallest MaxBufferLevel (vectors, one per millisecond) that rides out one late status
// report at this PollFrequency: two update periods in whole milliseconds plus kBufferMarginMs,
// plus `delayMs` more for a host that is known to be that late on top (the latency check's
// measured lateness). 0 for a frequency below 1 Hz or not a number. The configuration check
// warns below it (delayMs 0); the latency check recommends it.
int MinimumBufferLevel(double pollFrequency, double delayMs = 0.0);

// The rule the configuration window's Apply enforces: an MPG (type not 0) reading the encoder a
// motor uses as its feedback.
inline bool MpgOnMotorEncoder(int32_t pidFeedbackSource, int32_t pidFeedbackIndex, int32_t mpgType,
                              int32_t mpgIndex) {
    return mpgType != 0 && pidFeedbackSource == kFeedbackEncoder && pidFeedbackIndex == mpgIndex;
}

}  // namespace configcheck
