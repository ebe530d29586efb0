// The configuration check of a running instance (see ConfigurationCheckInstance.h).
//
// The host's axis and motor information is read afresh, as the arm itself reads it; the home
// and torch height inputs are looked up the way the download prepares them, so the check sees
// the mapping the board is about to be armed with.
#include "config/ConfigurationCheckInstance.h"

#include <mutex>
#include <set>
#include <string>

#include "config/ConfigurationRecord.h"
#include "config/PrepareConfigurationSignals.h"
#include "config/ProfileKeys.h"
#include "config/SharedField.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"

namespace configcheck {

namespace {

// One lock guards the traced sets of every host instance, since the arm's host thread and the GUI
// thread may both trace findings.
std::mutex tracedLock;
// The warnings already traced, per host instance.
std::set<std::string> traced[KO_MAX_INSTANCES];

// True the first time this host instance traces this text.
bool FirstTrace(int hostInstance, const std::string& text) {
    // An instance number outside the table has no set, so each of its warnings counts as a first
    // trace and is printed at every call.
    if (hostInstance < 0 || hostInstance >= KO_MAX_INSTANCES) return true;
    const std::lock_guard<std::mutex> lock(tracedLock);
    // The insert reports true only when the text was not already in this instance's set, so a
    // repeated warning returns false.
    return traced[hostInstance].insert(text).second;
}

}  // namespace

CheckInput InputForInstance(ControllerInstance& instance) {
    CheckInput in;
    // Without a record, the motor, buffer, MPG and spindle values keep CheckInput's defaults
    // (MaxBufferLevel 100, PollFrequency 100 Hz). These pass the buffer rule:
    // MinimumBufferLevel(100) is 2 x 10 + 10 = 30.
    const ConfigurationRecord* record = instance.config;
    if (record != nullptr) {
        for (int m = 0; m < kMotors; ++m) {
            // The motor record is loaded whole once, and its five fields are copied from that
            // single load.
            const ostrel::MotorRecord motor = ostrel::LoadShared(record->motors[m]);
            MotorSettings& s = in.motors[m];
            s.controlInputSource = motor.controlInputSource;
            s.controlOutputSource = motor.controlOutputSource;
            s.controlOutputIndex = motor.controlOutputIndex;
            s.pidFeedbackSource = motor.pidFeedbackSource;
            s.pidFeedbackIndex = motor.pidFeedbackIndex;
            s.homingType = ostrel::LoadShared(record->homingType[m]);
            s.homingUseIndexPulse = ostrel::LoadShared(record->homingUseIndexPulse[m]);
        }
        in.maxBufferLevel = ostrel::LoadShared(record->maxBufferLevel);
        in.pollFrequency = ostrel::LoadShared(record->pollFrequency);
        for (int i = 0; i < kMpgSources; ++i) {
            in.mpgSourceType[i] = ostrel::LoadShared(record->mpgSourceType[i]);
            in.mpgSourceIndex[i] = ostrel::LoadShared(record->mpgSourceIndex[i]);
        }
        in.spindleType = ostrel::LoadShared(record->spindleType);
        in.spindleAxis = ostrel::LoadShared(record->spindleAxis);
        in.rpmSyncSource = ostrel::LoadShared(record->rpmSyncSource);
        in.rpmSyncIndex = ostrel::LoadShared(record->rpmSyncIndex);
        in.thcMode = ostrel::LoadShared(record->thcMode);
    }
    // A register whose handle is missing, or whose value the host cannot give, is left out, so
    // CheckRegisters judges only the values actually read.
    for (const ProfileKeys::RegisterKey& row : ProfileKeys::kRegisterKeys) {
        const KoHandle handle = instance.namedRegisters[static_cast<int>(row.reg)];
        double value = 0.0;
        if (handle == KO_HANDLE_NONE || HostCore::koRegGetValue(handle, &value) != KO_OK) continue;
        in.registers.push_back(RegisterValue{row.reg, row.key, value});
    }

    const int host = instance.hostInstance;
    // An axis or motor whose info call fails keeps its defaults (axis disabled with every slot -1,
    // motor disabled), and the host rules then skip it.
    in.hostKnown = true;
    for (int a = 0; a < kAxes; ++a) {
        KoAxisInfo info{};
        if (HostCore::koAxisGetInfoStruct(host, a, &info) != KO_OK) continue;
        in.axes[a].enabled = info.enabled != 0;
        for (int s = 0; s < kAxisSlots; ++s) in.axes[a].motorIds[s] = info.motorIds[s];
    }
    for (int m = 0; m < kMotors; ++m) {
        KoMotorInfo info{};
        if (HostCore::koMotorGetInfoStruct(host, m, &info) != KO_OK) continue;
        HostMotor& motor = in.hostMotors[m];
        motor.enabled = info.enabled != 0;
        motor.countsPerUnit = info.countsPerUnit;
        motor.maxVelocity = info.maxVelocity;
        motor.maxAccel = info.maxAccel;
        // Motor m's home signal is SIG_MOTOR_HOME_0 + m. A negative InputForSignal result means no
        // input is mapped, so the home-switch warning fires for that motor.
        motor.homeInputMapped = InputForSignal(instance, SIG_MOTOR_HOME_0 + m) >= 0;
    }
    in.thcArcOkMapped = InputForSignal(instance, SIG_THC_ARC_OK) >= 0;
    in.thcUpMapped = InputForSignal(instance, SIG_THC_UP) >= 0;
    in.thcDownMapped = InputForSignal(instance, SIG_THC_DOWN) >= 0;
    // This is the buffer size from the board's last report. While it reads 0, the rule on a
    // MaxBufferLevel above the usable buffer is skipped.
    in.boardBufferWords = instance.lastReport.Load().bufferCapacity;
    return in;
}

std::vector<Finding> CheckAndTrace(ControllerInstance& instance) {
    const std::vector<Finding> findings = CheckConfiguration(InputForInstance(instance));
    for (const Finding& f : findings) {
        // Errors are traced at every call, and a warning only the first time its exact text
        // appears for this host instance. A warning whose text carries a changed value is
        // therefore traced again.
        if (f.severity == Severity::Error || FirstTrace(instance.hostInstance, f.text)) {
            DebugPrint("Configuration check: %s\n", FindingLine(f).c_str());
        }
    }
    return findings;
}

bool CheckBeforeArm(ControllerInstance& instance) {
    const std::vector<Finding> findings = CheckAndTrace(instance);
    const Finding* error = FirstError(findings);
    if (error == nullptr) return true;
    // Only the first error reaches the operator; any others appear only in the trace.
    const std::string text = "ERROR: Configuration check: " + error->text;
    ReportError(instance, text.c_str());
    return false;
}

}  // namespace configcheck
