// Digital inputs, outputs and synchronised outputs of an instance (see DigitalIo.h).
#include "runtime/DigitalIo.h"

#include <cstring>
#include <thread>

#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace digitalio {

int OutputNumberFromUserData(uint32_t userData) {
    if ((userData >> 16) != kTag) return -1;
    const uint32_t low = userData & 0xFFFFu;
    if ((low & kOutputBit) == 0) return -1;
    const uint32_t port = (low >> 3) & 0xFFFu;
    const uint32_t bit = low & 7u;
    if (port > 3) return -1;
    return static_cast<int>(port * 8 + bit);
}

}  // namespace digitalio

void SyncOutputRing::Store(uint32_t changed, uint32_t values) {
    if (changed == 0) return;
    // The ring is full: the entry about to be overwritten is the oldest outstanding one, and
    // confirmation goes on with the next oldest rather than with the newest.
    if (entries[writeIndex].changed != 0 && writeIndex == readIndex) readIndex = Next(readIndex);
    entries[writeIndex] = {changed, values};
    writeIndex = Next(writeIndex);
}

int SyncOutputRing::Pending() const {
    int n = 0;
    for (const Entry& e : entries) n += e.changed != 0 ? 1 : 0;
    return n;
}

namespace {

// The output a host I/O handle stands for, or -1. The user data is the pointer the plug-in
// gave at registration; an I/O of another plug-in has a pointer of its own or none.
int OutputOf(KoHandle io) {
    void* data = nullptr;
    if (HostCore::koIoGetUserData(io, &data) != KO_OK || data == nullptr) return -1;
    uint32_t word = 0;
    std::memcpy(&word, data, sizeof word);
    return digitalio::OutputNumberFromUserData(word);
}

void WaitWhileComposing(const ControllerInstance& instance) {
    while (instance.outputBusy.load(std::memory_order_acquire)) std::this_thread::yield();
}

}  // namespace

bool SetOutputBit(ControllerInstance& instance, KoHandle io, std::atomic<uint32_t>& word, bool on,
                  uint32_t* changed) {
    const int n = OutputOf(io);
    if (n < 0) return false;
    WaitWhileComposing(instance);
    const uint32_t bit = 1u << n;
    if (on) {
        word.fetch_or(bit);
    } else {
        word.fetch_and(~bit);
    }
    if (changed != nullptr) *changed |= bit;
    return true;
}

bool SetOutputBit(ControllerInstance&, KoHandle io, uint32_t& word, bool on, uint32_t* changed) {
    const int n = OutputOf(io);
    if (n < 0) return false;
    const uint32_t bit = 1u << n;
    word = on ? (word | bit) : (word & ~bit);
    if (changed != nullptr) *changed |= bit;
    return true;
}

void UpdateInputs(ControllerInstance& instance) {
    const ostrel::StatusReport report = instance.lastReport.Load();
    for (int n = 0; n < ControllerInstance::kInputs; ++n) {
        const int state = digitalio::InputState(report.inputsLow, report.inputsHigh, n) ? 1 : 0;
        int hostState = 0;
        // A state the host cannot give counts as different: the board's state is set.
        if (HostCore::koIoGetState(instance.inputSignals[n], &hostState) == KO_OK &&
            (hostState != 0 ? 1 : 0) == state) {
            continue;
        }
        HostCore::koIoSetState(instance.inputSignals[n], state);
    }
}

void ComposeOutputWord(ControllerInstance& instance) {
    instance.outputBusy.store(true, std::memory_order_release);
    const uint32_t manual = instance.manualOutputWord.load();
    const uint32_t allowed = digitalio::ManualOutputsAllowed(
        manual, instance.mappedOutputMask.load(), instance.armed.load());
    // Only the bits this step clears: a button pressed meanwhile on the GUI thread stays.
    if (allowed != manual) instance.manualOutputWord.fetch_and(allowed | ~manual);
    const uint32_t word = allowed | instance.hostOutputWord.load();
    std::memcpy(instance.outputPacket + offsetof(ostrel::OutputUpdatePacket, outputs), &word,
                sizeof word);
    if (instance.lastOutputWord.exchange(word) != word) {
        DebugPrint("New Digital Outputs %X\n", word);
    }
    instance.outputBusy.store(false, std::memory_order_release);
}

void SendSyncOutputs(ControllerInstance& instance, int line, uint32_t vectorNumber) {
    // A line holds at most one entry per output; a host that never ends the line cannot hold
    // the tick beyond this.
    constexpr int kMaxOutputsPerLine = 4 * ControllerInstance::kOutputs;
    uint32_t values = 0;
    uint32_t changed = 0;
    for (int i = 0; i < kMaxOutputsPerLine; ++i) {
        KoHandle io = KO_HANDLE_NONE;
        int state = 0;
        if (HostCore::koMotionGetSyncOutput(instance.hostInstance, line, &io, &state) != KO_OK) {
            break;
        }
        SetOutputBit(instance, io, values, state != 0, &changed);
    }
    if (changed == 0) return;
    instance.syncOutputs.Store(changed, values);
    if (instance.CommandLink != nullptr) {
        SendSetSyncOutputs(*instance.CommandLink, instance.reportSender, vectorNumber, changed,
                           values);
    }
    DebugPrint("NEW SYNC OUTPUTS on Line[%d]: %x -- %x\n", static_cast<int>(vectorNumber), values,
               changed);
}

void ConfirmSyncOutputs(ControllerInstance& instance, uint32_t boardOutputs) {
    instance.syncOutputs.Confirm(boardOutputs, [&](int n, bool on) {
        const int state = on ? 1 : 0;
        HostCore::koIoSyncSignal(instance.outputSignals[n], state);
        const uint32_t bit = 1u << n;
        if (on) {
            instance.hostOutputWord.fetch_or(bit);
        } else {
            instance.hostOutputWord.fetch_and(~bit);
        }
        DebugPrint("Output[%d] synced with Korvo. State=%d\n", n, state);
    });
}
