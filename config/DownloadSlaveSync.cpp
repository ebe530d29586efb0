// Slave-position synchronisation after a download, an arm or homing (see
// DownloadConfiguration.h).
//
// A host axis drives its first motor (the master) and up to five more (slaves) with the same
// motion. After the board has been configured, armed or homed, each slave's position is set
// to where its master's control channel stands, scaled by the slave's own gain, so the two do
// not fight. SYNC_SLAVE_POSITION 0xA09B, 32 bytes, not answered: +8 slave motor (u32), +12
// position (f32), the rest 0.
//
// The tick keeps copies of the host's axis and motor information, but those belong to the timer
// thread; this runs on whichever thread downloads or arms, so it reads the host afresh into its
// own copies. Every motor id the host hands back is range-checked before it indexes anything.
#include <cmath>

#include "config/ConfigurationRecord.h"
#include "config/DownloadConfiguration.h"
#include "config/SharedField.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "link/SessionControl.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/UpdateCycle.h"

namespace {

// The host re-synchronises its positions this long after the slaves were moved.
constexpr uint32_t kResyncDelayMs = 500;

}  // namespace

bool SlavePosition(const ConfigurationRecord& record, int master, int slave, int32_t masterCounter,
                   float* position) {
    if (!ConfigurationRecord::IsMotor(master) || !ConfigurationRecord::IsMotor(slave)) {
        return false;
    }
    const float countsPerUnit = ostrel::LoadShared(record.motors[master].countsPerUnit);
    if (countsPerUnit == 0.0f || !std::isfinite(countsPerUnit)) return false;
    *position = static_cast<float>(static_cast<double>(masterCounter) *
                                   ostrel::LoadShared(record.motors[slave].controlInputGain) /
                                   countsPerUnit);
    return std::isfinite(*position);
}

void SyncSlavePositions(ControllerInstance& instance) {
    ConfigurationRecord* record = instance.config;
    DeviceLink* link = instance.CommandLink;
    if (record == nullptr || link == nullptr) return;
    uint32_t board = 0;
    if (!ConnectedBoardIp(instance, &board)) return;
    const ostrel::StatusReport report = instance.lastReport.Load();

    for (int a = 0; a < KO_MAX_AXES; ++a) {
        KoAxisInfo axis{};
        if (HostCore::koAxisGetInfoStruct(instance.hostInstance, a, &axis) != KO_OK) continue;
        const int master = axis.motorIds[0];
        if (!ConfigurationRecord::IsMotor(master)) continue;
        for (int slot = 1; slot < KO_AXIS_MOTOR_SLOTS; ++slot) {
            const int slave = axis.motorIds[slot];
            if (!ConfigurationRecord::IsMotor(slave)) continue;
            float position = 0.0f;
            if (!SlavePosition(*record, master, slave, report.commandPosition[master], &position)) {
                DebugPrint("Korvo Slave Motor: %d, master %d has no scale; not synced\n", slave,
                           master);
                continue;
            }
            SendSyncSlavePosition(*link, board, static_cast<uint32_t>(slave), position);
            DebugPrint("Korvo Slave Motor: %d, position sync to master (%g)\n", slave,
                       static_cast<double>(position));
            instance.controlWordRequests.fetch_or(ostrel::ControlPositionsChanged);
        }
    }
    instance.motionHoldOff.store(static_cast<int32_t>(instance.TicksFor(kResyncDelayMs)));
}
