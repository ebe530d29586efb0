// A small Korvo plug-in for testing the host program without the real plug-in.
//
// It behaves as a motion plug-in must towards its host: it loads the host core from the working
// directory by full path on koPluginLoad, calls core_start, resolves the operations it uses by
// name and registers itself; koPluginInit registers a device with two inputs, two outputs (with
// user data words), one register and two motors and axes. Started, it runs a 5 ms tick thread
// that pulls planner cycles and reports every planned position straight back (a perfect
// machine), and confirms stopped motors with koMotionSetStill. Its reactions to host messages
// are chosen to be visible in the host's state: the host log records each entry point and
// message, an enable sets the last-error text to "armed", a register value of 100 or more
// disables the machine with an error, and an output message mirrors the output onto input 0.
// Every message returns its id less 1000 (8 for MSG_ENABLE_CHANGED), and 100 more through
// koPluginAsyncMsg, so the host program's script can tell which answer it read. Message 1099
// logs a text of param1 bytes full of quotes and backslashes (LongText).
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "host/KorvoCore.h"

namespace {

struct Core {
    decltype(&::core_start) start = nullptr;
    decltype(&::koPluginRegister) pluginRegister = nullptr;
    decltype(&::koDeviceRegister) deviceRegister = nullptr;
    decltype(&::koIoRegister) ioRegister = nullptr;
    decltype(&::koIoSetUserData) ioSetUserData = nullptr;
    decltype(&::koIoSetState) ioSetState = nullptr;
    decltype(&::koRegRegister) regRegister = nullptr;
    decltype(&::koRegGetValue) regGetValue = nullptr;
    decltype(&::koMotorRegister) motorRegister = nullptr;
    decltype(&::koAxisRegister) axisRegister = nullptr;
    decltype(&::koCntlEnable) cntlEnable = nullptr;
    decltype(&::koCntlSetLastError) cntlSetLastError = nullptr;
    decltype(&::koCntlLog) cntlLog = nullptr;
    decltype(&::koMotionCyclePlannerEx) cyclePlanner = nullptr;
    decltype(&::koMotionSetPos) setPos = nullptr;
    decltype(&::koMotionSetStill) setStill = nullptr;
    decltype(&::koProfileWriteString) profileWriteString = nullptr;
    decltype(&::koProfileGetString) profileGetString = nullptr;
} core;

struct Instance {
    KoHandle device = 0;
    KoHandle inputs[2] = {};
    KoHandle outputs[2] = {};
    uint32_t tags[4] = {};
    KoHandle reg = 0;
    std::thread ticker;
    std::atomic<bool> running{false};
};

Instance instances[KO_MAX_INSTANCES];
std::mutex startLock;

void Log(int n, const std::string& text) {
    if (core.cntlLog) core.cntlLog(n, text.c_str(), "TestPlugin", 1);
}

template <class Fn>
bool Resolve(void* lib, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(dlsym(lib, name));
    return *out != nullptr;
}

void Tick(int n) {
    Instance& inst = instances[n];
    while (inst.running) {
        KoPlannerRecord record;
        // A few cycles per tick: the machine keeps pace with a millisecond planner.
        for (int k = 0; k < 5; ++k) {
            if (core.cyclePlanner(n, &record) != KO_OK) break;
            for (int m = 0; m < KO_MAX_MOTORS; ++m) {
                const KoPlannerMotor& e = record.motors[m];
                if (e.valid == 0 || e.skip < 0) continue;
                core.setPos(n, m, e.position + e.offset);
                if (record.motionType == KO_MOTION_MOTOR_STOP && e.stopReport != 0) {
                    core.setStill(n, m);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StopTicker(int n) {
    std::lock_guard lock(startLock);
    Instance& inst = instances[n];
    inst.running = false;
    if (inst.ticker.joinable()) inst.ticker.join();
}

// The text message 1099 logs: `length` bytes of a repeating pattern with quotes and backslashes
// (the test of the host program builds the same text).
std::string LongText(int length) {
    static const char pattern[] = "long \"quoted\" \\text\\ ";
    std::string out;
    for (int i = 0; i < length; ++i) out.push_back(pattern[i % (sizeof pattern - 1)]);
    return out;
}

int Dispatch(int n, int message, int p1, int p2) {
    if (n < 0 || n >= KO_MAX_INSTANCES) return 0;
    Instance& inst = instances[n];
    Log(n, "msg " + std::to_string(message) + " " + std::to_string(p1) + " " + std::to_string(p2));
    switch (message) {
        case MSG_START: {
            std::lock_guard lock(startLock);
            if (!inst.running) {
                inst.running = true;
                inst.ticker = std::thread(Tick, n);
            }
            break;
        }
        case MSG_STOP:
            StopTicker(n);
            break;
        case MSG_ENABLE_CHANGED:
            if (p1 != 0) core.cntlSetLastError(n, "armed");
            break;
        case MSG_REGISTER_CHANGED: {
            double v = 0.0;
            if (p1 == inst.reg && core.regGetValue(p1, &v) == KO_OK && v >= 100.0) {
                core.cntlEnable(n, 0);
                core.cntlSetLastError(n, "ERROR: TEST_REG too large");
            }
            break;
        }
        case MSG_OUTPUT_CHANGED:
            if (p1 == inst.outputs[0] || p1 == inst.outputs[1]) core.ioSetState(inst.inputs[0], p2);
            break;
        case 1099: {
            Log(n, LongText(p1));
            break;
        }
        default:
            break;
    }
    return message - 1000;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int koPluginLoad(int pluginHandle) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return -17;
    std::string path = std::string(cwd) + "/libKorvoCore.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return -17;
    bool ok = Resolve(lib, "core_start", &core.start) &&
              Resolve(lib, "koPluginRegister", &core.pluginRegister) &&
              Resolve(lib, "koDeviceRegister", &core.deviceRegister) &&
              Resolve(lib, "koIoRegister", &core.ioRegister) &&
              Resolve(lib, "koIoSetUserData", &core.ioSetUserData) &&
              Resolve(lib, "koIoSetState", &core.ioSetState) &&
              Resolve(lib, "koRegRegister", &core.regRegister) &&
              Resolve(lib, "koRegGetValue", &core.regGetValue) &&
              Resolve(lib, "koMotorRegister", &core.motorRegister) &&
              Resolve(lib, "koAxisRegister", &core.axisRegister) &&
              Resolve(lib, "koCntlEnable", &core.cntlEnable) &&
              Resolve(lib, "koCntlSetLastError", &core.cntlSetLastError) &&
              Resolve(lib, "koCntlLog", &core.cntlLog) &&
              Resolve(lib, "koMotionCyclePlannerEx", &core.cyclePlanner) &&
              Resolve(lib, "koMotionSetPos", &core.setPos) &&
              Resolve(lib, "koMotionSetStill", &core.setStill) &&
              Resolve(lib, "koProfileWriteString", &core.profileWriteString) &&
              Resolve(lib, "koProfileGetString", &core.profileGetString);
    if (!ok) return -13;
    core.start();
    Log(0, "load");
    core.pluginRegister(pluginHandle, "Tester", "Test plug-in", "1.0", KO_PLUGIN_TYPE_MOTION);
    return 0;
}

__attribute__((visibility("default"))) int koPluginInit(int n, int pluginId) {
    if (n < 0 || n >= KO_MAX_INSTANCES) return 0;
    Instance& inst = instances[n];
    core.deviceRegister(n, pluginId, "TESTDEV", "test device", KO_DEVICE_TYPE_MOTION, &inst.device);
    const char* names[4] = {"In 0", "In 1", "Out 0", "Out 1"};
    for (int k = 0; k < 4; ++k) {
        KoHandle* h = k < 2 ? &inst.inputs[k] : &inst.outputs[k - 2];
        core.ioRegister(inst.device, names[k], std::to_string(k % 2).c_str(),
                        k < 2 ? KO_IO_INPUT : KO_IO_OUTPUT, h);
        inst.tags[k] = (k < 2 ? 0x77620000u : 0x77628000u) | static_cast<uint32_t>(k % 2);
        core.ioSetUserData(*h, &inst.tags[k]);
    }
    core.regRegister(inst.device, "TEST_REG", "a test register", KO_REG_FLAGS_PLUGIN, &inst.reg);
    for (int m = 0; m < 2; ++m) {
        core.motorRegister(n, m);
        core.axisRegister(n, m);
    }
    char value[20];
    core.profileGetString(n, "Test", "Inits", value, sizeof value, "0");
    core.profileWriteString(n, "Test", "Inits", std::to_string(std::atoi(value) + 1).c_str());
    Log(n, "init " + std::to_string(pluginId));
    return 0;
}

__attribute__((visibility("default"))) int koPluginCleanup(int n) {
    if (n < 0 || n >= KO_MAX_INSTANCES) return 0;
    StopTicker(n);
    Log(n, "cleanup");
    return 0;
}

__attribute__((visibility("default"))) int koPluginMsg(int n, int message, int p1, int p2) {
    return Dispatch(n, message, p1, p2);
}

__attribute__((visibility("default"))) int koPluginAsyncMsg(int n, int message, int p1, int p2) {
    return Dispatch(n, message, p1, p2) + 100;
}

__attribute__((visibility("default"))) int koPluginConfig(int n) {
    Log(n, "config");
    return 0;
}

__attribute__((visibility("default"))) int koPluginDiag(int n) {
    Log(n, "diag");
    return 0;
}

__attribute__((visibility("default"))) int koPluginProbe(int) { return 0; }

__attribute__((visibility("default"))) int koPluginUnload(int) {
    for (int n = 0; n < KO_MAX_INSTANCES; ++n) StopTicker(n);
    Log(0, "unload");
    return 0;
}

}  // extern "C"
