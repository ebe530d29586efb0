// Host-signal lookups for the configuration (see PrepareConfigurationSignals.h).
#include "config/PrepareConfigurationSignals.h"

#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"

namespace {

constexpr int kNotMapped = -1;
constexpr int kActiveLowBit = 0x8000;

// The input number written as the I/O's description at registration: decimal digits only, no
// sign, no blanks, below the input count. -1 for anything else, so a text the host changed or
// cut can never name an input that does not exist.
int InputNumberFromDescription(const char* text, int inputCount) {
    if (text == nullptr || text[0] == '\0') return -1;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value >= inputCount) return -1;
    }
    return value;
}

}  // namespace

int InputForSignal(ControllerInstance& instance, int signalId) {
    KoHandle signal = KO_HANDLE_NONE;
    if (HostCore::koSignalGetHandle(instance.hostInstance, signalId, &signal) != KO_OK) {
        return kNotMapped;
    }
    KoSignalInfo info{};
    if (HostCore::koSignalGetInfoStruct(signal, &info) != KO_OK) return kNotMapped;
    if (info.enabled == 0) return kNotMapped;

    KoIoInfo io{};
    if (info.mappedIo == KO_HANDLE_NONE ||
        HostCore::koIoGetInfoStruct(info.mappedIo, &io) != KO_OK) {
        return kNotMapped;
    }
    // Only this instance's own inputs have a number the board knows.
    if (io.device != instance.deviceHandle || io.type != KO_IO_INPUT) return kNotMapped;
    io.description[sizeof io.description - 1] = '\0';
    const int input = InputNumberFromDescription(io.description, ControllerInstance::kInputs);
    if (input < 0) return kNotMapped;
    return info.activeLow != 0 ? (input | kActiveLowBit) : input;
}

void RefreshMappedOutputs(ControllerInstance& instance) {
    uint32_t mask = 0;
    for (int n = 0; n < ControllerInstance::kOutputs; ++n) {
        KoIoInfo io{};
        if (HostCore::koIoGetInfoStruct(instance.outputSignals[n], &io) != KO_OK) continue;
        if (io.mappedSignal >= 0) mask |= 1u << n;
    }
    instance.mappedOutputMask.store(mask);
}
