// ControllerInstance: the plug-in's whole state for one OSTREL board driven on behalf of one
// host instance.
//
// One object per host instance number 0..5, built on the GUI thread by the instance table and
// used from then on by three kinds of threads without a lock around the object: host threads
// (messages), the GUI thread (start, stop, windows) and the instance's timer thread (the update
// cycle). Every field that one thread hands to another is an atomic; everything else is owned
// by one thread at a time. The operations of the other layers (connection, arming, download,
// status processing, machine cycles) are members declared here and defined in their own files
// in link/, config/, runtime/ and cycles/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "config/NamedRegister.h"
#include "cycles/ActiveSequence.h"
#include "cycles/Homing.h"
#include "cycles/SequenceHold.h"
#include "cycles/Spindle.h"
#include "host/KorvoCore.h"
#include "platform/Ipv4Text.h"
#include "platform/Waits.h"
#include "runtime/ControlInputSlots.h"
#include "runtime/DigitalIo.h"
#include "runtime/LinkHealth.h"
#include "runtime/MotionStreamer.h"
#include "runtime/Mpgs.h"
#include "runtime/RegisterValues.h"
#include "runtime/ReportSnapshot.h"
#include "runtime/StatusProcessor.h"
#include "runtime/TickTiming.h"
#include "runtime/UpdateCycle.h"

class ConfigurationRecord;
class DeviceLink;
// A window of the instance, opaque here (runtime/GuiHooks.h).
struct InstanceWindow;

class ControllerInstance {
public:
    static constexpr int kMotors = 8;
    static constexpr int kAxes = 8;
    static constexpr int kInputs = 64;
    static constexpr int kOutputs = 32;
    static constexpr int kFirstPort = 11;
    static constexpr int kPorts = 4;
    static constexpr int kInputsPerPort = 16;
    static constexpr int kOutputsPerPort = 8;
    static constexpr uint32_t kInputTagBase = 0x77620000u;
    static constexpr uint32_t kOutputTagBase = 0x77628000u;
    static constexpr int kDeviceType = 0x1C7B;
    static constexpr int kReportBytes = 404;
    static constexpr int kPacketBytes = 1200;
    // The timer period while disconnected.
    static constexpr int kSlowPeriodMs = 333;

    // Constructs and registers with the host. GUI thread.
    ControllerInstance(int instance, int pluginId);
    ~ControllerInstance();
    ControllerInstance(const ControllerInstance&) = delete;
    ControllerInstance& operator=(const ControllerInstance&) = delete;

    // Starts the update cycle. GUI thread. Returns 0.
    int Start();
    // Stops the update cycle. GUI or host thread. Returns 0; from then on the instance is
    // disarmed, disconnected and no tick of it runs until the next Start.
    int Stop();
    // Ends the update cycle for good (no timer of this instance runs again, also against a Start
    // running at the same moment), waits for the host messages already counted in, then
    // releases the owned objects; safe to repeat. The object stays usable for Unload. Any
    // thread but a tick's; blocks up to a running Start (about a second) plus those messages.
    void Kill();
    // Stop, then Kill. Called before deletion at unload.
    void Unload();

    // One tick of the update cycle. Timer thread.
    void Tick();
    // The timer's callback: one tick, counted so that Stop can wait for it.
    void TimerTick();
    // Replaces the periodic timer; periodMs < 0 means the period of the configured poll rate.
    // Any thread, including the timer's own tick. Replacements are serialised, so a started
    // instance has exactly one timer, at the period asked for last; between Stop (or Kill) and
    // the next Start none is made. Blocks up to two replacements' 500 ms margins, except in a
    // tick whose own timer another thread is replacing: that tick returns at once and leaves
    // the new timer to the other thread.
    void SetTimer(int periodMs);
    // Hands the instance the pauses it and the link operations it runs take their fixed waits
    // from (the second before a start, the timer replacement's margin, the settle times of the
    // links and the download). The real ones until then. Before Start, while no tick runs; the
    // object must outlive the instance.
    void UseWaits(const platform::Waits& waits);
    // A fixed pause of ms milliseconds through the instance's waits. Any thread.
    void Pause(uint32_t ms) const { waits.load()->Pause(ms); }
    // The timer period of the configured poll rate, in milliseconds (at least 1).
    int PollPeriodMs() const;
    // A time in milliseconds as a count of this instance's ticks (integer division).
    uint32_t TicksFor(uint32_t milliseconds) const {
        return TicksAtPeriod(milliseconds, loopInterval.load(std::memory_order_relaxed));
    }

    // True once Kill has run: the configuration, links and sequence are gone, and host
    // messages that still reach the instance must do nothing.
    bool IsKilled() const { return killed.load(std::memory_order_acquire); }
    // Host messages bracket their work with these: EnterMessage counts the message in and is
    // false once Kill has begun (the message must then do nothing); Kill waits until every
    // counted message has left before it releases anything. Any thread.
    bool EnterMessage() {
        messagesInFlight.fetch_add(1);
        if (!killed.load()) return true;
        messagesInFlight.fetch_sub(1);
        return false;
    }
    void LeaveMessage() { messagesInFlight.fetch_sub(1); }
    // A piece of work counted in for its whole run: a host message, a window's event handler,
    // a window refresh. Entered() is false (and nothing counted) once Kill has begun: the work
    // must then do nothing, since the configuration and links may be gone.
    class WorkScope {
    public:
        explicit WorkScope(ControllerInstance& owner)
            : instance(owner), entered(owner.EnterMessage()) {}
        ~WorkScope() {
            if (entered) instance.LeaveMessage();
        }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;
        bool Entered() const { return entered; }

    private:
        ControllerInstance& instance;
        const bool entered;
    };

    // ---- Ownership and host binding ----
    ConfigurationRecord* config = nullptr;
    // The running machine-cycle sequence (probing, rigid tapping, torch set-up), if any.
    ActiveSequence activeSequence;
    // Window slots: written on the GUI thread, cleared by Kill on a host thread, read by the
    // tick's refresh; each is one atomic pointer. Only the GUI side knows what a window is.
    std::atomic<InstanceWindow*> configWindow{nullptr};
    std::atomic<InstanceWindow*> diagnosticsWindow{nullptr};
    std::atomic<InstanceWindow*> rigidTapWindow{nullptr};
    int hostInstance = 0;
    KoHandle deviceHandle = 0;
    int pluginId = 0;

    // ---- Host registers (CreateRegisters; KO_HANDLE_NONE where the host refused one) ----
    KoHandle encoderRegisters[kEncoderRegisterCount] = {};       // "VENC_0".."VENC_15"
    KoHandle analogRegisters[kAnalogRegisterCount] = {};         // "VADC_0".."VADC_7"
    KoHandle floatFromBoardRegisters[kFloatRegisterCount] = {};  // "VDRO_2050".."VDRO_2099"
    KoHandle floatToBoardRegisters[kFloatRegisterCount] = {};    // "VDRO_2000".."VDRO_2049"
    KoHandle ledFromBoardRegisters[kLedRegisterCount] = {};      // "VLED_2050".."VLED_2081"
    KoHandle ledToBoardRegisters[kLedRegisterCount] = {};        // "VLED_2000".."VLED_2031"
    // Indexed by NamedRegister.
    KoHandle namedRegisters[kNamedRegisterCount] = {};

    // ---- Host information caches (refreshed each tick) ----
    KoAxisInfo axisInfo[kAxes] = {};
    KoMotorInfo motorInfo[kMotors] = {};

    // ---- I/O registration ----
    KoHandle inputSignals[kInputs] = {};
    KoHandle outputSignals[kOutputs] = {};
    // The host keeps a pointer to each tag, so they live as long as the instance.
    uint32_t outputTags[kOutputs] = {};
    uint32_t inputTags[kInputs] = {};

    // ---- Identity of the connected board ----
    std::string deviceName;
    // Empty until a board is found; read and written whole from any thread (Text() formats).
    platform::AtomicIpv4Address adapterAddress;
    platform::AtomicIpv4Address boardAddress;
    // The accepted board's address (network order), stored before `connected` is set. Threads
    // other than the connection's own read this rather than boardAddress, which the connection
    // rewrites and a disconnect clears at any moment; it keeps its value after a disconnect.
    std::atomic<uint32_t> boardIp{0};
    uint32_t boardSerial = 0;
    uint16_t firmwareVersion = 0;
    uint16_t fpgaVersion = 0;
    uint16_t boardId = 0;

    // ---- Update cycle ----
    std::atomic<uint32_t> tickCount{0};
    std::atomic<uint32_t> timerId{0};
    // Both links exist from construction to Kill (no socket until the first connection
    // attempt opens them), so a window never finds a link pointer replaced under it.
    DeviceLink* CommandLink = nullptr;
    DeviceLink* StreamLink = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<bool> armed{false};
    // Set when the plug-in itself has sent a disarm (a stop, a configuration download, the
    // host's disable) and cleared by the next accepted arm: the board's disarm that follows is
    // the plug-in's own, not a fault of the board, though `armed` may still say the host wants
    // the drives armed.
    std::atomic<bool> disarmSent{false};
    std::atomic<bool> configPending{false};
    std::atomic<uint32_t> silenceTicks{0};
    // This instance's timer period in milliseconds; 10 before its first timer. Its countdowns
    // and time-outs are counted at it: with several instances the process-wide LoopInterval
    // is whichever period was set last, and a connected neighbour's 4 ms would stretch this
    // instance's one-second connection attempts at 333 ms to 83 s.
    std::atomic<int> loopInterval{10};
    std::atomic<uint32_t> sessionId{0};
    // Ticks left until the board must report itself armed (after an arm, a disarm or a
    // configuration download); counted down by the tick.
    std::atomic<uint32_t> armCheckTicks{0};
    // Set while ArmDrives waits for the board's answer to an arm and synchronises the host:
    // the board may already report itself armed, but the host's planner still holds what it
    // held before (the rest of a move cut off by a disarm) until the arm clears it. Motion
    // streaming holds meanwhile. Host threads set it; the tick reads it.
    std::atomic<bool> armInProgress{false};
    // Set with the countdown of an accepted arm, cleared before a disarm's or a download's:
    // only an arm the host asked for is judged when the countdown ends.
    std::atomic<bool> armCheckJudgesArm{false};
    // ---- Arming and session control ----
    // Bit i = host axis i is disabled while the machine stays armed ("AXIS_DISABLE_BITS").
    std::atomic<uint16_t> axisDisableOverride{0};
    // A disarm asks the tick to clear its output packet (every field from offset 12 on, then
    // the configured control inputs): the packet belongs to the timer thread, the disarm runs
    // on a host thread. Taken by the tick's arm check.
    std::atomic<bool> disarmPacketReset{false};
    // Host signal states routed by host message 1018: the MPG gate (signal 1114; MPGs are live
    // while it is off), the spindle switch and direction, and torch height control mode.
    std::atomic<bool> mpgInhibit{false};
    std::atomic<bool> spindleOn{false};
    std::atomic<int> spindleDirection{1};
    std::atomic<bool> thcModeEnabled{false};
    // Ticks until the host's positions are re-synchronised with the board's; while not 0 no
    // motion is streamed. Set by any thread (slave sync, aborts, the board's FORCE_SYNC).
    std::atomic<int32_t> motionHoldOff{0};
    // One connection attempt over all adapters: discovery, identity check, both links opened,
    // configuration download and session start. Returns connected. Timer thread, only while
    // not connected; blocks the tick (about 250 ms per adapter, more with a download).
    bool ConnectToBoard();
    // The configuration download a connection runs before it starts the session: the runtime
    // hands it to the connection (the link layer knows no configuration). True when the board
    // took the whole configuration.
    bool (*downloadOnConnect)(ControllerInstance&) = nullptr;
    // The last status report (404 bytes); every reader gets a whole one.
    ReportSnapshot lastReport;
    // The per-tick OUTPUT_UPDATE packet; written by the timer thread (and by whoever holds the
    // instance while no timer runs).
    alignas(4) uint8_t outputPacket[kPacketBytes] = {};
    // Bits of the output packet's control word (offset 72) asked for by threads that do not own
    // the packet (0x08 positions changed by a slave sync, 0x10 abort): the tick takes them with
    // an exchange to 0 and ORs them into the packet it sends next.
    std::atomic<uint32_t> controlWordRequests{0};

    // ---- Status processing and tick timing ----
    // Bit m = motor m's output is driven; computed at every arm, read by status processing.
    std::atomic<uint16_t> outputEnableMask{0};
    // Bit m = the board reports motor m moving (kept by status processing).
    std::atomic<uint16_t> movingMotors{0};
    // A status report arrived in this tick (motion is streamed only then). Timer thread.
    bool reportReceivedThisTick = false;
    // The address (network order) the board's datagrams of this tick came from: the output
    // packet goes back there, so the tick never reads boardAddress, which other threads clear.
    // Timer thread.
    uint32_t reportSender = 0;
    // Datagrams received from the board in the last whole second (diagnostics).
    std::atomic<double> receivedPacketsPerSecond{0.0};
    // Late and lost reports, dropped datagrams and session restarts (diagnostics). Counted by
    // the timer thread, read by any.
    LinkHealth linkHealth;
    // Status processing's own state: previous velocities, report timing, spindle averaging.
    StatusProcessor statusProcessor;
    // This instance's refresh and rate-check periods (mirrored into the process-wide values).
    TickTiming tickTiming;
    // Step 6 of a connected tick: drains the StreamLink and processes every datagram. Timer
    // thread.
    void ProcessStatus();
    // Leaves the connected state: "ERROR: OSTREL disconnected", slow period. Any thread.
    void Disconnect();
    // The host takes the board's last reported positions; ends a pending re-sync. Any thread.
    void SyncPositions();
    // About every 100 ms of tick time: the windows and the board-to-host registers. Timer
    // thread.
    void RefreshHost();

    // ---- Motion streaming ----
    // The planner record, vector numbers, stop counts, pause and packet sequence of the motion
    // stream, with its statistics. Timer thread (RequestReset and the statistics: any thread).
    MotionStreamer motionStreamer;
    // ---- Homing ----
    // The axes and motors homing (no motion is streamed while an axis homes), the wait before
    // supervision and the control inputs homing asks the tick to send.
    HomingCycle homing;
    // A controller-run sequence drives the motors: no motion is streamed meanwhile. Each
    // holder (a rigid tap, a torch set-up, the configuration window) gives back only its own
    // claim.
    SequenceHold sequenceHold;
    // The configuration window's claim: held while the window is shown (its test moves).
    SequenceHold::Claim configWindowHold;
    // A window asks the tick to write every motor's configured control input again (the
    // configuration window's Cancel undoes a test motion's routing). Taken by the tick.
    std::atomic<bool> configuredInputsRequest{false};
    // The test move's routing of a tested motor's followers to its channel (configuration
    // window, GUI thread), taken by the tick into the output packet.
    ControlInputSlots testMotionRouting;
    // A probe waits for its trigger: motor-stop acknowledgements wait meanwhile.
    std::atomic<bool> probePending{false};
    // ---- Spindle ----
    // commandRPM, the value last applied (lastSpindleOutput) under its own lock, and the
    // spindle motor's control input handed to the tick.
    SpindleControl spindle;
    // The Z motor's control input torch height control asks the tick to send (handed to the
    // board's planner, or back to its configured one); taken with an exchange to 0.
    std::atomic<uint64_t> torchControlInput{0};

    // ---- Digital outputs ----
    // Bit n = output n as the host last commanded it.
    std::atomic<uint32_t> hostOutputWord{0};
    // Bit n = output n switched on by hand in the diagnostics window.
    std::atomic<uint32_t> manualOutputWord{0};
    // Bit n set when the host has mapped output n to one of its signals.
    std::atomic<uint32_t> mappedOutputMask{0};
    // The word most recently placed in an output packet.
    std::atomic<uint32_t> lastOutputWord{0};
    // Set while the tick composes the output word: threads that change an output word yield
    // meanwhile, so their change lands in the next tick's word.
    std::atomic<bool> outputBusy{false};
    // Synchronised outputs the board has not confirmed yet. Timer thread.
    SyncOutputRing syncOutputs;

    // ---- Register values and MPGs (timer thread) ----
    // The host-to-board float values last sent, and the choice of the packet's float slots.
    FloatSlotChooser registerValues;
    // The MPGs' reference counts.
    MpgFollower mpgs;
    // A value for the output packet's spindle analog field (offset 68) asked for by a thread
    // that does not own the packet (the torch height speed factor from a register write): the
    // float's bits in the low word, bit 32 set while one is pending. The tick takes it with an
    // exchange to 0 and writes it into the packet it sends next.
    std::atomic<uint64_t> spindleAnalogRequest{0};

private:
    void RegisterWithHost();
    // Asks the open windows to close (a request they may veto). Any thread.
    void CloseWindows();
    // Kills the timer for good, also against a tick that replaces it at the same moment, and
    // waits for every tick of the instance to end. Caller holds startStopLock.
    void StopCycle();
    // Takes the right to replace the timer; false for a tick whose own timer another thread is
    // killing right now (that thread then makes the new one).
    bool AcquireTimerSlot(std::unique_lock<std::mutex>& lock);
    // With the slot taken: kills the present timer (never waiting for the calling tick itself),
    // waits marginMs, and starts one at the period asked for last unless the cycle is
    // stopping. Gives the slot back; returns the new timer's id or 0.
    uint32_t ReplaceTimer(std::unique_lock<std::mutex>& lock, uint32_t marginMs, bool startNew);
    // True while the instance has a timer, is replacing it, or runs a tick.
    bool CycleRunning();
    // Disarms and leaves the connection when connected (Stop).
    void DisarmAndDisconnect();
    // Steps 17-19 of a full tick: measured time, host refresh, packet-rate check.
    void MeasureTick();
    void CheckPacketRates();
    // Kill's work: every owned object released once, each pointer cleared.
    void ReleaseOwnedObjects();

    // Set while no timer may be made: from Stop or Kill until the next Start. Written under
    // startStopLock (and timerLock), read under timerLock.
    std::atomic<bool> timerStopping{false};
    // Serialises Start, Stop and Kill, which the GUI thread and host threads may run together.
    std::mutex startStopLock;
    std::atomic<int> ticksRunning{0};

    // Replacing the timer: one thread at a time holds the slot (timerBusy). The kill of the old
    // timer happens outside the lock, since it waits for that timer's running tick, which may
    // itself be waiting here to replace its timer: timerBeingKilled tells such a tick to step
    // aside. requestedPeriod is the period the latest caller asked for.
    std::mutex timerLock;
    std::condition_variable timerSlotFree;
    bool timerBusy = false;               // under timerLock
    uint32_t timerBeingKilled = 0;        // under timerLock
    int requestedPeriod = kSlowPeriodMs;  // under timerLock

    std::atomic<const platform::Waits*> waits{&platform::RealWaits::Get()};
    std::atomic<bool> killed{false};
    std::atomic<int> messagesInFlight{0};
};
