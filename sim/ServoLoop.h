// ServoLoop: the simulated board's PID position loop for one motor, used instead of the plain
// first-order lag when the motor's model asks for it (MotorModel::pidServo) and a PID record
// with a proportional gain has been downloaded for the motor's channel.
//
// The drive and its load are a mass: each millisecond the loop's output is an acceleration,
//
//   a = P e + I sum(e) - D v + VFF v_cmd + Offset       (gains scaled, see ServoLoop.cpp)
//
// with e the following error (0 inside the dead band), v the motor's speed and v_cmd the
// command's, low-pass filtered by "Low Pass Filter 0..30" and limited by the drive's torque.
// The derivative acts on the measured speed, so a motor that cruises lags its command by
// (D - VFF) v / P counts, and P and D set the natural frequency and damping of the loop: the
// example mill's 12000 / 45000 settle a test move with a few counts of overshoot, a smaller D
// rings, a D of 0 oscillates. Tuning on the simulated board thus shows what it shows on a
// machine, in kind if not in size.
#pragma once

#include "link/Packets.h"

namespace sim {

class ServoLoop {
public:
    // Forgets the integral, the filter and the command's history (motor no longer driven).
    void Reset() { *this = ServoLoop(); }
    // One millisecond: the motor's new speed (counts/ms) from where it is and where its command
    // is. torqueLimit: the largest acceleration (counts/ms^2) the drive gives, 0 for none.
    double Step(const ostrel::PidRecord& pid, double target, double position, double velocity,
                double torqueLimit);

private:
    double integral = 0.0;
    double output = 0.0;
    double lastTarget = 0.0;
    bool primed = false;
};

}  // namespace sim
