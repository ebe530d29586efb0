// HostCore: the whole state of the substitute Korvo host core, behind one mutex.
//
// The plug-in calls the core from its host message threads, its GUI thread and its timer
// threads at once, and the driver (host program, tests) configures and observes it from yet
// another, so every piece of state lives here and every access takes the one mutex. The mutex
// is never held while the plug-in is called (PluginNotifier delivers outside it). The ko... and
// kc... exports are thin functions over this object; the lookups below range-check every
// instance number, index and handle, since all of them come from outside.
//
// There is one core per process (the plug-in finds it by loading the library), created on
// first use and never destroyed, so no exit-time destructor races a thread still calling in.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/EventLog.h"
#include "host/HostState.h"
#include "host/KorvoCoreControl.h"
#include "host/PluginNotifier.h"

namespace korvo {

class HostCore {
public:
    static constexpr size_t kMaxDevices = 64;
    static constexpr size_t kMaxIos = 4096;
    static constexpr size_t kMaxRegisters = 8192;
    static constexpr size_t kMaxLogEntries = 100000;

    static HostCore& Get();

    std::mutex mutex;

    // ---- Everything below: mutex held. ----
    bool started = false;
    bool enableEcho = true;
    bool durableProfiles = false;
    std::array<HostInstance, KO_MAX_INSTANCES> instances;
    std::vector<HostDevice> devices;
    std::vector<HostIo> ios;
    std::vector<HostRegister> registers;
    std::vector<PluginRegistration> plugins;
    // User data of I/O the host registers for "other plug-ins"; a deque keeps each word's
    // address stable, since the plug-in reads it through the pointer.
    std::deque<uint32_t> foreignWords;
    EventLog events;
    std::string argText;  // the argument text of the call being recorded (ArgWriter)
    std::vector<KcLogEntry> log;
    uint64_t logSeq = 0;
    PluginNotifier notifier{mutex};

    void ResetState();  // everything but the notifier's thread

    HostInstance* Instance(int n);
    HostDevice* Device(KoHandle h);
    HostIo* Io(KoHandle h);
    HostRegister* Register(KoHandle h);
    HostSignal* Signal(KoHandle h, int* instance, int* id);
    static KoHandle SignalHandle(int instance, int id);
    // The host instance a handle belongs to, or -1.
    int InstanceOf(KoHandle h);

    int ThreadNumber();
    int64_t Now() const;

    void AddLog(int instance, const char* source, int number, const char* text);
    // The core's own trace: host log (source "KorvoCore") and standard error.
    void Trace(int instance, const std::string& text);
    MachineProfile::Trace ProfileTrace(int instance);

    // Injected failure for an operation: true (and the code) when this call must fail.
    bool TakeFailure(const char* op, int* code);
    void SetFailure(const std::string& op, int code, int count);

    // The host's side of an I/O changing state: signals mapped to it follow.
    void SetIoState(KoHandle io, int state);
    // The first axis (lowest number) whose slots hold the motor, or -1.
    int MotorAxis(const HostInstance& inst, int motor) const;

    void FillAxisInfo(const HostInstance& inst, int axis, KoAxisInfo* out) const;
    void FillMotorInfo(const HostInstance& inst, int motor, KoMotorInfo* out) const;
    void FillIoInfo(KoHandle io, KoIoInfo* out);
    void FillSignalInfo(int instance, int id, KoSignalInfo* out);

private:
    HostCore();
    void ApplyDefaults(HostInstance& inst);

    struct Failure {
        int code;
        int count;
    };
    std::map<std::string, Failure> failures;
    std::chrono::steady_clock::time_point epoch;
    uint32_t generation = 1;
    int nextThread = 1;
};

// Copies text into a fixed buffer, cut to fit and always terminated.
void CopyText(char* dst, size_t size, const std::string& src);

}  // namespace korvo
