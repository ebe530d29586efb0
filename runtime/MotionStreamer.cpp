// Motion streaming: planner cycles into motion vectors, vectors into change-masked blocks, and
// the motor-stop acknowledgements (see MotionStreamer.h).
#include "runtime/MotionStreamer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "link/Protocol.h"
#include "runtime/UpdateCycle.h"

namespace {

constexpr size_t kControlWordOffset = offsetof(ostrel::OutputUpdatePacket, controlWord);
constexpr size_t kBlockOffset = offsetof(ostrel::OutputUpdatePacket, motion);
constexpr size_t kDataOffset = ostrel::OutputUpdateMinBytes;
static_assert(kControlWordOffset == 72 && kBlockOffset == 140 && kDataOffset == 156);

// A group is at most its mask, its move id and nine values for each of three vectors; a block
// is cut once it holds more than MotionBlockSplitWords words and its group is complete, so it
// never holds more than the host variable word, the split size and one whole group.
constexpr uint32_t kGroupMaxWords =
    2 + ostrel::MotionVectorsPerGroup * ostrel::MotionValuesPerVector;
constexpr uint32_t kBlockMaxWords = 1 + ostrel::MotionBlockSplitWords + kGroupMaxWords;
static_assert(kBlockMaxWords <= ostrel::OutputUpdateMaxWords,
              "the largest block fits the output packet's datagram");

constexpr uint32_t kStillTraceMs = 1000;

// (offset + position) x 8, truncated toward zero; out-of-range values are held at the limits of
// an i32 rather than converted with undefined behaviour.
int32_t EighthCounts(const KoPlannerMotor& entry) {
    const double value = (static_cast<double>(entry.offset) + entry.position) * 8.0;
    if (!(value == value)) return 0;  // NaN
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t LoadWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void StoreWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

}  // namespace

void MotionStreamer::RequestPositionSync(const int32_t (&positions)[kMotors]) {
    for (int m = 0; m < kMotors; ++m) syncSlot[m].store(positions[m], std::memory_order_relaxed);
    syncRequested.store(true, std::memory_order_release);
}

void MotionStreamer::ApplyPendingRequests() {
    if (resetRequested.exchange(false)) {
        vectorCounter = 0;
        for (int m = 0; m < kMotors; ++m) lastChange[m] = 0;
        packetSequence = 0;
        savedMotionType = 0;
        plannerRecord.motionType = 0;
    }
    if (cancelRequested.exchange(false)) {
        if (replayPlannerRecord) {
            // The cycle never started: a thread or tap the planner announces again is new.
            savedMotionType = 0;
            plannerRecord.motionType = 0;
        }
        replayPlannerRecord = false;
        motionPaused = false;
    }
    if (const uint32_t pause = pauseRequest.exchange(0); pause != 0) {
        motionPaused = true;
        if ((pause & kDropStops) != 0) {
            for (int m = 0; m < kMotors; ++m) motorStopCounts[m] = 0;
        }
    }
    if (syncRequested.exchange(false, std::memory_order_acquire)) {
        for (int m = 0; m < kMotors; ++m) {
            const int32_t position = syncSlot[m].load(std::memory_order_relaxed);
            plannerRecord.motors[m].position = static_cast<double>(position);
            // What the board stands at, in the vectors' unit; offsets are the planner's own.
            KoPlannerMotor at{};
            at.position = static_cast<double>(position);
            lastSent[m] = EighthCounts(at);
            // A motor the planner gives no entry for keeps the vector's value: after a
            // re-synchronisation (homing, an arm) that is where the board stands, not where the
            // stream last left it.
            current.position[m] = lastSent[m];
        }
    }
}

int MotionStreamer::StreamMotion(StreamFields& fields, MotionTarget& target) {
    ApplyPendingRequests();
    uint8_t* const packet = fields.packet;
    if (packet == nullptr) return 0;

    // 1. The block's vector count and word count start at 0; the sequence stays in place.
    Block block;
    block.base = packet + kBlockOffset;
    block.words = reinterpret_cast<uint32_t*>(packet + kDataOffset);
    FillHeader(block);

    // 2. Nothing is sent in a tick without a report.
    if (!fields.connected || !fields.reportReceived) return 0;

    // 3. Room and level from the report; the board has consumed one vector per millisecond
    // since it made the report.
    const ostrel::StatusReport& report = fields.report;
    const int64_t capacity = report.bufferCapacity;
    int64_t freeWords = capacity - static_cast<int64_t>(report.bufferFill);
    int64_t level = report.vectorLevel;
    if (level > fields.loopIntervalMs) level -= fields.loopIntervalMs;

    // 4. The pause for threading or rigid tapping ends once the board is empty and still.
    if (motionPaused && report.bufferFill == 0 && fields.movingMotors == 0) {
        target.Trace("FIFO now empty - Resuming motion\n");
        motionPaused = false;
    }

    // 5. The running machine-cycle sequence.
    if (fields.activeSequence && fields.armed) {
        target.ServiceSequence(report.armed != 0 && fields.motionHoldOff == 0);
    }

    // 6. Vectors while the board may take them.
    int sends = 0;
    uint32_t tickVectors = 0;
    const double minimumFree = 0.1 * static_cast<double>(capacity);
    if (fields.armed) {
        // An arm in progress holds too: until it has cleared the planner, the planner may still
        // hold the rest of a move a disarm cut off.
        while (report.armed != 0 && !fields.sequenceHold && fields.armCheckTicks == 0 &&
               !fields.armInProgress && !fields.errorLatched && fields.homingAxes == 0 &&
               fields.motionHoldOff == 0 && !motionPaused && level < fields.maxBufferLevel &&
               static_cast<double>(freeWords) >= minimumFree) {
            int moveId = 0;
            if (!NextVector(fields, target, current, moveId)) break;
            AddVector(block, current, moveId, tickVectors == 0, freeWords, target);
            ++tickVectors;
            ++level;
            if (block.wordCount > static_cast<uint32_t>(ostrel::MotionBlockSplitWords) &&
                block.groupPosition == 0) {
                SendBlock(block, sends == 0, fields, target);
                ++sends;
                block.wordCount = 0;
                block.vectorCount = 0;
                FillHeader(block);
            }
        }
    }

    // 7. The last block; a tick that has sent nothing yet sends the packet with an empty block.
    FillHeader(block);
    const bool lastCarriedData = block.wordCount > 0 || sends > 0;
    if (block.wordCount > 0 || sends == 0) {
        SendBlock(block, sends == 0, fields, target);
        ++sends;
    }

    // 8. Statistics of this tick.
    valuesProduced.store(9 * tickVectors, std::memory_order_relaxed);
    int compression = 0;
    if (tickVectors > 0) {
        const int64_t made = 9 * static_cast<int64_t>(tickVectors);
        compression = static_cast<int>((made - static_cast<int64_t>(block.wordCount)) * 100 /
                                       (8 * static_cast<int64_t>(tickVectors)));
    }
    compressionPercent.store(compression, std::memory_order_relaxed);

    // 9. Positions changed outside the stream are settled once motion data went out; the abort
    // reached the board with this tick's packet.
    uint32_t control = LoadWord(packet + kControlWordOffset);
    if (lastCarriedData) control &= ~ostrel::ControlPositionsChanged;
    control &= ~ostrel::ControlAbort;
    StoreWord(packet + kControlWordOffset, control);
    return sends;
}

void MotionStreamer::AddVector(Block& block, const ostrel::MotionVector& vector, int moveId,
                               bool firstOfTick, int64_t& freeWords, MotionTarget& target) {
    // The block's first vector: the host variable, as an f32.
    if (block.vectorCount == 0) {
        const float variable = static_cast<float>(target.PoundVariable(kPoundVariable));
        uint32_t word;
        std::memcpy(&word, &variable, sizeof word);
        block.words[block.wordCount++] = word;
        freeWords -= 1;
    }
    // A group's first vector: the mask's place, then the move id.
    if (block.groupPosition == 0) {
        block.maskIndex = block.wordCount;
        block.words[block.wordCount++] = 0xFFFFFFFFu;
        block.words[block.wordCount++] = static_cast<uint32_t>(moveId);
        block.mask = 0xFFFFFFFFu;
        freeWords -= 2;
    }
    const int32_t* now = vector.position;
    const int32_t* before = previous.position;
    for (int i = 0; i < ostrel::MotionValuesPerVector; ++i) {
        const uint32_t value = i < kMotors ? static_cast<uint32_t>(now[i]) : vector.number;
        const uint32_t last = i < kMotors ? static_cast<uint32_t>(before[i]) : previous.number;
        if (!firstOfTick && value == last) continue;
        block.words[block.wordCount++] = value;
        block.mask &= ~(1u << (ostrel::MotionValuesPerVector * block.groupPosition + i));
        freeWords -= 1;
    }
    // The mask is kept as far as it is built: a group cut off by the end of the tick keeps it.
    block.words[block.maskIndex] = block.mask;
    previous = vector;
    ++block.vectorCount;
    block.groupPosition = (block.groupPosition + 1) % ostrel::MotionVectorsPerGroup;
}

void MotionStreamer::FillHeader(Block& block) {
    ostrel::MotionBlockHeader header;
    header.header.magic = ostrel::PacketMagic;
    header.header.command = ostrel::MOTION_DATA;
    header.sequenceAndCount = ostrel::MakeSequenceAndCount(packetSequence, block.vectorCount);
    header.wordCount = block.wordCount;
    std::memcpy(block.base, &header, sizeof header);
}

void MotionStreamer::SendBlock(Block& block, bool firstSend, StreamFields& fields,
                               MotionTarget& target) {
    FillHeader(block);
    const size_t dataBytes = 4 * static_cast<size_t>(block.wordCount);
    if (firstSend) {
        // The whole OUTPUT_UPDATE, with the control bits other threads asked for.
        uint32_t control = LoadWord(fields.packet + kControlWordOffset);
        if (fields.controlWordRequests != nullptr)
            control |= fields.controlWordRequests->exchange(0);
        StoreWord(fields.packet + kControlWordOffset, control);
        target.Send(fields.packet, ostrel::OutputUpdateMinBytes + dataBytes);
    } else {
        target.Send(block.base, ostrel::MotionBlockMinBytes + dataBytes);
    }
    if (block.wordCount > 0) {
        ++packetSequence;
        motionPacketsSent.fetch_add(1, std::memory_order_relaxed);
    }
}

bool MotionStreamer::NextVector(const StreamFields& fields, MotionTarget& target,
                                ostrel::MotionVector& out, int& moveId) {
    // 1. The paused record, or a new planner cycle.
    KoPlannerRecord& record = workRecord;
    if (replayPlannerRecord) {
        record = plannerRecord;
        savedMotionType = kUnseen;
        replayPlannerRecord = false;
    } else {
        const int result = target.CyclePlanner(record);
        if (result != 0) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "MOTION PLANNER ERROR: koMotionCyclePlannerEx error! %d\n", result);
            target.Trace(text);
            target.HostLog(text, kLogPlannerError);
            return false;
        }
    }

    // 2-3. The move id; outputs switched with this cycle's vector.
    moveId = record.moveId;
    bool changed = false;
    if (record.syncOutputLine != -1) {
        target.SendSyncOutputs(record.syncOutputLine, vectorCounter);
        changed = true;
    }

    // 4. A new motion type starts or ends a machine cycle.
    const int type = record.motionType;
    const bool boardEmpty = fields.report.bufferFill == 0 && fields.movingMotors == 0;
    if (type != savedMotionType) {
        char text[64];
        std::snprintf(text, sizeof text, "New motion type detected: %d\n", type);
        target.Trace(text);
        if (type == kTypeThreading || type == kTypeRigidTap) {
            if (boardEmpty) {
                if (type == kTypeThreading) {
                    target.ThreadingEnable();
                } else {
                    target.StartRigidTap();
                }
            } else {
                target.Trace(type == kTypeThreading
                                 ? "Threading move detected. Waiting for FIFO empty\n"
                                 : "RigidTap move detected. Waiting for FIFO empty\n");
                replayPlannerRecord = true;
                motionPaused = true;
            }
            plannerRecord = record;
            savedMotionType = type;
            // The cycle's positions are not taken, so it makes no vector, even when it switched
            // outputs: such a vector would carry no number of its own (the previous vector's
            // again), and the board would see one number twice.
            return false;
        }
        if (type == kTypeProbe) target.StartProbe();
        if (savedMotionType == kTypeThreading) target.ThreadingDisable();
        if (savedMotionType == kTypeProbe) target.FinishProbe();
    }

    // 5. The planner reports motors at rest; SetStill acknowledges them.
    if (type == kTypeMotorStop) {
        for (int m = 0; m < kMotors; ++m) {
            if (record.motors[m].stopReport == 0) continue;
            ++motorStopCounts[m];
            char text[64];
            std::snprintf(text, sizeof text, "REPORT_MOTOR_STOP for Motor%d. Count=%d\n", m,
                          static_cast<int>(motorStopCounts[m]));
            target.Trace(text);
        }
    }

    // 6. Positions in 1/8 count.
    for (int m = 0; m < kMotors; ++m) {
        const KoPlannerMotor& entry = record.motors[m];
        if (entry.valid == 0 || entry.skip < 0) continue;
        const int32_t value = EighthCounts(entry);
        if (value != lastSent[m]) {
            lastChange[m] = vectorCounter;
            lastSent[m] = value;
            changed = true;
        } else if (type == kTypeOrdinary) {
            changed = true;
        }
        out.position[m] = value;
    }

    // 7. The vector's number.
    if (changed) {
        out.number = vectorCounter;
        ++vectorCounter;
    }

    // 8.
    plannerRecord = record;
    savedMotionType = type;
    return changed;
}

void MotionStreamer::SetStill(const StreamFields& fields, MotionTarget& target) {
    ApplyPendingRequests();
    // 1. A probe or a pending re-sync holds the acknowledgements back.
    if (fields.probePending || fields.motionHoldOff > 0) return;

    // 2. Motors reported stopped and no longer moving on the board.
    char summary[96] = "";
    size_t summaryLength = 0;
    bool delayTraced = false;
    for (int m = 0; m < kMotors; ++m) {
        if (motorStopCounts[m] == 0 || (fields.movingMotors & (1u << m)) != 0) continue;
        const uint32_t executed = fields.report.executedVector[m];
        if (vectorCounter != 0 && executed != lastChange[m]) {
            // The board has not executed the motor's last move yet: later.
            if (stillDelayTicks == 0 && !delayTraced) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "SET STILL DELAYED Mtr %d: Bfr Seq Mismatch: Ctrl %d Korvo %d\n", m,
                              static_cast<int>(executed), static_cast<int>(lastChange[m]));
                target.Trace(text);
                target.HostLog(text, kLogStillDelayed);
                stillDelayTicks = TicksAtPeriod(kStillTraceMs, fields.loopIntervalMs);
                delayTraced = true;
            }
            continue;
        }
        while (motorStopCounts[m] > 0) {
            target.SetMotorStill(m);
            --motorStopCounts[m];
        }
        const int written = std::snprintf(summary + summaryLength, sizeof summary - summaryLength,
                                          "[%d]=%d,", m, static_cast<int>(motorStopCounts[m]));
        if (written > 0) summaryLength += static_cast<size_t>(written);
    }

    // 3. The host's log names every motor set still.
    if (summaryLength > 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Motors are now set still:%s", summary);
        char line[130];
        std::snprintf(line, sizeof line, "%s\n", text);
        target.Trace(line);
        target.HostLog(text, kLogSetStill);
    }

    // 4.
    if (stillDelayTicks != 0) --stillDelayTicks;
}
