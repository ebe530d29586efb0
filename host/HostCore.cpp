// HostCore: state, lookups and the defaults of a fresh machine (see the header).
#include "host/HostCore.h"

#include <cstdio>
#include <cstring>

namespace korvo {

// Truncates to size - 1 bytes and always terminates; a size of 0 writes nothing.
void CopyText(char* dst, size_t size, const std::string& src) {
    if (size == 0) return;
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

HostCore& HostCore::Get() {
    // A function-local static is initialised once even when several threads call Get() together.
    static HostCore* core = new HostCore();  // never destroyed: see the header
    return *core;
}

// Now() measures nanoseconds from this epoch; ResetState moves it.
HostCore::HostCore() : epoch(std::chrono::steady_clock::now()) {
    argText.reserve(4096);  // the longest calls of a running plug-in fit without a reallocation
    for (HostInstance& inst : instances) ApplyDefaults(inst);
}

// A small three-axis machine: X, Y and Z on motors 0..2, the other axes holding their own motor
// but disabled. Enough for a plug-in to register, arm and move without any configuration.
void HostCore::ApplyDefaults(HostInstance& inst) {
    // Axis a gets motor a in its first slot, so axis 4 holds motor 4 but both stay disabled.
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        inst.axes[a].motors[0] = a;
        inst.axes[a].enabled = a < 3;
        inst.motors[a].enabled = a < 3;
    }
    inst.spindleMaxRPM[0] = 24000.0;
    inst.poundVars[KO_VAR_FEED_MODE] = 94.0;
    inst.poundVars[KO_VAR_BLOCK_VALUE] = 0.0;  // present, so the planner's writes never allocate
    inst.rigidTap.spindleDirection = 1;
}

void HostCore::ResetState() {
    started = false;
    enableEcho = true;
    durableProfiles = false;
    for (HostInstance& inst : instances) {
        // The same defaults as the constructor, so a reset machine matches a fresh one.
        inst = HostInstance{};
        ApplyDefaults(inst);
    }
    devices.clear();
    ios.clear();
    registers.clear();
    plugins.clear();
    foreignWords.clear();
    // Clears the event ring together with its sequence numbers and per-operation counts.
    events.Clear();
    log.clear();
    logSeq = 0;
    failures.clear();
    epoch = std::chrono::steady_clock::now();
    // Bumping generation makes each thread take a fresh number on its next ThreadNumber() call,
    // counted again from 1.
    ++generation;
    nextThread = 1;
}

HostInstance* HostCore::Instance(int n) {
    // Out-of-range instances give nullptr, which callers use to reject the call.
    return n >= 0 && n < KO_MAX_INSTANCES ? &instances[static_cast<size_t>(n)] : nullptr;
}

HostDevice* HostCore::Device(KoHandle h) {
    // Handle indices are 1-based: index 3 refers to devices[2], and index 0 or one past the
    // vector's size gives nullptr.
    if (h <= 0 || KO_HANDLE_KIND(h) != KO_HANDLE_KIND_DEVICE) return nullptr;
    uint32_t i = KO_HANDLE_INDEX(h);
    return i >= 1 && i <= devices.size() ? &devices[i - 1] : nullptr;
}

HostIo* HostCore::Io(KoHandle h) {
    if (h <= 0 || KO_HANDLE_KIND(h) != KO_HANDLE_KIND_IO) return nullptr;
    uint32_t i = KO_HANDLE_INDEX(h);
    return i >= 1 && i <= ios.size() ? &ios[i - 1] : nullptr;
}

HostRegister* HostCore::Register(KoHandle h) {
    if (h <= 0 || KO_HANDLE_KIND(h) != KO_HANDLE_KIND_REGISTER) return nullptr;
    uint32_t i = KO_HANDLE_INDEX(h);
    return i >= 1 && i <= registers.size() ? &registers[i - 1] : nullptr;
}

// Signal handles carry the instance in bits 16..23 and the signal id in bits 0..15.
KoHandle HostCore::SignalHandle(int instance, int id) {
    // For instance 2 and signal 5 the index is 0x20005.
    return KO_MAKE_HANDLE(KO_HANDLE_KIND_SIGNAL,
                          (static_cast<uint32_t>(instance) << 16) | static_cast<uint32_t>(id));
}

HostSignal* HostCore::Signal(KoHandle h, int* instance, int* id) {
    if (h <= 0 || KO_HANDLE_KIND(h) != KO_HANDLE_KIND_SIGNAL) return nullptr;
    const uint32_t index = KO_HANDLE_INDEX(h);
    // Bits 16 and up give the instance, the low 16 bits the signal; Instance() rejects a bad
    // instance and the id needs only an upper bound since the mask keeps it non-negative.
    const int n = static_cast<int>(index >> 16);
    const int s = static_cast<int>(index & 0xFFFF);
    HostInstance* inst = Instance(n);
    if (inst == nullptr || s >= KO_MAX_SIGNALS) return nullptr;
    if (instance) *instance = n;
    if (id) *id = s;
    return &inst->signals[static_cast<size_t>(s)];
}

// Each lookup checks the handle's kind, so the kinds are tried in turn; -1 when none resolves.
int HostCore::InstanceOf(KoHandle h) {
    if (HostDevice* d = Device(h)) return d->instance;
    if (HostIo* io = Io(h)) return io->instance;
    if (HostRegister* r = Register(h)) return r->instance;
    int n = -1;
    if (Signal(h, &n, nullptr)) return n;
    return -1;
}

int HostCore::ThreadNumber() {
    // Per-thread memory of the generation seen, so after ResetState the first call from each
    // thread takes the next number.
    thread_local uint32_t seenGeneration = 0;
    thread_local int number = 0;
    if (seenGeneration != generation) {
        seenGeneration = generation;
        number = nextThread++;
    }
    return number;
}

// steady_clock is monotonic, so times never go backwards when the wall clock changes.
int64_t HostCore::Now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                epoch)
        .count();
}

void HostCore::AddLog(int instance, const char* source, int number, const char* text) {
    // When the log is full the oldest tenth goes at once, so the erase, which moves every
    // remaining entry, runs only once per kMaxLogEntries / 10 additions.
    if (log.size() >= kMaxLogEntries) log.erase(log.begin(), log.begin() + kMaxLogEntries / 10);
    KcLogEntry e{};
    e.seq = ++logSeq;
    e.timeNs = Now();
    e.instance = instance;
    e.number = number;
    // A null source or text is stored as an empty string.
    CopyText(e.source, sizeof e.source, source ? source : "");
    CopyText(e.text, sizeof e.text, text ? text : "");
    log.push_back(e);
}

void HostCore::Trace(int instance, const std::string& text) {
    AddLog(instance, "KorvoCore", 0, text.c_str());
    // Every trace lands both in the core's log and on stderr.
    std::fprintf(stderr, "korvo-core: %s\n", text.c_str());
}

MachineProfile::Trace HostCore::ProfileTrace(int instance) {
    // The callback captures this and the instance, and routes the profile's messages through
    // Trace().
    return [this, instance](const std::string& text) { Trace(instance, text); };
}

bool HostCore::TakeFailure(const char* op, int* code) {
    // Most calls have no failure set, so they skip the lookup.
    if (failures.empty()) return false;
    auto it = failures.find(op);
    if (it == failures.end()) return false;
    *code = it->second.code;
    // A positive count runs down and the entry is removed at zero: count 2 makes the next two
    // calls fail. A negative count never decrements, so that operation keeps failing.
    if (it->second.count > 0 && --it->second.count == 0) failures.erase(it);
    return true;
}

void HostCore::SetFailure(const std::string& op, int code, int count) {
    // A count or code of 0 removes the operation's failure instead of storing it.
    if (count == 0 || code == 0) {
        failures.erase(op);
    } else {
        failures[op] = Failure{code, count};
    }
}

void HostCore::SetIoState(KoHandle h, int state) {
    HostIo* io = Io(h);
    if (io == nullptr) return;
    // Any nonzero state is stored as 1.
    io->state = state != 0 ? 1 : 0;
    HostInstance* inst = Instance(io->instance);
    if (inst == nullptr) return;
    for (HostSignal& s : inst->signals) {
        // Every signal mapped to this I/O follows it, inverted when active low: I/O state 1 on an
        // active-low signal gives 0.
        if (s.io == h) s.state = io->state ^ (s.activeLow ? 1 : 0);
    }
}

// The first axis, in axis order, that lists the motor in any slot; -1 when none does.
int HostCore::MotorAxis(const HostInstance& inst, int motor) const {
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        for (int id : inst.axes[static_cast<size_t>(a)].motors) {
            if (id == motor) return a;
        }
    }
    return -1;
}

void HostCore::FillAxisInfo(const HostInstance& inst, int axis, KoAxisInfo* out) const {
    const HostAxis& a = inst.axes[static_cast<size_t>(axis)];
    // Zeroed first, so fields not copied below read as 0; axis is used as an index without a range
    // check.
    std::memset(out, 0, sizeof *out);
    out->enabled = a.enabled ? 1 : 0;
    for (int s = 0; s < KO_AXIS_MOTOR_SLOTS; ++s)
        out->motorIds[s] = a.motors[static_cast<size_t>(s)];
    out->homeDirection = a.homeDirection;
    out->homeOffset = a.homeOffset;
    out->homeSpeedPercent = a.homeSpeedPercent;
    out->homed = a.homed ? 1 : 0;
    out->homing = a.homing ? 1 : 0;
    out->jogAccel = a.jogAccel;
    out->jogIncrement = a.jogIncrement;
    out->registered = a.registered ? 1 : 0;
    out->axis = axis;
    out->softMinimum = a.softMinimum;
    out->softMaximum = a.softMaximum;
}

void HostCore::FillMotorInfo(const HostInstance& inst, int motor, KoMotorInfo* out) const {
    const HostMotor& m = inst.motors[static_cast<size_t>(motor)];
    std::memset(out, 0, sizeof *out);
    out->enabled = m.enabled ? 1 : 0;
    // The axis is found by searching the axes' motor slots; it is not stored on the motor.
    out->axis = MotorAxis(inst, motor);
    out->countsPerUnit = m.countsPerUnit;
    out->maxVelocity = m.maxVelocity;
    out->maxAccel = m.maxAccel;
    out->valueA = m.valueA;
    out->valueB = m.valueB;
    out->flag = m.flag;
    out->registered = m.registered ? 1 : 0;
    out->homePosition = m.homePosition;
    out->position = m.position;
    out->velocity = m.velocity;
    out->stillCount = m.stillCount;
    out->motor = motor;
}

void HostCore::FillIoInfo(KoHandle h, KoIoInfo* out) {
    const HostIo* io = Io(h);
    // An unknown handle leaves the whole struct zeroed, handle included.
    std::memset(out, 0, sizeof *out);
    if (io == nullptr) return;
    out->handle = h;
    out->device = io->device;
    out->type = io->type;
    out->state = io->state;
    out->instance = io->instance;
    // -1 unless a signal maps this I/O; the lowest signal id wins.
    out->mappedSignal = -1;
    if (HostInstance* inst = Instance(io->instance)) {
        for (int s = 0; s < KO_MAX_SIGNALS; ++s) {
            if (inst->signals[static_cast<size_t>(s)].io == h) {
                out->mappedSignal = s;
                break;
            }
        }
    }
    CopyText(out->name, sizeof out->name, io->name);
    CopyText(out->description, sizeof out->description, io->description);
}

void HostCore::FillSignalInfo(int instance, int id, KoSignalInfo* out) {
    std::memset(out, 0, sizeof *out);
    HostInstance* inst = Instance(instance);
    // An invalid instance or id returns the zeroed struct.
    if (inst == nullptr || id < 0 || id >= KO_MAX_SIGNALS) return;
    const HostSignal& s = inst->signals[static_cast<size_t>(id)];
    out->signalId = id;
    out->enabled = s.enabled ? 1 : 0;
    out->activeLow = s.activeLow ? 1 : 0;
    out->mappedIo = s.io;
    out->state = s.state;
    out->instance = instance;
}

}  // namespace korvo
