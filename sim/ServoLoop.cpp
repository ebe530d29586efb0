// The simulated PID position loop; see ServoLoop.h.
#include "sim/ServoLoop.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The record's integer gains as accelerations: P per count of error (1e5 -> 1 count/ms^2 per
// count), D and VFF per count/ms of speed, I per count-millisecond of summed error, Offset a
// constant push.
constexpr double kProportional = 1.0e-5;
constexpr double kDerivative = 1.0e-5;
constexpr double kIntegral = 1.0e-7;
constexpr double kOffset = 1.0e-5;

}  // namespace

double ServoLoop::Step(const ostrel::PidRecord& pid, double target, double position,
                       double velocity, double torqueLimit) {
    if (!primed) {
        lastTarget = target;
        primed = true;
    }
    const double commandSpeed = target - lastTarget;
    lastTarget = target;
    double error = target - position;
    if (std::fabs(error) <= std::max(0, pid.deadband)) error = 0.0;
    integral += error;
    if (pid.maxErrorI > 0)
        integral = std::clamp(integral, -double(pid.maxErrorI), double(pid.maxErrorI));
    const double demand = kProportional * pid.pGain * error + kIntegral * pid.iGain * integral -
                          kDerivative * pid.dGain * velocity +
                          kDerivative * pid.velFFGain * commandSpeed + kOffset * pid.offset;
    // The filter's 0..30: each millisecond the output moves 1 / (1 + n) of the way.
    const int filter = std::clamp(pid.lowPassFilter, 0, 30);
    output += (demand - output) / (1.0 + filter);
    if (torqueLimit > 0.0) output = std::clamp(output, -torqueLimit, torqueLimit);
    return velocity + output;
}

}  // namespace sim
