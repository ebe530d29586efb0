// The board-run cycles of the simulated board: homing, probing, velocity and test moves,
// rigid tapping, the torch height set-up and the motor graph stream; see BoardMachine.h.
//
// Kept apart from the motion core (BoardMachine.cpp) because each cycle is its own small
// firmware routine: it checks its packet, answers with acceptance or one of the refusal codes
// the plug-in names, and hands the kinematics to the motor's BoardSequence. Speeds arrive in
// units per second and become counts per millisecond through the motor record's counts per unit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/BoardMachine.h"
#include "sim/SimFormat.h"

namespace sim {

using detail::Round;
using detail::Text;

double BoardMachine::CountsPerUnit(int m) const {
    if (!config.motorReceived[m]) return 0.0;
    const double cpu = config.motor[m].countsPerUnit;
    return cpu > 0.0 ? cpu : 0.0;
}

BoardMachine::Reply BoardMachine::StartHoming(const ostrel::StartHomingPacket& packet) {
    const int m = packet.motor;
    if (m >= MotorCount) return {false, SimStatusInvalidMotor};
    if (!armed || !MotorDriven(m)) return {false, SimStatusNotArmed};
    const MotorModel& model = settings.motors[m];
    const uint32_t type = packet.flags & ostrel::HomingTypeMask;
    const bool indexOnly = type == ostrel::HomingTypeIndex;
    if (!indexOnly && BoardSequence::HomeSwitchActive(model, position[m])) {
        // The firmware wants the motor moved off the switch first.
        return {false, SimStatusInputActive};
    }
    // Velocity in units per second; without a motor record the number is taken as counts/s.
    const double cpu = CountsPerUnit(m) > 0.0 ? CountsPerUnit(m) : 1.0;
    const double speed =
        std::clamp(std::fabs(static_cast<double>(packet.velocity)) * cpu / 1000.0, 0.5, 100.0);
    // Acceleration in units per second squared; none (0) starts at full speed.
    const double accel = std::fabs(static_cast<double>(packet.acceleration)) * cpu / 1.0e6;
    const int direction = (packet.flags & ostrel::HomingFlagNegative) != 0 ? -1 : 1;
    sequences[m].StartHoming(position[m], direction, speed, accel, indexOnly,
                             (packet.flags & ostrel::HomingFlagUseIndex) != 0);
    // At home the position becomes the packet's offset (units).
    homingOffsetCounts[m] = static_cast<double>(packet.homeOffset) * cpu;
    homingRunning |= 1u << m;
    homingFound &= ~(1u << m);
    Event(Text("homing motor %d, direction %d, %.2f counts/ms", m, direction, speed));
    return {};
}

BoardMachine::Reply BoardMachine::StartProbe(uint32_t inputWord) {
    const int input = static_cast<int>(inputWord & 0xFFu);
    const bool activeLow = (inputWord & ostrel::InputActiveLow) != 0;
    if (input >= InputCount) return {false, SimStatusInvalidMotor};
    if (InputActive(input, activeLow)) return {false, SimStatusInputActive};
    probeArmed = true;
    probeInput = input;
    probeActiveLow = activeLow;
    return {};
}

BoardMachine::Reply BoardMachine::StartRigidTap(const ostrel::StartRigidTapPacket& packet) {
    const int z = packet.zMotor;
    if (z >= MotorCount) return {false, ostrel::RigidTapStatusInvalidMotor};
    if (rigidTapMotor >= 0 || sequences[z].Active())
        return {false, ostrel::RigidTapStatusAlreadyRunning};
    if (config.systemReceived) {
        const int spindleType = config.system.spindleWord & 0xFF;
        if (spindleType != 1 && spindleType != 2)
            return {false, ostrel::RigidTapStatusInvalidSpindleType};
    }
    if (!armed || !MotorDriven(z)) return {false, ostrel::RigidTapStatusSwitchControlFailed};
    const double cpu = CountsPerUnit(z);
    if (cpu <= 0.0 || packet.pitch <= 0.0f || packet.cutRpm <= 0.0f) {
        return {false, ostrel::RigidTapStatusInvalidMotor};
    }
    // Feed: rpm / 60 revolutions per second, 1 / pitch units per revolution.
    const double cut = packet.cutRpm / 60.0 / packet.pitch * cpu / 1000.0;
    const double retractRpm = packet.retractRpm > 0.0f ? packet.retractRpm : packet.cutRpm;
    const double retract = retractRpm / 60.0 / packet.pitch * cpu / 1000.0;
    sequences[z].StartRigidTap(position[z], packet.depth * cpu, cut, retract,
                               static_cast<uint32_t>(std::max(0, packet.retractDelay)));
    rigidTapMotor = z;
    rigidTapRpm = packet.cutRpm;
    homingRunning |= 1u << z;
    Event(Text("rigid tap on motor %d: depth %.3f units at %.0f rpm", z,
               static_cast<double>(packet.depth), static_cast<double>(packet.cutRpm)));
    return {};
}

BoardMachine::Reply BoardMachine::MoveMotor(const ostrel::MoveMotorVelocityPacket& packet) {
    const int m = packet.motor;
    if (m >= MotorCount) return {false, ostrel::MoveStatusInvalidMotorConfig};
    const double cpu = CountsPerUnit(m);
    if (cpu <= 0.0 || !(packet.velocity > 0.0f) || !(packet.acceleration > 0.0f)) {
        return {false, ostrel::MoveStatusInvalidMotorConfig};
    }
    if (!armed || !MotorDriven(m)) return {false, ostrel::MoveStatusMotorNotEnabled};
    const double speed = packet.velocity * cpu / 1000.0;
    const double accel = packet.acceleration * cpu / 1.0e6;
    BoardSequence& sequence = sequences[m];
    const double from = sequence.Active() ? sequence.Target() : position[m];
    double goal = 0.0;
    int direction = 1;
    if (packet.mode == ostrel::MoveModeContinuous) {
        direction = packet.target < 0.0f ? -1 : 1;
    } else if (packet.mode == ostrel::MoveModeRelative || packet.mode == ostrel::MoveModeAbsolute) {
        goal = packet.mode == ostrel::MoveModeRelative ? from + packet.target * cpu
                                                       : packet.target * cpu;
        direction = goal < from ? -1 : 1;
    } else {
        return {false, ostrel::MoveStatusInvalidMotorConfig};
    }
    if (sequence.Active() && sequence.Velocity() * direction < 0.0) {
        return {false, ostrel::MoveStatusOppositeDirection};
    }
    if (packet.mode == ostrel::MoveModeContinuous) {
        sequence.StartVelocity(from, direction, speed, accel);
    } else {
        sequence.StartPosition(from, goal, speed, accel);
    }
    return {};
}

void BoardMachine::StopMotor(uint32_t m) {
    if (m < MotorCount) sequences[m].Stop();
}

void BoardMachine::ThreadingSync(bool enable, float rpm) {
    threadingEnabled = enable;
    threadingRpm = enable ? rpm : 0.0f;
}

BoardMachine::Reply BoardMachine::ThcControl(const ostrel::ThcControlPacket& packet) {
    if (packet.enable == 0) {
        thcActive = false;
        return {};
    }
    const int z = packet.zMotor;
    if (z >= MotorCount) return {false, ostrel::ThcStatusInvalidParameter};
    const int probe = packet.probeInput;
    if (probe >= 0 && InputActive(probe & 0xFF, (probe & 0x8000) != 0)) {
        return {false, ostrel::ThcStatusInputsActive};
    }
    if (!armed || !MotorDriven(z)) return {false, ostrel::ThcStatusSwitchControlFailed};
    thcActive = true;
    // The set-up (probe, pierce) keeps Z under the board for the pierce delay, at least 300 ms.
    sequences[z].StartHold(position[z], static_cast<uint32_t>(std::max(300, packet.pierceDelay)));
    homingRunning |= 1u << z;
    return {};
}

void BoardMachine::GraphStream(bool enable, uint32_t motor) {
    if (!enable) {
        graphActive = false;
        return;
    }
    if (motor >= MotorCount) return;
    if (!graphActive || motor != graphMotor) graphSamples = 0;
    graphActive = true;
    graphMotor = motor;
    graphRenewedMs = nowMs;
}

// ---- Motor graph and probe outbox ----------------------------------------------------------

void BoardMachine::SampleGraph() {
    if (nowMs - graphRenewedMs > static_cast<int64_t>(settings.graphKeepAliveMs)) {
        graphActive = false;
        Event("motor graph stream stopped: not renewed");
        return;
    }
    const int m = static_cast<int>(graphMotor);
    graphPacket.commandedPosition[graphSamples] = static_cast<float>(target[m]);
    graphPacket.actualPosition[graphSamples] = Round(position[m]);
    graphPacket.stepGenerator[graphSamples] =
        static_cast<int16_t>(std::clamp<int32_t>(Round(velocity[m] * 100.0), -32768, 32767));
    if (++graphSamples == ostrel::GraphSamplesPerPacket) {
        graphPacket.header = {ostrel::PacketMagic, ostrel::MOTOR_GRAPH_SAMPLES};
        graphOut = graphPacket;
        graphReady = true;
        graphSamples = 0;
    }
}

bool BoardMachine::TakeProbeTrigger(int32_t positions[MotorCount]) {
    if (!probePending) return false;
    std::memcpy(positions, probePositions, sizeof(probePositions));
    probePending = false;
    return true;
}

bool BoardMachine::TakeGraphPacket(ostrel::MotorGraphSamplesPacket& packet) {
    if (!graphReady) return false;
    packet = graphOut;
    graphReady = false;
    return true;
}

}  // namespace sim
