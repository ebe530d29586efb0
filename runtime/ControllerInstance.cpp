// Construction, registration with the host and the end of life of a ControllerInstance.
#include "runtime/ControllerInstance.h"

#include "StrFormat/FormatString.h"
#include "config/ConfigurationRecord.h"
#include "config/ControlInputFields.h"
#include "config/DownloadConfiguration.h"
#include "config/Registers.h"
#include "config/SharedField.h"
#include "link/DeviceLink.h"
#include "platform/Clock.h"
#include "plugin/HostCore.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/GuiHooks.h"
#include "runtime/PluginIdentity.h"
#include "runtime/UpdateCycle.h"

ControllerInstance::ControllerInstance(int instance, int pluginId_)
    : hostInstance(instance), pluginId(pluginId_) {
    deviceName = kDeviceName;
    CommandLink = new DeviceLink();
    StreamLink = new DeviceLink();
    config = new ConfigurationRecord(*this);
    downloadOnConnect = [](ControllerInstance& ci) {
        return ci.config != nullptr && DownloadConfiguration(*ci.config);
    };
    ErrorLatch.store(false);
    PerformanceFrequency.store(1.0);
    RegisterWithHost();
    // The registers first: loading replaces their initial values with the profile's.
    CreateRegisters(*this);
    config->Load();
    lastReport.Clear();
    // With the report just cleared no motor is the board's, so every motor gets its
    // configured control input.
    SetConfiguredControlInputs(*this);
    int64_t frequency = 0;
    if (platform::QueryPerformanceFrequency(&frequency)) {
        PerformanceFrequency.store(static_cast<double>(frequency));
    }
}

ControllerInstance::~ControllerInstance() { Kill(); }

void ControllerInstance::UseWaits(const platform::Waits& given) {
    waits.store(&given);
    if (CommandLink != nullptr) CommandLink->UseWaits(given);
    if (StreamLink != nullptr) StreamLink->UseWaits(given);
}

// Device, then motor and axis n for n = 0..7, then the I/O port by port (11..14): each port's
// sixteen inputs, then its eight outputs. Inputs and outputs are numbered in that order. None
// of the host's answers is examined: a failed registration leaves its handle as the host wrote
// it.
void ControllerInstance::RegisterWithHost() {
    const std::string description = std::string(kDeviceName) + " - " + kMakerWebAddress;
    HostCore::koDeviceRegister(hostInstance, pluginId, kDeviceName, description.c_str(),
                               kDeviceType, &deviceHandle);
    for (int n = 0; n < kMotors; ++n) {
        HostCore::koMotorRegister(hostInstance, n);
        HostCore::koAxisRegister(hostInstance, n);
    }
    int input = 0;
    int output = 0;
    for (int port = kFirstPort; port < kFirstPort + kPorts; ++port) {
        for (int bit = 0; bit < kInputsPerPort; ++bit, ++input) {
            const CString name = Formatted("[P{0}] Input {1}", port, bit);
            const CString desc = Formatted("{0}", input);
            HostCore::koIoRegister(deviceHandle, name.c_str(), desc.c_str(), KO_IO_INPUT,
                                   &inputSignals[input]);
            inputTags[input] = kInputTagBase | static_cast<uint32_t>(input);
            HostCore::koIoSetUserData(inputSignals[input], &inputTags[input]);
        }
        for (int bit = 0; bit < kOutputsPerPort; ++bit, ++output) {
            const CString name = Formatted("[P{0}] Output {1}", port, bit);
            const CString desc = Formatted("{0}", output);
            HostCore::koIoRegister(deviceHandle, name.c_str(), desc.c_str(), KO_IO_OUTPUT,
                                   &outputSignals[output]);
            outputTags[output] = kOutputTagBase | static_cast<uint32_t>(output);
            HostCore::koIoSetUserData(outputSignals[output], &outputTags[output]);
        }
    }
}

void ControllerInstance::Kill() {
    // From here on Start makes no timer and host messages are refused.
    killed.store(true);
    {
        // A Start running now (its one-second wait) ends first; then no timer of this
        // instance runs again, and no tick is left that could use what is released below.
        std::lock_guard<std::mutex> lifecycle(startStopLock);
        StopCycle();
    }
    // A host message that began before the flag was set may still use the links or the
    // configuration (an arm waits up to about a second): let it finish first. Such a message
    // may disconnect, but it makes no timer any more.
    while (messagesInFlight.load() > 0) platform::SleepMs(1);
    ReleaseOwnedObjects();
}

void ControllerInstance::Unload() {
    Stop();
    Kill();
}

void ControllerInstance::CloseWindows() {
    // Windows belong to the GUI thread: a close request from a host thread is carried there.
    Gui::CloseWindow(configWindow.load());
    Gui::CloseWindow(diagnosticsWindow.load());
}

void ControllerInstance::ReleaseOwnedObjects() {
    delete CommandLink;
    CommandLink = nullptr;
    delete StreamLink;
    StreamLink = nullptr;
    activeSequence.Destroy();
    // After the links (nothing sends from the record any more), before the windows.
    delete config;
    config = nullptr;
    // The configuration and diagnostics windows are destroyed on the GUI thread (deferred
    // destruction); the rigid tap window stays.
    Gui::DestroyWindow(configWindow.exchange(nullptr));
    Gui::DestroyWindow(diagnosticsWindow.exchange(nullptr));
}

int ControllerInstance::PollPeriodMs() const {
    // Used when the record cannot give a period: no record (killed), or a rate that truncates
    // below 1 Hz, which must not be divided by.
    constexpr int kFallbackPeriodMs = 10;
    const int period = config != nullptr ? config->PollPeriodMs() : 0;
    if (period < 1) {
        DebugPrint("Poll frequency %g Hz gives no timer period. Using %d ms\n",
                   config != nullptr ? ostrel::LoadShared(config->pollFrequency) : 0.0,
                   kFallbackPeriodMs);
        return kFallbackPeriodMs;
    }
    return period;
}
