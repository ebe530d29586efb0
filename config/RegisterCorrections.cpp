// The corrections of the rigid tap and torch height tuning registers (see RegisterReactions.h).
//
// Kept apart from the reactions, which act on an instance, so the configuration check and the
// host program judge a stored value by the very rows the plug-in corrects a written one with.
#include "config/RegisterReactions.h"

namespace registers {

namespace {

// "v is below the limit", with a NaN below every limit.
bool Below(double v, double limit) { return !(v >= limit); }

struct LowerLimitRow {
    NamedRegister which;
    double limit;  // a value below this is corrected
    double setTo;  // to this
    bool showInWindow;
};

constexpr LowerLimitRow kLowerLimits[] = {
    {NamedRegister::RTapFeedForward, 0.0, 0.0, true},
    {NamedRegister::RTapFeedForwardAvgSamples, 1.0, 1.0, false},
    {NamedRegister::RTapDeccelTime, 0.0001, 0.0001, true},
    {NamedRegister::RTapMinTapRPM, 0.0, 0.0, true},
    {NamedRegister::RTapMinTapTime, 0.0001, 0.0001, true},
    {NamedRegister::RTapDriftRevs, 0.0, 0.0, true},
    {NamedRegister::RTapRetractDelay, 0.0, 0.0, true},
    // Below a ratio of 1 the register goes to 0, not to 1.
    {NamedRegister::RTapRetractRatio, 1.0, 0.0, true},
    {NamedRegister::ThcMaxHeightCorrection, 0.0, 0.0, false},
    {NamedRegister::ThcMinHeightCorrection, 0.0, 0.0, false},
    {NamedRegister::ThcAntiDive, 0.0, 0.0, false},
    {NamedRegister::ThcPierceDelay, 0.0, 0.0, false},
    {NamedRegister::ThcPierceHeight, 0.0, 0.0, false},
    {NamedRegister::ThcControlDelay, 0.0, 0.0, false},
    {NamedRegister::ThcIgnitionHeight, 0.0, 0.0, false},
};

constexpr double kMinSpeedPercent = 0.0001;
constexpr double kMaxSpeedPercent = 300.0;
}  // namespace

Correction CorrectionFor(NamedRegister which, double v) {
    Correction c;
    if (which == NamedRegister::RTapUseIndexPulse) {
        c.showInRigidTapWindow = true;
        if (!(v == 0.0 || v == 1.0)) {
            c.correct = true;
            c.value = 1.0;
        }
        return c;
    }
    for (const LowerLimitRow& row : kLowerLimits) {
        if (row.which != which) continue;
        c.showInRigidTapWindow = row.showInWindow;
        if (Below(v, row.limit)) {
            c.correct = true;
            c.value = row.setTo;
        }
        return c;
    }
    return c;
}

Correction CorrectSpeedPercent(double v) {
    Correction c;
    if (Below(v, kMinSpeedPercent)) {
        c.correct = true;
        c.value = kMinSpeedPercent;
    } else if (v > kMaxSpeedPercent) {
        c.correct = true;
        c.value = kMaxSpeedPercent;
    }
    return c;
}

}  // namespace registers
