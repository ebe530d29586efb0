// ControlInputFields: the configured control input of each motor in the output packet.
#include "config/ControlInputFields.h"

#include <cstddef>
#include <cstring>

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "link/Protocol.h"
#include "runtime/ControllerInstance.h"

namespace {

// The packet buffer is bytes; fields are copied in, never accessed through a cast struct.
template <typename T>
void Put(uint8_t* packet, size_t offset, T value) {
    // Each slot written here is at most four bytes wide (the float gain), so a wider type is
    // refused at compile time.
    static_assert(sizeof(T) <= 4);
    std::memcpy(packet + offset, &value, sizeof value);
}

}  // namespace

void PutControlInput(uint8_t* packet, int motor, uint16_t source, uint16_t index, float gain) {
    if (!ConfigurationRecord::IsMotor(motor)) return;
    const size_t m = static_cast<size_t>(motor);
    // The three fields are per-motor arrays, 2 bytes a slot for source and index and 4 for gain:
    // motor 3's index goes at offsetof(controlInputIndex) + 6.
    Put(packet, offsetof(ostrel::OutputUpdatePacket, controlInputSource) + 2 * m, source);
    Put(packet, offsetof(ostrel::OutputUpdatePacket, controlInputIndex) + 2 * m, index);
    Put(packet, offsetof(ostrel::OutputUpdatePacket, controlInputGain) + 4 * m, gain);
}

bool BoardOwnsMotor(const ostrel::StatusReport& report, int motor) {
    if (!ConfigurationRecord::IsMotor(motor)) return false;
    // With the shift of 24 the header gives, motor 2 tests bit 26 of the fault word; either bit
    // alone hands the motor to the board.
    const bool boardControl = (report.faultWord >> (ostrel::FaultBoardControlShift + motor)) & 1u;
    const bool homing = (report.homingWord >> (ostrel::HomingRunningShift + motor)) & 1u;
    return boardControl || homing;
}

void SetConfiguredControlInput(ControllerInstance& instance, int motor,
                               const ostrel::StatusReport& report) {
    // Without a configuration there are no motor records to read, so the packet keeps whatever it
    // held.
    if (!ConfigurationRecord::IsMotor(motor) || instance.config == nullptr) return;
    static_assert(sizeof instance.outputPacket >= sizeof(ostrel::OutputUpdatePacket));
    const ostrel::MotorRecord& record = instance.config->motors[motor];
    // Only the source is overridden while the board owns the motor; index and gain still go out as
    // configured.
    const uint16_t source =
        BoardOwnsMotor(report, motor)
            ? kPlannerControlSource
            : static_cast<uint16_t>(ostrel::LoadShared(record.controlInputSource));
    PutControlInput(instance.outputPacket, motor, source,
                    static_cast<uint16_t>(ostrel::LoadShared(record.controlInputIndex)),
                    ostrel::LoadShared(record.controlInputGain));
}

void SetConfiguredControlInputs(ControllerInstance& instance) {
    // One copy of the report is taken, so all eight motors are judged against the same report even
    // if a new one arrives during the loop.
    const ostrel::StatusReport report = instance.lastReport.Load();
    for (int m = 0; m < ConfigurationRecord::kMotors; ++m) {
        SetConfiguredControlInput(instance, m, report);
    }
}
