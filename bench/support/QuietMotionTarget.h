// QuietMotionTarget: a streaming target for benchmarks whose machine cycles are not part of the
// measurement: synchronised outputs, threading, rigid tapping, probing and sequences do nothing.
// A benchmark derives from it and supplies the planner, the host calls and the send.
#pragma once

#include <cstdint>

#include "runtime/MotionStreamer.h"

namespace bench {

class QuietMotionTarget : public MotionTarget {
public:
    void SendSyncOutputs(int, uint32_t) override {}
    void ThreadingEnable() override {}
    void ThreadingDisable() override {}
    void StartRigidTap() override {}
    void StartProbe() override {}
    void FinishProbe() override {}
    void ServiceSequence(bool) override {}

protected:
    ~QuietMotionTarget() = default;
};

}  // namespace bench
