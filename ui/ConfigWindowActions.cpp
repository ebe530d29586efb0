// ConfigWindowActions (see ConfigWindowActions.h).
#include "ui/ConfigWindowActions.h"

#include "config/ConfigurationCheck.h"
#include "config/ConfigurationCheckInstance.h"
#include "config/ConfigurationRecord.h"
#include "config/DownloadConfiguration.h"
#include "config/SharedField.h"
#include "cycles/HomingInstance.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace configforms {

// The message the window shows when Apply switched an MPG off; Apply itself only calls
// onMpgConflict and leaves the wording to the caller.
const char* const ConfigWindowActions::kMpgConflictText =
    "ERROR: MPGs cannot use the same encoder channel as an axis";

namespace {

// Cancel turns this into ticks with the instance's TicksFor, so the hold-off lasts the same time
// whatever the tick rate.
constexpr uint32_t kCancelHoldOffMs = 100;

// Each form note goes to the debug console as its own "Config: " line; an empty vector prints
// nothing.
void TraceNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) DebugPrint("Config: %s\n", note.c_str());
}

// Returns DownloadConfiguration's result, so a caller can tell whether the record reached the
// board.
bool RequestDownload(ControllerInstance& instance) {
    // Pending first, as the host's configuration message does: a download that fails leaves
    // it set, so the next arm or connection sends the record again.
    instance.configPending.store(true);
    return DownloadConfiguration(*instance.config);
}

}  // namespace

// The axis form reloads even without a record; the system form loads only when one exists. The
// hold is taken after both reloads.
void ConfigWindowActions::Show(ControllerInstance& instance, SystemConfigForm& system,
                               AxisConfigForm& axis) {
    axis.Reload();
    if (instance.config != nullptr) system.Load(*instance.config);
    instance.configWindowHold.Take(instance.sequenceHold);
}

bool ConfigWindowActions::Apply(ControllerInstance& instance, SystemConfigForm& system,
                                AxisConfigForm& axis, int currentMotor, const AxisPageFields* page,
                                const std::function<void()>& onMpgConflict,
                                std::string* checkNote) {
    // Without a record nothing is stored and nothing disconnects; the false looks the same to the
    // window as a failed download.
    ConfigurationRecord* record = instance.config;
    if (record == nullptr) return false;
    system.Save(*record);
    TraceNotes(system.notes);
    // With no page or a negative motor the controls are not read; only the working copies already
    // in the form are written back below.
    if (currentMotor >= 0 && page != nullptr) {
        axis.Store(currentMotor, *page);
        TraceNotes(axis.Notes());
    }
    // The flag is read once and used twice: for the disconnect before the record is written and
    // for skipping the download at the end.
    const bool reconnect = system.linkSettingsChanged;
    if (reconnect && instance.connected.load()) instance.Disconnect();

    bool conflict = false;
    // Every motor's working copy is written back before it is checked, so the check sees the
    // feedback being applied. Example: motor 2 reads encoder 3 and MPG 1 is also on encoder 3, so
    // MPG 1's type becomes 0.
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        axis.WriteBack(m);
        const ostrel::MotorRecord& motor = record->motors[m];
        for (int i = 0; i < ConfigurationRecord::kMpgSources; ++i) {
            if (configcheck::MpgOnMotorEncoder(motor.pidFeedbackSource, motor.pidFeedbackIndex,
                                               record->mpgSourceType[i],
                                               record->mpgSourceIndex[i])) {
                ostrel::StoreShared(record->mpgSourceType[i], 0);
                conflict = true;
            }
        }
    }
    if (conflict) {
        // The form shows the MPG switched off from now on.
        for (int i = 0; i < ConfigurationRecord::kMpgSources; ++i) {
            // Only slots that now read 0 in the record are copied into the form. A slot that was
            // already 0 matches too, which changes nothing.
            if (record->mpgSourceType[i] == 0) system.mpgType[i] = 0;
        }
        // Called once, however many MPGs or motors clashed.
        if (onMpgConflict) onMpgConflict();
    }
    // The check runs after the new values are in the record and before Save, so the note describes
    // what is being written.
    const std::string note = CheckNote(instance);
    if (checkNote != nullptr) *checkNote = note;
    record->Save();
    // Returns false even though the record was saved.
    if (reconnect) {
        // The board named now is found, connected and downloaded by the next attempt; a
        // download to the old link would reach the board just left.
        instance.configPending.store(true);
        return false;
    }
    return RequestDownload(instance);
}

// Example: one error and two warnings give "Check: 1 error, 2 warnings: " followed by the error's
// line; a count of exactly 1 takes the singular.
std::string ConfigWindowActions::CheckNote(ControllerInstance& instance) {
    const std::vector<configcheck::Finding> findings = configcheck::CheckAndTrace(instance);
    if (findings.empty()) return "Check: no findings";
    const configcheck::Finding* first = configcheck::FirstError(findings);
    // When no finding is an error, the first finding stands in.
    if (first == nullptr) first = &findings.front();
    size_t errors = 0;
    for (const configcheck::Finding& f : findings) {
        if (f.severity == configcheck::Severity::Error) ++errors;
    }
    // Every finding that is not an Error is counted as a warning.
    const size_t warnings = findings.size() - errors;
    return "Check: " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
           std::to_string(warnings) + (warnings == 1 ? " warning: " : " warnings: ") +
           configcheck::FindingLine(*first);
}

void ConfigWindowActions::Cancel(ControllerInstance& instance) {
    instance.configuredInputsRequest.store(true);
    instance.motionHoldOff.store(static_cast<int32_t>(instance.TicksFor(kCancelHoldOffMs)));
}

// Motors still moving at close make the host disable before the hold is released.
void ConfigWindowActions::Close(ControllerInstance& instance) {
    if (instance.movingMotors.load() != 0) HostCore::koCntlEnable(instance.hostInstance, 0);
    instance.configWindowHold.Give(instance.sequenceHold);
}

// No connection test here, so "Save Config" works offline; without a record it does nothing.
void ConfigWindowActions::SaveMotor(ControllerInstance& instance, AxisConfigForm& axis, int motor,
                                    const AxisPageFields& page) {
    if (instance.config == nullptr) return;
    axis.Store(motor, page);
    TraceNotes(axis.Notes());
    axis.WriteBack(motor);
    instance.config->Save();
}

// Unlike Apply, the download's result is ignored: true only means a download was asked of a
// connected board.
bool ConfigWindowActions::UpdateController(ControllerInstance& instance, AxisConfigForm& axis,
                                           int motor, const AxisPageFields& page) {
    if (!instance.connected.load() || instance.config == nullptr) return false;
    axis.Store(motor, page);
    TraceNotes(axis.Notes());
    axis.WriteBack(motor);
    RequestDownload(instance);
    return true;
}

// The choice follows the armed flag as last seen, so two clicks before the flag changes send the
// same request twice.
void ConfigWindowActions::ToggleEnable(ControllerInstance& instance) {
    HostCore::koCntlEnable(instance.hostInstance, instance.armed.load() ? 0 : 1);
}

// Returns StartHoming's result unchanged.
bool ConfigWindowActions::Home(ControllerInstance& instance, int motor) {
    return StartHoming(instance, motor, false);
}

}  // namespace configforms
