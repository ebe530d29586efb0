// The simulated board's firmware and machine; see BoardMachine.h.
//
// Motion model. The stream's vectors write eight channel registers (positions in counts, from
// 1/8 counts); each motor follows the register its routing names (source 1 and any source
// other than 0 and 2: vector channel `index`; source 2: encoder `index`; source 0: no input,
// the motor holds), scaled by its gain. A motor is driven only while the board is armed and
// its bit is set in the arm's output mask; an undriven motor stays where it is and shows no
// following error. A board-run cycle replaces the routing of its motor and also writes the
// motor's channel register, so slaves that follow the same channel move with their master.
#include "sim/BoardMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/SimFormat.h"

namespace sim {

using detail::Bit;
using detail::Round;
using detail::Text;

// Every motor starts on source 1 with index equal to its own number and gain 1, so motor m follows
// vector channel m one to one. The initial input refresh derives the input word and limit masks
// from the starting positions; the board is not armed yet, so a limit that is already on raises no
// fault.
BoardMachine::BoardMachine(const MachineSettings& initial)
    : settings(initial), buffer(initial.bufferCapacityWords) {
    for (int m = 0; m < MotorCount; ++m) {
        routeSource[m] = 1;
        routeIndex[m] = static_cast<uint16_t>(m);
        routeGain[m] = 1.0f;
        // A negative value almost never equals a model's time constant, so the first driven step
        // in StepMotors recomputes servoAlpha.
        servoTau[m] = -1.0;  // no factor cached yet
    }
    UpdateInputsAndSwitches();
}

// Positions, routing, latches and configuration are not copied, so they come back as a newly built
// machine has them.
void BoardMachine::PowerOn() {
    // What lives outside the board survives its restart: the switches and signals wired to
    // it. Everything the firmware held (session, records, buffer, counters) starts afresh.
    BoardMachine fresh(settings);
    fresh.inputsSet = inputsSet;
    fresh.emergencyStop = emergencyStop;
    std::memcpy(fresh.analog, analog, sizeof(analog));
    std::memcpy(fresh.boardFloats, boardFloats, sizeof(boardFloats));
    std::memcpy(fresh.boardFloatRegisters, boardFloatRegisters, sizeof(boardFloatRegisters));
    fresh.boardLeds = boardLeds;
    // The generation continues from the old machine's count plus one, so anything comparing
    // generations sees the restart as a change.
    fresh.armGeneration = armGeneration + 1;
    // Moving the event list keeps events that were not yet taken across the restart.
    fresh.events = std::move(events);
    fresh.trajectory = trajectory;
    *this = std::move(fresh);
    // The fresh machine's constructor built its input word before the switches and emergency stop
    // were copied in, so the word is rebuilt here.
    UpdateInputsAndSwitches();
}

// An explicit setting wins. Otherwise the limit is ten report periods but never under one second;
// for example, a 50 ms period gives 1000 ms and a 250 ms period gives 2500 ms.
uint32_t BoardMachine::ConnectionTimeoutMs() const {
    if (settings.connectionTimeoutMs != 0) return settings.connectionTimeoutMs;
    return std::max<uint32_t>(1000, 10 * periodMs);
}

// Once 1000 events are held, later ones are dropped until TakeEvents empties the list.
void BoardMachine::Event(const std::string& text) {
    // Bounded: a board nobody reads must not grow without end.
    if (events.size() < 1000) events.push_back(text);
}

std::vector<std::string> BoardMachine::TakeEvents() {
    // Swapping leaves the stored list empty, so each event is handed out once.
    std::vector<std::string> out;
    out.swap(events);
    return out;
}

// ---- Session ---------------------------------------------------------------------------

void BoardMachine::StartSession(uint32_t id, uint32_t period) {
    // A start that repeats the armed session's own id keeps the drives armed; only a different id
    // disarms them.
    if (armed && id != sessionId) {
        // A new session from another plug-in run: whatever the old one armed stops now.
        Event(Text("new session %u replaces armed session %u; drives disarmed", id, sessionId));
        armed = false;
        ClearOnDisarm();
    }
    // An identical repeated start logs nothing, so a host that resends it periodically does not
    // fill the bounded event list.
    if (!sessionActive || id != sessionId || period != periodMs) {
        Event(Text("session %u started, report every %u ms", id, period));
    }
    sessionActive = true;
    sessionId = id;
    // A period of 0 is stored as 1, although the event above shows the value as received.
    periodMs = period == 0 ? 1 : period;
    // Restarting the quiet-time clock here keeps StepMs from timing out or expiring a session the
    // instant it starts.
    lastTrafficMs = nowMs;
    timeoutLatched = false;
    timeoutDisarmPending = false;
    // The next motion block's sequence number is then accepted as the new base, whatever it is.
    sequenceSynced = false;
}

// A session that is not active returns at once, so a repeated call logs nothing.
void BoardMachine::EndSession() {
    if (!sessionActive) return;
    if (armed) {
        armed = false;
        ClearOnDisarm();
    }
    sessionActive = false;
    Event(Text("session %u ended: no datagram for %u ms", sessionId, settings.sessionExpiryMs));
}

// ---- Arming ----------------------------------------------------------------------------

BoardMachine::Reply BoardMachine::Arm(uint32_t id, uint16_t mask) {
    // When no session is active, the board's id is reported as 0.
    if (!sessionActive || id != sessionId) {
        Event(Text("arm refused: session id %u, the board's is %u", id,
                   sessionActive ? sessionId : 0));
        return {false, ostrel::ArmStatusSessionMismatch};
    }
    if (emergencyStop) {
        Event("arm refused: emergency stop pressed");
        return {false, SimStatusEmergencyStop};
    }
    // Two driven motors on one drive output would fight each other.
    for (int a = 0; a < MotorCount; ++a) {
        // Only motor a's output must be known and non-zero, since source 0 drives nothing. Motor b
        // needs its record but no source test, because it must equal a's non-zero source. For
        // example, motors 1 and 4 both on 1:2 refuse the arm and name both motors.
        if (!Bit(mask, a) || !config.motorReceived[a] || config.motor[a].controlOutputSource == 0)
            continue;
        for (int b = a + 1; b < MotorCount; ++b) {
            if (!Bit(mask, b) || !config.motorReceived[b]) continue;
            if (config.motor[b].controlOutputSource == config.motor[a].controlOutputSource &&
                config.motor[b].controlOutputIndex == config.motor[a].controlOutputIndex) {
                Event(Text("arm refused: motors %d and %d drive output %d:%d", a, b,
                           config.motor[a].controlOutputSource,
                           config.motor[a].controlOutputIndex));
                return {false, ostrel::ArmStatusOutputInUse};
            }
        }
    }
    // Arming while already armed only changes the mask and clears the latches. The channels, the
    // sequence sync and the generation stay as they are.
    if (!armed) {
        // The channels start where the motors are, so arming moves nothing. Lower motors win a
        // shared channel (the master usually has the lowest number).
        for (int m = MotorCount - 1; m >= 0; --m) {
            // Walking downward lets a lower motor write a shared channel last. For example, motors
            // 0 and 3 share channel 0 with gains 1 and 2 at positions 100 and 210. The channel
            // ends at 100, so motor 3's target becomes 200 and it moves 10 counts.
            const int c = RoutedChannel(m);
            if (c >= 0 && routeGain[m] != 0.0f) channel[c] = position[m] / routeGain[m];
        }
        ++armGeneration;
        sequenceSynced = false;
        // Clearing this means the first vector after the arm is not measured as a step from a
        // vector run before, and sync outputs wait for it.
        haveExecuted = false;
    }
    armed = true;
    outputEnableMask = mask;
    // Every accepted arm clears all fault latches, so each one shows in the report only until the
    // next successful arm.
    timeoutLatched = false;
    timeoutDisarmPending = false;
    overflowLatched = false;
    outOfSequenceLatched = false;
    watchdogLatched = false;
    followingErrorMask = 0;
    return {true, 0};
}

void BoardMachine::Disarm() {
    if (!armed) return;
    armed = false;
    ClearOnDisarm();
}

void BoardMachine::FaultDisarm(const std::string& reason) {
    // The fault counts even when the drives were already off. This is why several limit faults in
    // one refresh raise the count several times.
    ++faults;
    Event(reason + (armed ? "; drives disarmed" : ""));
    if (armed) {
        armed = false;
        ClearOnDisarm();
    }
}

// ClearOnDisarm leaves the fault latches and followingErrorMask alone, so the report still
// explains the disarm.
void BoardMachine::ClearOnDisarm() {
    // Emptying the buffer keeps stale vectors from running after the next arm. Pending sync
    // outputs are dropped for the same reason.
    buffer.Clear();
    for (auto& sequence : sequences) sequence.End();
    homingRunning = 0;
    probeArmed = false;
    pendingSyncCount = 0;
    rigidTapMotor = -1;
    sequenceSynced = false;
    haveExecuted = false;
    flowing = false;
    // Each disarm advances the generation as an arm does.
    ++armGeneration;
}

void BoardMachine::StopAtProbe() {
    // The probing move ends where the probe fired: the vectors still buffered are dropped and
    // every streamed channel holds the position its motor has reached.
    buffer.Clear();
    flowing = false;
    for (int m = 0; m < MotorCount; ++m) {
        const int c = RoutedChannel(m);
        // A motor running a board sequence keeps its channel, because the sequence writes it each
        // millisecond.
        if (c >= 0 && routeGain[m] != 0.0f && !sequences[m].Active()) {
            channel[c] = position[m] / routeGain[m];
        }
    }
    Event("probing motion stopped at the trigger");
}

// AbortSequences ends the board-run cycles only. The motion buffer, the armed state and the
// routing are untouched, and abortCount rises once per call.
void BoardMachine::AbortSequences() {
    ++abortCount;
    for (int m = 0; m < MotorCount; ++m) {
        if (sequences[m].Active()) {
            sequences[m].End();
            Event(Text("sequence on motor %d aborted", m));
        }
    }
    homingRunning = 0;
    probeArmed = false;
    rigidTapMotor = -1;
}

// ---- Configuration ---------------------------------------------------------------------

void BoardMachine::StoreSystemConfig(const ostrel::SystemConfigPacket& packet) {
    config.system = packet;
    config.systemReceived = true;
}

void BoardMachine::StoreSpindleConfig(const ostrel::SpindleConfigPacket& packet) {
    config.spindle = packet;
    config.spindleReceived = true;
}

BoardMachine::Reply BoardMachine::StorePid(uint32_t c, const ostrel::PidRecord& record) {
    // The index is checked against MotorCount, so PID records exist per motor.
    if (c >= MotorCount) return {false, SimStatusInvalidMotor};
    config.pid[c] = record;
    config.pidReceived[c] = true;
    return {};
}

BoardMachine::Reply BoardMachine::StoreMotor(uint32_t m, const ostrel::MotorRecord& record) {
    if (m >= MotorCount) return {false, SimStatusInvalidMotor};
    config.motor[m] = record;
    config.motorReceived[m] = true;
    return {};
}

// ---- The output packet and the motion stream --------------------------------------------

void BoardMachine::ApplyOutputUpdate(const ostrel::OutputUpdatePacket& packet) {
    // The routing, floats, LEDs and control word are replaced whole by every packet; nothing is
    // merged.
    hostOutputs = packet.outputs;
    // A synchronised switch holds its outputs until the host's own word agrees with it.
    syncMask &= ~(~(hostOutputs ^ syncValues) & syncMask);
    // The packet carries ten register/value pairs. Register numbers of 50 or more are skipped.
    for (int i = 0; i < 10; ++i) {
        if (packet.floatRegisters[i] < 50)
            hostFloats[packet.floatRegisters[i]] = packet.floatValues[i];
    }
    hostLeds = packet.ledWord;
    spindleAnalog = packet.spindleAnalog;
    controlWord = packet.controlWord;
    for (int m = 0; m < MotorCount; ++m) {
        routeSource[m] = packet.controlInputSource[m];
        routeIndex[m] = packet.controlInputIndex[m];
        routeGain[m] = packet.controlInputGain[m];
    }
    // AbortSequences runs for each packet that carries the abort bit, not only when the bit first
    // appears.
    if ((controlWord & ostrel::ControlAbort) != 0) AbortSequences();
}

BoardMachine::MotionOutcome BoardMachine::QueueMotion(const DecodedBlock& block) {
    // An empty block neither checks nor advances the sequence number.
    if (block.vectors.empty()) return MotionOutcome::Queued;
    if (!armed) {
        // Blocks that arrive while disarmed are counted and dropped without a sequence check, so
        // they cannot cause an out-of-sequence fault.
        vectorsDiscarded += block.vectors.size();
        return MotionOutcome::Discarded;
    }
    // The first block after an arm or a session start sets the expected sequence.
    if (sequenceSynced && block.sequence != expectedSequence) {
        outOfSequenceLatched = true;
        vectorsDiscarded += block.vectors.size();
        FaultDisarm(Text("motion packet %u out of sequence (expected %u)", block.sequence,
                         expectedSequence));
        return MotionOutcome::OutOfSequence;
    }
    sequenceSynced = true;
    // Expected numbers wrap at 16 bits: after block 65535 the next expected is 0. The number
    // advances before the capacity check, so a block rejected for overflow still counts as
    // received in order.
    expectedSequence = static_cast<uint16_t>(block.sequence + 1);
    uint32_t words = 0;
    for (const auto& v : block.vectors) words += v.words;
    // The capacity is applied again for each block, so a changed setting takes effect with the
    // next block.
    buffer.SetCapacityWords(settings.bufferCapacityWords);
    // A block is queued whole or not at all. overflowNext forces one overflow and then clears
    // itself.
    if (overflowNext || !buffer.Fits(words, static_cast<uint32_t>(block.vectors.size()))) {
        overflowNext = false;
        overflowLatched = true;
        vectorsDiscarded += block.vectors.size();
        FaultDisarm(Text("motion buffer overflow: %u words arrived, %u of %u in use", words,
                         buffer.FillWords(), buffer.CapacityWords()));
        return MotionOutcome::Overflow;
    }
    for (const auto& v : block.vectors) buffer.Push(v);
    return MotionOutcome::Queued;
}

void BoardMachine::SetSyncOutputs(uint32_t vectorNumber, uint32_t mask, uint32_t values) {
    // The ring holds MaxPendingSync entries. When it is full, shifting down by one frees the last
    // slot.
    if (pendingSyncCount == MaxPendingSync) {
        // The oldest is dropped, as the plug-in's own ring overwrites its oldest.
        std::memmove(&pendingSync[0], &pendingSync[1], sizeof(PendingSync) * (MaxPendingSync - 1));
        --pendingSyncCount;
    }
    // The values are masked here, so ApplyReachedSyncOutputs can OR them in without touching bits
    // outside the mask.
    pendingSync[pendingSyncCount++] = {vectorNumber, mask, values & mask};
    // An entry whose vector has already executed takes effect at once instead of waiting for the
    // next vector.
    ApplyReachedSyncOutputs();
}

void BoardMachine::ApplyReachedSyncOutputs() {
    // No sync output applies until a vector has run since the last arm or disarm.
    if (!haveExecuted) return;
    int kept = 0;
    for (int i = 0; i < pendingSyncCount; ++i) {
        const PendingSync entry = pendingSync[i];
        // Wrap-safe "executed number has reached the entry's number".
        if (static_cast<int32_t>(lastExecuted.number - entry.vectorNumber) >= 0) {
            syncMask |= entry.mask;
            syncValues = (syncValues & ~entry.mask) | entry.values;
        } else {
            // Entries not yet reached are compacted in place and keep their order.
            pendingSync[kept++] = entry;
        }
    }
    pendingSyncCount = kept;
}

void BoardMachine::ExecuteVector() {
    DecodedVector v;
    if (!buffer.Pop(v)) {
        // An empty buffer is an underrun only if the last vector was still moving. A stream that
        // ends on a stopping step drains quietly.
        if (flowing) {
            // The command stops dead: the drives brake as hard as they may, and the board
            // counts it. Nothing is reported in the status report and nothing is disarmed.
            flowing = false;
            ++underruns;
            lastUnderrunVector = lastExecuted.number;
            Event(Text("motion buffer underrun after vector %u", lastExecuted.number));
        }
        return;
    }
    // A channel that a board-run cycle is driving keeps the cycle's position.
    uint32_t cycleOwned = 0;
    // Bit c is set for each channel that a motor running a sequence is routed to.
    for (int m = 0; m < MotorCount; ++m) {
        const int c = RoutedChannel(m);
        if (sequences[m].Active() && c >= 0) cycleOwned |= 1u << c;
    }
    bool moving = false;
    // Vector positions index the eight channels with the same loop bound as motors.
    for (int c = 0; c < MotorCount; ++c) {
        // A motor's executed number moves with the vectors that change its position, the same
        // rule by which the plug-in records a motor's last change.
        if (!haveExecuted || v.vector.position[c] != lastExecuted.position[c]) {
            executed[c] = v.vector.number;
        }
        if (haveExecuted) {
            // Positions are in 1/8 counts, so the step is in counts per millisecond. For example,
            // 800 to 816 is 2 counts, which is moving with a limit of 0.5. A step of exactly 1
            // count is not.
            const double step = std::fabs(
                (static_cast<double>(v.vector.position[c]) - lastExecuted.position[c]) / 8.0);
            // A step a drive can stop from within a millisecond (at least one count, the
            // resolution of a planned stop) ends a move; anything faster is motion in flight.
            if (step > std::max(1.0, AccelerationLimit(c))) moving = true;
        }
        if (!Bit(cycleOwned, c)) channel[c] = v.vector.position[c] / 8.0;
    }
    // flowing stays true only while some channel moves faster than a drive could stop within one
    // millisecond.
    flowing = moving;
    lastExecuted = v.vector;
    haveExecuted = true;
    moveId = v.moveId;
    ++vectorsExecuted;
    // StepMs writes a trajectory line only in a millisecond that sets this flag.
    executedThisMs = true;
    ApplyReachedSyncOutputs();
}

// ---- Positions and resets ---------------------------------------------------------------

void BoardMachine::SyncSlavePosition(uint32_t m, float value) {
    if (m >= MotorCount) return;
    // The plug-in sends the master's position in units (its counts over its counts per unit,
    // times the slave's control-input gain); the slave's own counts per unit turn it into the
    // slave's counts. The slave's command follows, so that it holds still there rather than
    // running back to where its channel was (a following error at the next millisecond).
    const float perUnit = config.motorReceived[m] ? config.motor[m].countsPerUnit : 0.0f;
    // For example, 12.5 units at 400 counts per unit gives 5000 counts. Without a motor record,
    // the value is taken as counts as it stands.
    const double counts = perUnit > 0.0f ? static_cast<double>(value) * perUnit : value;
    position[m] = counts;
    target[m] = counts;
    const int c = RoutedChannel(m);
    if (c < 0 || routeGain[m] == 0.0f) return;
    for (int k = 0; k < MotorCount; ++k) {
        // On a shared channel the function returns here, so the master's channel and the other
        // coupled motors are not disturbed.
        if (k != static_cast<int>(m) && RoutedChannel(k) == c) return;  // a shared channel
    }
    channel[c] = counts / routeGain[m];
}

void BoardMachine::SetHomePosition(int m, double counts) {
    // Resetting first re-references the channel and every coupled motor to zero, so the offset
    // below is applied from a common origin.
    ResetMotorPosition(static_cast<uint32_t>(m));
    if (counts == 0.0) return;
    const int c = RoutedChannel(m);
    if (c >= 0 && routeGain[m] != 0.0f) {
        // The channel takes the offset, and every motor coupled to it with its gain.
        channel[c] = counts / routeGain[m];
        for (int k = 0; k < MotorCount; ++k) {
            if (k != m && RoutedChannel(k) == c) {
                position[k] += channel[c] * routeGain[k];
                target[k] += channel[c] * routeGain[k];
            }
        }
    }
    position[m] = counts;
    target[m] = counts;
}

// ResetMotorPosition subtracts the channel's old value from each coupled motor, scaled by that
// motor's gain. This keeps each motor's offset from the channel. For example, a channel at 500 and
// a coupled motor with gain 2 at 1000 brings that motor to 0 along with the channel.
void BoardMachine::ResetMotorPosition(uint32_t m) {
    if (m >= MotorCount) return;
    const int c = RoutedChannel(m);
    if (c >= 0 && routeGain[m] != 0.0f) {
        // Every motor on the same channel is re-referenced with it (they are coupled).
        const double shift = channel[c];
        for (int k = 0; k < MotorCount; ++k) {
            if (k != static_cast<int>(m) && RoutedChannel(k) == c) {
                position[k] -= shift * routeGain[k];
                target[k] -= shift * routeGain[k];
            }
        }
        channel[c] = 0.0;
    }
    position[m] = 0.0;
    target[m] = 0.0;
}

void BoardMachine::ResetEncoder(uint32_t e) {
    if (e >= EncoderCount) return;
    // The raw count comes from a fixed value if one is set, otherwise from the motor of the same
    // number, otherwise 0.
    const int32_t raw =
        encoderFixed[e] ? encoderValue[e] : (e < MotorCount ? Round(position[e]) : 0);
    // Counts wrap like the board's: the offset that brings any count to 0, INT32_MIN included.
    encoderOffset[e] = static_cast<int32_t>(0u - static_cast<uint32_t>(raw));
}

void BoardMachine::SetMotorPosition(int m, double value) {
    if (m < 0 || m >= MotorCount) return;
    position[m] = value;
    target[m] = value;
    // The input refresh may fault-disarm if the new position newly reaches a limit while armed.
    UpdateInputsAndSwitches();
}

// ---- One millisecond --------------------------------------------------------------------

void BoardMachine::StepMs() {
    ++nowMs;
    if (sessionActive) {
        const int64_t quiet = nowMs - lastTrafficMs;
        // Session expiry is tested first, so a long silence ends the session rather than latching
        // a time-out.
        if (quiet > static_cast<int64_t>(settings.sessionExpiryMs)) {
            EndSession();
        } else if (!timeoutLatched && quiet > static_cast<int64_t>(ConnectionTimeoutMs())) {
            timeoutLatched = true;
            Event(Text("connection time-out: nothing received for %lld ms",
                       static_cast<long long>(quiet)));
            if (armed) {
                ++faults;
                // The disarm waits for AfterReport. Any report filled before then still shows the
                // board armed with the time-out bit set.
                timeoutDisarmPending = true;
            }
        }
    }
    executedThisMs = false;
    // The vector executes before the motors step, so the new channel values drive this
    // millisecond's targets.
    if (armed) ExecuteVector();
    StepMotors();
    if (executedThisMs && trajectory != nullptr)
        trajectory->Write(nowMs, lastExecuted, position, spindleRpm);
    // Inputs are rebuilt from the new positions before CheckFaults, so limits, home switches and
    // the probe see this millisecond's motion.
    UpdateInputsAndSwitches();
    CheckFaults();
    StepSpindle();
    if (graphActive) SampleGraph();
}

void BoardMachine::AfterReport() {
    if (!timeoutDisarmPending) return;
    timeoutDisarmPending = false;
    // A fault may already have disarmed the board since the time-out, in which case there is
    // nothing to do.
    if (armed) {
        armed = false;
        ClearOnDisarm();
        Event("drives disarmed after the connection time-out");
    }
}

bool BoardMachine::MotorDriven(int m) const { return armed && Bit(outputEnableMask, m); }

int BoardMachine::RoutedChannel(int m) const {
    const uint16_t source = routeSource[m];
    // Source 0, source 2 and any index past the eight channels have no channel. Every other source
    // uses the channel named by the index.
    if (source == 0 || source == 2 || routeIndex[m] >= MotorCount) return -1;
    return routeIndex[m];
}

double BoardMachine::RoutedTarget(int m) const {
    const uint16_t source = routeSource[m];
    if (source == 0) return position[m];
    if (source == 2) {
        if (routeIndex[m] >= EncoderCount) return position[m];
        const int e = routeIndex[m];
        // For example, a fixed encoder at 1000 with offset -200 and gain 0.5 gives a target of
        // 400.
        const double count =
            encoderFixed[e] ? encoderValue[e] : (e < MotorCount ? position[e] : 0.0);
        return (count + encoderOffset[e]) * routeGain[m];
    }
    const int c = RoutedChannel(m);
    return c < 0 ? position[m] : channel[c] * routeGain[m];
}

void BoardMachine::StepMotors() {
    for (int m = 0; m < MotorCount; ++m) {
        const bool driven = MotorDriven(m);
        BoardSequence& sequence = sequences[m];
        // A board sequence steps whether or not the motor is driven, and its target replaces the
        // routed one.
        if (sequence.Active()) {
            const BoardSequence::Kind kind = sequence.GetKind();
            const BoardSequence::StepResult step = sequence.Step(settings.motors[m]);
            target[m] = step.target;
            const int c = RoutedChannel(m);
            // Writing the channel as well as the target lets slaves routed to the same channel
            // follow the sequence.
            if (c >= 0 && routeGain[m] != 0.0f) channel[c] = step.target / routeGain[m];
            if (step.finished) {
                if (kind == BoardSequence::Kind::Homing) {
                    homingRunning &= ~(1u << m);
                    if (step.homeFound) {
                        homingFound |= 1u << m;
                        Event(Text("home found for motor %d at %.1f; position set to %.1f", m,
                                   step.target, homingOffsetCounts[m]));
                        SetHomePosition(m, homingOffsetCounts[m]);
                        // Skipping the servo step this millisecond keeps the motor from moving
                        // toward a target given in the old reference.
                        continue;
                    }
                    Event(Text("homing of motor %d ended without finding home", m));
                } else if (kind == BoardSequence::Kind::RigidTap ||
                           kind == BoardSequence::Kind::Hold) {
                    homingRunning &= ~(1u << m);
                    if (rigidTapMotor == m) rigidTapMotor = -1;
                }
            }
        } else if (driven) {
            target[m] = RoutedTarget(m);
        } else {
            target[m] = position[m];
        }
        // An undriven motor with no sequence is frozen: its velocity and error are zeroed, and its
        // PID state is reset so no stale integral carries into the next arm.
        if (driven || sequence.Active()) {
            const MotorModel& model = settings.motors[m];
            // The factor is recomputed only when the time constant changes. For example, a
            // constant of 10 ms gives about 0.095.
            if (model.servoTimeConstantMs != servoTau[m]) {
                servoTau[m] = model.servoTimeConstantMs;
                servoAlpha[m] = servoTau[m] > 0.0 ? 1.0 - std::exp(-1.0 / servoTau[m]) : 1.0;
            }
            const double accel = AccelerationLimit(m);
            double step;
            if (model.pidServo && config.pidReceived[m] && config.pid[m].pGain > 0) {
                // The PID loop with the downloaded gains (ServoLoop.h).
                step = servoLoop[m].Step(config.pid[m], target[m], position[m], velocity[m],
                                         accel * model.torqueFactor);
            } else {
                // A first-order lag toward the target, within the drive's acceleration and
                // velocity limits.
                const double alpha = servoAlpha[m];
                const double error = target[m] - position[m];
                step = error * alpha;
                // Inside 0.01 counts, and slow enough to stop within one millisecond, the motor
                // snaps to the target, so the lag settles exactly instead of approaching forever.
                if (std::fabs(error) < 0.01 && (accel <= 0.0 || std::fabs(velocity[m]) <= accel)) {
                    step = error;
                }
                // Velocity is the last step, so the step may change by at most the acceleration
                // limit per millisecond. A limit of 0 or less turns this clamp off.
                if (accel > 0.0) step = std::clamp(step, velocity[m] - accel, velocity[m] + accel);
            }
            const double speed = VelocityLimit(m);
            // The speed clamp applies after either servo model.
            step = std::clamp(step, -speed, speed);
            position[m] += step;
            velocity[m] = step;
            // An undriven motor under a sequence still moves but reports no following error.
            followingError[m] = driven ? target[m] - position[m] : 0.0;
        } else {
            velocity[m] = 0.0;
            followingError[m] = 0.0;
            servoLoop[m].Reset();
        }
    }
}

bool BoardMachine::InputActive(int input, bool activeLow) const {
    if (input < 0 || input >= InputCount) return false;
    // activeLow inverts the reading: a clear bit then counts as active.
    return Bit(inputs, input) != activeLow;
}

void BoardMachine::UpdateInputsAndSwitches() {
    // Bits set by SetInput form the base. The home switch, probe and emergency stop bits are ORed
    // on top, so SetInput cannot clear one of them while its source is active.
    uint64_t word = inputsSet;
    uint32_t low = 0;
    uint32_t high = 0;
    for (int m = 0; m < MotorCount; ++m) {
        const MotorModel& model = settings.motors[m];
        if (model.homeInput >= 0 && model.homeInput < InputCount &&
            BoardSequence::HomeSwitchActive(model, position[m])) {
            word |= uint64_t{1} << model.homeInput;
        }
        if (model.limitsEnabled) {
            // Limits are kept as per-motor masks rather than input bits, and only when the model
            // enables them.
            if (position[m] <= model.lowLimit) low |= 1u << m;
            if (position[m] >= model.highLimit) high |= 1u << m;
        }
    }
    if (settings.probeSurfaceEnabled && settings.probeInput >= 0 &&
        settings.probeInput < InputCount && settings.probeMotor >= 0 &&
        settings.probeMotor < MotorCount) {
        // The probe reads touching at or below the surface. With probeActiveLow, the bit is set
        // while it is not touching.
        const bool touching = position[settings.probeMotor] <= settings.probeSurface;
        if (touching != settings.probeActiveLow) word |= uint64_t{1} << settings.probeInput;
    }
    if (emergencyStop && settings.emergencyStopInput >= 0 &&
        settings.emergencyStopInput < InputCount) {
        word |= uint64_t{1} << settings.emergencyStopInput;
    }
    inputs = word;
    // Only limits newly reached fault. For example, lowLimits 01b and low 11b give newLow 10b, so
    // a motor already sitting on a switch when armed does not fault until it leaves and returns.
    const uint32_t newLow = low & ~lowLimits;
    const uint32_t newHigh = high & ~highLimits;
    lowLimits = low;
    highLimits = high;
    if (armed && (newLow | newHigh) != 0) {
        for (int m = 0; m < MotorCount; ++m) {
            // Each new limit calls FaultDisarm. Only the first finds the board armed, but every
            // one counts a fault and logs an event.
            if (Bit(newLow, m)) FaultDisarm(Text("low limit switch of motor %d", m));
            if (Bit(newHigh, m)) FaultDisarm(Text("high limit switch of motor %d", m));
        }
    }
}

double BoardMachine::VelocityLimit(int m) const {
    const MotorModel& model = settings.motors[m];
    if (model.useRecordLimits && config.motorReceived[m]) {
        const ostrel::MotorRecord& r = config.motor[m];
        // For example, a velocity of 50 with 400 counts per unit gives 20 counts per ms. A zero or
        // negative result falls back to the model's limit.
        const double perMs = static_cast<double>(r.velocityPerCount) * r.countsPerUnit / 1000.0;
        if (r.countsPerUnit > 0.0f && perMs > 0.0) return perMs;
    }
    return model.maxSpeedCountsPerMs;
}

double BoardMachine::AccelerationLimit(int m) const {
    const MotorModel& model = settings.motors[m];
    if (model.useRecordLimits && config.motorReceived[m] &&
        config.motor[m].accelerationMillionths > 0.0f) {
        // Maximum acceleration / 1 000 000 is counts/s^2 / 1e6, that is counts per ms^2.
        return config.motor[m].accelerationMillionths;
    }
    return model.maxAccelCountsPerMs2;
}

int32_t BoardMachine::MaxFollowingError(int m) const {
    // The record's limit applies only when positive; otherwise the model's default applies.
    if (config.motorReceived[m] && config.motor[m].maxFollowingError > 0) {
        return config.motor[m].maxFollowingError;
    }
    return settings.motors[m].defaultMaxFollowingError;
}

void BoardMachine::StallMotor(int motor) {
    // The stall is one-shot: CheckFaults clears the mask each millisecond, and it forces a fault
    // only on a motor that is driven then.
    if (motor >= 0 && motor < MotorCount) stalledMotors |= 1u << motor;
}

void BoardMachine::TripDriveWatchdog() {
    // The trip is ignored while disarmed, and the next Arm clears it.
    if (armed) watchdogLatched = true;
}

void BoardMachine::CheckFaults() {
    if (!armed) return;
    // The emergency stop and the watchdog each return after disarming, so they outrank
    // following-error and probe checks in the same millisecond.
    if (emergencyStop) {
        FaultDisarm("emergency stop pressed");
        return;
    }
    if (watchdogLatched) {
        FaultDisarm("drive fault: the DAC watchdog tripped");
        return;
    }
    uint32_t over = 0;
    for (int m = 0; m < MotorCount; ++m) {
        if (!MotorDriven(m)) continue;
        // A stalled drive: the command runs away from a motor that no longer follows it.
        if (Bit(stalledMotors, m)) followingError[m] = MaxFollowingError(m) + 1.0;
        if (std::fabs(followingError[m]) > MaxFollowingError(m)) over |= 1u << m;
    }
    stalledMotors = 0;
    if (over != 0) {
        // All offending motors enter the mask before any disarm, so the report names every one.
        followingErrorMask |= over;
        for (int m = 0; m < MotorCount; ++m) {
            if (Bit(over, m)) {
                FaultDisarm(Text("following error of motor %d is %d counts, limit %d", m,
                                 Round(followingError[m]), MaxFollowingError(m)));
            }
        }
    }
    // armed is tested again because a following-error fault above may have just disarmed the
    // board.
    if (armed && probeArmed && InputActive(probeInput, probeActiveLow)) {
        for (int m = 0; m < MotorCount; ++m) probePositions[m] = Round(position[m]);
        probePending = true;
        probeArmed = false;
        Event(Text("probe input %d fired", probeInput));
        StopAtProbe();
    }
}

void BoardMachine::StepSpindle() {
    double rpmTarget;
    // The low byte of spindleWord selects the spindle type and the bits above it name the motor.
    // Without a system record, the type is 0 and there is no motor.
    const int spindleType = config.systemReceived ? (config.system.spindleWord & 0xFF) : 0;
    const int spindleMotor = config.systemReceived ? (config.system.spindleWord >> 8) : -1;
    if (rigidTapMotor >= 0) {
        rpmTarget = rigidTapRpm;
    } else if (spindleType == 3 && spindleMotor >= 0 && spindleMotor < MotorCount) {
        // A spindle run as a motor: its encoder turns with the motor, one unit a revolution.
        const double cpu = CountsPerUnit(spindleMotor);
        // For example, a motor moving 10 counts per ms at 1000 counts per unit gives 600 rpm.
        rpmTarget = cpu > 0.0 ? std::fabs(velocity[spindleMotor]) * 60000.0 / cpu : 0.0;
    } else {
        // A positive setting wins over the record's scale, and 100 is used when neither is
        // positive.
        double perVolt = settings.spindleRpmPerVolt;
        if (perVolt <= 0.0) {
            perVolt = config.systemReceived && config.system.analogSpindleScale > 0.0f
                          ? config.system.analogSpindleScale
                          : 100.0;
        }
        rpmTarget = spindleAnalog * perVolt;
    }
    // The spindle's encoder turns with it: threadingCountPerRev counts a revolution (4096 until
    // the spindle record arrives).
    const int32_t perRev = config.spindleReceived && config.spindle.threadingCountPerRev > 0
                               ? config.spindle.threadingCountPerRev
                               : 4096;
    // The counts advance at the speed held before this millisecond's lag update. For example, 600
    // rpm at 4096 counts per revolution adds 40.96 counts.
    spindleCounts += spindleRpm / 60000.0 * perRev;
    if (rpmTarget == spindleRpm) return;
    const double tau = settings.spindleTimeConstantMs;
    const double alpha = tau > 0.0 ? 1.0 - std::exp(-1.0 / tau) : 1.0;
    spindleRpm += (rpmTarget - spindleRpm) * alpha;
    // Within 0.05 rpm the speed snaps to the target, so the early return above takes over from
    // then on.
    if (std::fabs(rpmTarget - spindleRpm) < 0.05) spindleRpm = rpmTarget;
}

// ---- Reports ---------------------------------------------------------------------------

uint32_t BoardMachine::AppliedOutputs() const {
    // AppliedOutputs takes synchronised bits from syncValues and the rest from the host's word.
    return (hostOutputs & ~syncMask) | (syncValues & syncMask);
}

void BoardMachine::FillReport(ostrel::StatusReport& report) const {
    report.armed = armed ? 1 : 0;
    std::memset(report.unused10, 0, sizeof(report.unused10));
    uint32_t moving = 0;
    uint32_t boardControl = 0;
    for (int m = 0; m < MotorCount; ++m) {
        report.executedVector[m] = executed[m];
        // commandPosition is the channel rounded to counts, while stepGenerator is the motor's own
        // target after gain and sequences.
        report.commandPosition[m] = Round(channel[m]);
        report.position[m] = Round(position[m]);
        report.analogInput[m] = static_cast<uint16_t>(analog[m]);
        report.followingError[m] = Round(followingError[m]);
        report.stepGenerator[m] = Round(target[m]);
        // A motor counts as moving above 0.05 counts per ms, the same threshold the spindle uses
        // in rpm.
        if (std::fabs(velocity[m]) > 0.05) moving |= 1u << m;
        if (sequences[m].Active()) boardControl |= 1u << m;
    }
    for (int e = 0; e < EncoderCount; ++e) {
        // The spindle's speed feedback encoder (RPM sync source 1) counts the spindle's turns.
        const bool spindleEncoder = config.spindleReceived && config.spindle.rpmSyncSource == 1 &&
                                    config.spindle.rpmSyncIndex == e;
        // The count comes from the first that applies: a fixed value, the spindle encoder, the
        // motor of the same number, or 0.
        const int32_t raw =
            encoderFixed[e] ? encoderValue[e]
            : spindleEncoder
                ? static_cast<int32_t>(static_cast<uint32_t>(std::llround(spindleCounts)))
            : e < MotorCount ? Round(position[e])
                             : 0;
        // The offset is added with 32-bit wrap-around, matching ResetEncoder's negation.
        report.encoder[e] = static_cast<int32_t>(static_cast<uint32_t>(raw) +
                                                 static_cast<uint32_t>(encoderOffset[e]));
    }
    std::memset(report.unused140, 0, sizeof(report.unused140));
    std::memset(report.unused280, 0, sizeof(report.unused280));
    report.inputsLow = static_cast<uint32_t>(inputs);
    report.inputsHigh = static_cast<uint32_t>(inputs >> 32);
    report.outputs = AppliedOutputs();
    report.spindleSpeed = static_cast<float>(spindleRpm);
    report.sessionId = sessionId;
    report.vectorLevel = buffer.Level();
    report.bufferFill = buffer.FillWords();
    report.bufferCapacity = settings.bufferCapacityWords;
    uint32_t status = 0;
    if (timeoutLatched) status |= ostrel::StatusConnectionTimeout;
    if (emergencyStop) status |= ostrel::StatusEmergencyStop;
    if (overflowLatched) status |= ostrel::StatusBufferOverflow;
    // Only motors 0 to 7 fit the status field.
    status |= (followingErrorMask & 0xFFu) << ostrel::StatusFollowingErrorShift;
    status |= moving << ostrel::StatusMovingShift;
    report.statusWord = status;
    uint32_t fault =
        (lowLimits << ostrel::FaultLowLimitShift) | (highLimits << ostrel::FaultHighLimitShift);
    if (outOfSequenceLatched) fault |= ostrel::FaultOutOfSequence;
    if (watchdogLatched) fault |= ostrel::FaultDacWatchdog;
    fault |= boardControl << ostrel::FaultBoardControlShift;
    report.faultWord = fault;
    report.moveId = moveId;
    report.homingWord =
        static_cast<uint16_t>((homingRunning & 0xFFu) | ((homingFound & 0xFFu) << 8));
    std::memset(report.unused338, 0, sizeof(report.unused338));
    std::memcpy(report.floatValues, boardFloats, sizeof(boardFloats));
    std::memcpy(report.floatRegisters, boardFloatRegisters, sizeof(boardFloatRegisters));
    std::memset(report.unused398, 0, sizeof(report.unused398));
    report.ledWord = boardLeds;
}

// ---- The machine's side -----------------------------------------------------------------

void BoardMachine::SetInput(int input, bool active) {
    if (input < 0 || input >= InputCount) return;
    if (active) {
        inputsSet |= uint64_t{1} << input;
    } else {
        inputsSet &= ~(uint64_t{1} << input);
    }
    // The word is rebuilt at once. A probe that fires this way is only noticed at the next
    // CheckFaults.
    UpdateInputsAndSwitches();
}

void BoardMachine::SetEmergencyStop(bool pressed) {
    emergencyStop = pressed;
    // The input bit shows at once, while the disarm waits for the next CheckFaults. Arm refuses as
    // long as the stop is pressed.
    UpdateInputsAndSwitches();
}

void BoardMachine::SetAnalogInput(int c, int16_t value) {
    if (c >= 0 && c < AnalogCount) analog[c] = value;
}

void BoardMachine::SetEncoder(int e, int32_t count) {
    if (e < 0 || e >= EncoderCount) return;
    // A fixed value replaces the motor-derived or spindle count, and the cleared offset makes the
    // report show exactly the count given.
    encoderFixed[e] = true;
    encoderValue[e] = count;
    encoderOffset[e] = 0;
}

void BoardMachine::SetBoardFloat(int slot, uint8_t registerNumber, float value) {
    // The ten slots match the report's float pairs.
    if (slot < 0 || slot >= 10) return;
    boardFloatRegisters[slot] = registerNumber;
    boardFloats[slot] = value;
}

void BoardMachine::FillSnapshot(BoardSnapshot& s) const {
    s.sessionActive = sessionActive;
    s.sessionId = sessionId;
    s.periodMs = periodMs;
    s.armed = armed;
    s.outputEnableMask = outputEnableMask;
    s.boardTimeMs = nowMs;
    s.config = config;
    FillReport(s.report);
    // FillReport leaves the header alone, so the snapshot's copy of the report sets it here.
    s.report.header = {ostrel::PacketMagic, ostrel::STATUS_REPORT};
    s.hostOutputs = hostOutputs;
    s.spindleAnalog = spindleAnalog;
    s.controlWord = controlWord;
    s.ledWordFromHost = hostLeds;
    std::memcpy(s.hostFloats, hostFloats, sizeof(hostFloats));
    std::memcpy(s.controlInputSource, routeSource, sizeof(routeSource));
    std::memcpy(s.controlInputIndex, routeIndex, sizeof(routeIndex));
    std::memcpy(s.controlInputGain, routeGain, sizeof(routeGain));
    s.probeArmed = probeArmed;
    s.threadingEnabled = threadingEnabled;
    s.threadingRpm = threadingRpm;
    s.thcActive = thcActive;
    s.graphStreaming = graphActive;
    s.macroRestarts = macroRestarts;
    s.abortCount = abortCount;
    s.pendingSyncOutputs = static_cast<uint32_t>(pendingSyncCount);
    s.vectorsExecuted = vectorsExecuted;
    s.vectorsDiscarded = vectorsDiscarded;
    s.faults = faults;
    s.underruns = underruns;
    s.lastUnderrunVector = lastUnderrunVector;
    // With no trajectory writer attached, the line count reads 0.
    s.trajectoryLines = trajectory != nullptr ? trajectory->Lines() : 0;
}

}  // namespace sim
