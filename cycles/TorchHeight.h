// Torch height control (THC) of a plasma cutter: the set-up sequence OLTTHCSetup and the
// enable and disable of THC_CONTROL.
//
// In torch height mode the host's spindle-on signal means torch on. Turning it on creates the
// set-up: it holds the host's motion until the board's buffer is empty, sends the enable form
// of THC_CONTROL (the XY motors, the four inputs, the eight "THC_..." registers, the Z motor),
// hands Z to the board's own planner, and waits until the board has probed the material,
// pierced and let Z rest; then the host's motion goes on while the board regulates the height.
// Turning the signal off sends the disable form and gives Z back to the host.
//
// Like HomingCycle, the decisions own only their own state; the instance's values come through
// a ThcTarget, so every decision runs in unit tests without a host, a board or a timer.
//
// Threads: construction, Start and DisableTorchHeightControl run on the host thread that
// delivers the signal or the register change, and block it while the board answers (up to a
// second). Poll, Finish and the destructor run wherever the active sequence is serviced or
// destroyed (the tick, an abort). Every instance field the target touches is an atomic or a
// request the tick takes.
#pragma once

#include <cstdint>
#include <memory>

#include "config/NamedRegister.h"
#include "cycles/MotionSequence.h"
#include "host/KorvoCore.h"
#include "link/BoardCommands.h"
#include "link/Packets.h"

class ThcTarget {
public:
    virtual ~ThcTarget() = default;
    // ---- Host ----
    // koAxisGetInfoStruct; false when the host has no such axis.
    virtual bool AxisRecord(int axis, KoAxisInfo& info) = 0;
    // The input behind a host input signal as InputForSignal finds it, or -1.
    virtual int InputForSignal(int signal) = 0;
    // koRegGetValue of a named register; false when it cannot be read (`handle` is then the
    // register's handle, for the trace).
    virtual bool ReadRegister(NamedRegister which, double& value, int& handle) = 0;
    virtual void ReportError(const char* text) = 0;
    virtual void Trace(const char* text) = 0;

    // ---- Board ----
    virtual CommandResult ThcEnable(const ostrel::ThcControlPacket& packet) = 0;
    virtual CommandResult ThcDisable() = 0;

    // ---- Instance ----
    virtual void SetSequenceHold(bool hold) = 0;
    // motionPaused: no new motion until the board's buffer is empty.
    virtual void PauseMotion() = 0;
    // Motor m follows the board's own planner (source 1, its configured index and gain), or
    // its configured control input again.
    virtual void HandZToBoard(int motor) = 0;
    virtual void RestoreControlInput(int motor) = 0;
    // The output packet's field at offset 68 becomes 0.0 and the commanded spindle speed 0.
    virtual void ZeroSpindleCommand() = 0;
    // Bit 0x08 of the output packet's control word: positions changed outside the stream.
    virtual void MarkPositionsChanged() = 0;
    virtual void SetMotionHoldOff(uint32_t ms) = 0;
    // The motors the board reports moving and the homing word of its last report.
    virtual uint16_t MovingMotors() = 0;
    virtual uint16_t HomingWord() = 0;
    // "N ms of ticks".
    virtual int32_t TicksFor(uint32_t ms) = 0;
};

// The set-up sequence (kind 2). Owns its target.
class OLTTHCSetup final : public OLTMotionSequence {
public:
    static constexpr int kZAxis = 2;
    static constexpr uint32_t kWaitMs = 500;

    OLTTHCSetup(ControllerInstance& owner, bool thcModeEnabled, std::unique_ptr<ThcTarget> target);
    ~OLTTHCSetup() override;

    // EnableTorchHeightControl: the enable form to the board.
    bool Start() override;
    bool Poll() override;
    bool Finish() override;

    int ZMotor() const { return zMotor; }
    int32_t WaitTicks() const { return waitTicks; }

    // The enable form as Start sends it (header and enable byte set by the send). False with
    // the operator's error reported when no X or Y motor is enabled.
    static bool BuildEnableForm(ThcTarget& target, int zMotor, ostrel::ThcControlPacket& out);

private:
    // The holds released and the board told the positions changed ("THC Setup Sequence
    // ended").
    void Release();

    std::unique_ptr<ThcTarget> target;
    int zMotor = -1;
    int32_t waitTicks = 0;
    bool released = false;
};

// The disable form to the board; on acceptance Z goes back to the host. False (with the
// operator's error) when the board refused or did not answer.
bool DisableTorchHeightControl(ThcTarget& target);
