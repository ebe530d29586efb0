// ConfigWindowActions (see ConfigWindowActions.h).
#include "ui/ConfigWindowActions.h"

#include "config/ConfigurationRecord.h"
#include "config/DownloadConfiguration.h"
#include "config/SharedField.h"
#include "cycles/HomingInstance.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace configforms {

const char* const ConfigWindowActions::kMpgConflictText =
    "ERROR: MPGs cannot use the same encoder channel as an axis";

namespace {

constexpr int kEncoderFeedback = 1;
constexpr uint32_t kCancelHoldOffMs = 100;

void TraceNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) DebugPrint("Config: %s\n", note.c_str());
}

bool RequestDownload(ControllerInstance& instance) {
    // Pending first, as the host's configuration message does: a download that fails leaves
    // it set, so the next arm or connection sends the record again.
    instance.configPending.store(true);
    return DownloadConfiguration(*instance.config);
}

}  // namespace

void ConfigWindowActions::Show(ControllerInstance& instance, SystemConfigForm& system,
                               AxisConfigForm& axis) {
    axis.Reload();
    if (instance.config != nullptr) system.Load(*instance.config);
    instance.configWindowHold.Take(instance.sequenceHold);
}

bool ConfigWindowActions::Apply(ControllerInstance& instance, SystemConfigForm& system,
                                AxisConfigForm& axis, int currentMotor, const AxisPageFields* page,
                                const std::function<void()>& onMpgConflict) {
    ConfigurationRecord* record = instance.config;
    if (record == nullptr) return false;
    system.Save(*record);
    TraceNotes(system.notes);
    if (currentMotor >= 0 && page != nullptr) {
        axis.Store(currentMotor, *page);
        TraceNotes(axis.Notes());
    }
    const bool reconnect = system.linkSettingsChanged;
    if (reconnect && instance.connected.load()) instance.Disconnect();

    bool conflict = false;
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        axis.WriteBack(m);
        const ostrel::MotorRecord& motor = record->motors[m];
        for (int i = 0; i < ConfigurationRecord::kMpgSources; ++i) {
            if (record->mpgSourceType[i] == 0) continue;
            if (motor.pidFeedbackSource == kEncoderFeedback &&
                motor.pidFeedbackIndex == record->mpgSourceIndex[i]) {
                ostrel::StoreShared(record->mpgSourceType[i], 0);
                conflict = true;
            }
        }
    }
    if (conflict) {
        // The form shows the MPG switched off from now on.
        for (int i = 0; i < ConfigurationRecord::kMpgSources; ++i) {
            if (record->mpgSourceType[i] == 0) system.mpgType[i] = 0;
        }
        if (onMpgConflict) onMpgConflict();
    }
    record->Save();
    if (reconnect) {
        // The board named now is found, connected and downloaded by the next attempt; a
        // download to the old link would reach the board just left.
        instance.configPending.store(true);
        return false;
    }
    return RequestDownload(instance);
}

void ConfigWindowActions::Cancel(ControllerInstance& instance) {
    instance.configuredInputsRequest.store(true);
    instance.motionHoldOff.store(static_cast<int32_t>(instance.TicksFor(kCancelHoldOffMs)));
}

void ConfigWindowActions::Close(ControllerInstance& instance) {
    if (instance.movingMotors.load() != 0) HostCore::koCntlEnable(instance.hostInstance, 0);
    instance.configWindowHold.Give(instance.sequenceHold);
}

void ConfigWindowActions::SaveMotor(ControllerInstance& instance, AxisConfigForm& axis, int motor,
                                    const AxisPageFields& page) {
    if (instance.config == nullptr) return;
    axis.Store(motor, page);
    TraceNotes(axis.Notes());
    axis.WriteBack(motor);
    instance.config->Save();
}

bool ConfigWindowActions::UpdateController(ControllerInstance& instance, AxisConfigForm& axis,
                                           int motor, const AxisPageFields& page) {
    if (!instance.connected.load() || instance.config == nullptr) return false;
    axis.Store(motor, page);
    TraceNotes(axis.Notes());
    axis.WriteBack(motor);
    RequestDownload(instance);
    return true;
}

void ConfigWindowActions::ToggleEnable(ControllerInstance& instance) {
    HostCore::koCntlEnable(instance.hostInstance, instance.armed.load() ? 0 : 1);
}

bool ConfigWindowActions::Home(ControllerInstance& instance, int motor) {
    return StartHoming(instance, motor, false);
}

}  // namespace configforms
