// The instance's MPGs (see Mpgs.h).
#include "runtime/Mpgs.h"

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"

// Without a config, every encoderOf stays -1, so Update skips all three MPGs and their references
// do not move. live needs all three conditions: mpgInhibit off, armed wanted and the report
// showing armed. Each delta, zero included, goes to koMpgMoveCounts.
void UpdateMpgs(ControllerInstance& instance) {
    const ostrel::StatusReport report = instance.lastReport.Load();
    int encoderOf[MpgFollower::kMpgs] = {-1, -1, -1};
    bool inUse[MpgFollower::kMpgs] = {};
    if (instance.config != nullptr) {
        for (int i = 0; i < MpgFollower::kMpgs; ++i) {
            encoderOf[i] = instance.config->MpgEncoderOf(i);
            inUse[i] = ostrel::LoadShared(instance.config->mpgSourceType[i]) != 0;
        }
    }
    const bool live = !instance.mpgInhibit.load() && instance.armed.load() && report.armed != 0;
    instance.mpgs.Update(report.encoder, encoderOf, inUse, live, [&](int i, int32_t delta) {
        HostCore::koMpgMoveCounts(instance.hostInstance, i, delta);
    });
}
