// PrepareConfiguration (see PrepareConfiguration.h).
//
// Motor record offsets filled here (the rest of the record is the profile's):
//   +34 input behind host signal 129 + m, +36 behind 97 + m, +38 behind 65 + m (home)
//   +48 counts per unit, +52 max acceleration / counts per unit, +56 max acceleration / 10^6,
//   +60 max velocity / counts per unit, +64 host value A, +68 host value B, +72 host flag 0/1
#include "config/PrepareConfiguration.h"

#include <cmath>

#include "config/ConfigurationRecord.h"
#include "config/PrepareConfigurationSignals.h"
#include "config/SharedField.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

namespace {

// The spindle type of a spindle that the host maps onto one of its axes.
constexpr int32_t kSpindleOnHostAxis = 3;
// The first host signals of the per-motor inputs: home, minus limit, plus limit.
constexpr int kHomeSignalBase = SIG_MOTOR_HOME_0;               // 65 + m
constexpr int kMinusLimitSignalBase = SIG_MOTOR_LIMIT_MINUS_0;  // 97 + m
constexpr int kPlusLimitSignalBase = SIG_MOTOR_LIMIT_PLUS_0;    // 129 + m

float PerCount(double value, double countsPerUnit) {
    if (countsPerUnit == 0.0 || !std::isfinite(countsPerUnit)) return 0.0f;
    return static_cast<float>(value / countsPerUnit);
}

}  // namespace

void FillMotorFromHost(ostrel::MotorRecord& motor, const KoMotorInfo& info) {
    using ostrel::StoreShared;
    StoreShared(motor.countsPerUnit, info.countsPerUnit);
    StoreShared(motor.accelerationPerCount, PerCount(info.maxAccel, info.countsPerUnit));
    StoreShared(motor.accelerationMillionths, info.maxAccel / 1000000.0);
    StoreShared(motor.velocityPerCount, PerCount(info.maxVelocity, info.countsPerUnit));
    StoreShared(motor.hostMotorValueA, info.valueA);
    StoreShared(motor.hostMotorValueB, info.valueB);
    StoreShared(motor.hostMotorFlag, info.flag != 0 ? 1 : 0);
}

int32_t FindSpindleHostAxis(const KoAxisInfo (&axes)[KO_MAX_AXES], int32_t spindleType,
                            int32_t spindleAxis) {
    int32_t found = -1;
    if (spindleType != kSpindleOnHostAxis) return found;
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        for (int32_t id : axes[a].motorIds) {
            // Ids 0..8 are taken as written by the host; the comparison alone never indexes.
            if (id >= 0 && id <= 8 && id == spindleAxis) found = a;
        }
    }
    return found;
}

void PrepareConfiguration(ConfigurationRecord& record) {
    ControllerInstance& instance = record.owner;
    const int host = instance.hostInstance;

    KoAxisInfo axes[KO_MAX_AXES] = {};
    for (int a = 0; a < KO_MAX_AXES; ++a) {
        // An axis the host cannot describe holds no motor.
        if (HostCore::koAxisGetInfoStruct(host, a, &axes[a]) != KO_OK) {
            for (int32_t& id : axes[a].motorIds) id = -1;
        }
    }
    ostrel::StoreShared(record.spindleHostAxis,
                        FindSpindleHostAxis(axes, ostrel::LoadShared(record.spindleType),
                                            ostrel::LoadShared(record.spindleAxis)));

    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        ostrel::MotorRecord& motor = record.motors[m];
        KoMotorInfo info{};
        if (HostCore::koMotorGetInfoStruct(host, m, &info) == KO_OK) {
            FillMotorFromHost(motor, info);
        } else {
            // The last prepared values stay: a zeroed scale would stop the motor dead.
            DebugPrint("Motor %d: host motor information unavailable, previous values kept\n", m);
        }
        ostrel::StoreShared(motor.inputSignal129,
                            InputWordForSignal(instance, kPlusLimitSignalBase + m));
        ostrel::StoreShared(motor.inputSignal97,
                            InputWordForSignal(instance, kMinusLimitSignalBase + m));
        ostrel::StoreShared(motor.inputSignal65, InputWordForSignal(instance, kHomeSignalBase + m));
    }

    RefreshMappedOutputs(instance);
    record.Save();
}
