// SimEmbedding with the board simulator linked in (see the header).
#include "tools/korvo-host/SimEmbedding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "link/Packets.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"

namespace korvohost {

struct SimEmbedding::Impl {
    std::unique_ptr<sim::Simulator> simulator;
};

SimEmbedding::SimEmbedding() : impl(std::make_unique<Impl>()) {}
SimEmbedding::~SimEmbedding() { Stop(); }

bool SimEmbedding::Available() { return true; }

bool SimEmbedding::Start(const std::string& subnet, int boards, std::string* error,
                         const std::string& trajectoryPath) {
    impl->simulator = sim::Simulator::Launch(subnet, boards, error, trajectoryPath);
    return impl->simulator != nullptr;
}

int SimEmbedding::BoardArmed(int index) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return -1;
    return simulator->Board(index).Snapshot().armed ? 1 : 0;
}

bool SimEmbedding::Counters(int index, SimCounters* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    const sim::BoardSnapshot s = simulator->Board(index).Snapshot();
    out->vectorsExecuted = s.vectorsExecuted;
    out->underruns = s.underruns;
    out->faults = s.faults;
    out->violations = s.violations;
    std::copy(std::begin(s.report.followingError), std::end(s.report.followingError),
              out->followingError);
    return true;
}

bool SimEmbedding::MotionSince(int index, int64_t sinceNs, SimMotionTotals* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    *out = SimMotionTotals{};
    const std::vector<sim::ReceivedDatagram> all = simulator->Board(index).Datagrams();
    out->complete = all.empty() || all.front().timeNs <= sinceNs;
    for (const sim::ReceivedDatagram& d : all) {
        if (d.timeNs < sinceNs || d.dropped || d.vectorCount == 0) continue;
        // The block's header: inside OUTPUT_UPDATE at byte 140, or a MOTION_DATA of its own;
        // its word count sits 12 bytes in.
        const size_t block = d.code == 0xD03Du ? 0 : 140;
        if (d.bytes.size() < block + 16) continue;
        uint32_t words;
        std::memcpy(&words, d.bytes.data() + block + 12, sizeof words);
        out->blocks += 1;
        out->vectors += d.vectorCount;
        out->words += words;
    }
    return true;
}

namespace {

bool Whole(double v, double low, double high) {
    return std::isfinite(v) && v == std::floor(v) && v >= low && v <= high;
}

}  // namespace

bool SimEmbedding::Act(int index, const std::string& what, const std::vector<double>& a,
                       std::string* error) {
    sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) {
        *error = "no simulated board " + std::to_string(index) + " (run with --sim)";
        return false;
    }
    sim::SimBoard& board = simulator->Board(index);
    auto bad = [&](const char* what) {
        *error = what;
        return false;
    };
    if (what == "input") {
        if (a.size() != 2 || !Whole(a[0], 0, sim::InputCount - 1)) return bad("input 0..63");
        board.SetInput(static_cast<int>(a[0]), a[1] != 0);
    } else if (what == "encoder" || what == "mpg") {
        if (a.size() != 2 || !Whole(a[0], 0, sim::EncoderCount - 1)) return bad("channel 0..15");
        if (!Whole(a[1], -2147483648.0, 2147483647.0)) return bad("a whole number of counts");
        const int channel = static_cast<int>(a[0]);
        int32_t count = static_cast<int32_t>(a[1]);
        if (what == "mpg") {
            // A hand wheel gives four counts per detent; the count wraps like the board's.
            const uint32_t now = static_cast<uint32_t>(board.Snapshot().report.encoder[channel]);
            count = static_cast<int32_t>(now + static_cast<uint32_t>(int64_t{4} * count));
        }
        board.SetEncoder(channel, count);
    } else if (what == "analog") {
        if (a.size() != 2 || !Whole(a[0], 0, sim::AnalogCount - 1)) return bad("channel 0..7");
        if (!Whole(a[1], -32768, 32767)) return bad("a value -32768..32767");
        board.SetAnalogInput(static_cast<int>(a[0]), static_cast<int16_t>(a[1]));
    } else if (what == "float") {
        if (a.size() != 3 || !Whole(a[0], 0, 9)) return bad("slot 0..9");
        if (!Whole(a[1], 0, 255)) return bad("register number 0..255");
        board.SetBoardFloat(static_cast<int>(a[0]), static_cast<uint8_t>(a[1]),
                            static_cast<float>(a[2]));
    } else if (what == "leds") {
        if (a.size() != 1 || !Whole(a[0], 0, 4294967295.0)) return bad("a 32-bit word");
        board.SetBoardLeds(static_cast<uint32_t>(a[0]));
    } else if (what == "home" || what == "index" || what == "homing-fault") {
        const size_t wanted = what == "homing-fault" ? 2 : 3;
        if (a.size() != wanted || !Whole(a[0], 0, sim::MotorCount - 1)) return bad("motor 0..7");
        const int m = static_cast<int>(a[0]);
        if (what == "home") {
            // POSITION (counts) and the input showing the switch (-1: none); off with no-home.
            if (!Whole(a[1], -2147483648.0, 2147483647.0)) return bad("a whole number of counts");
            if (!Whole(a[2], -1, sim::InputCount - 1)) return bad("input -1..63");
            board.UpdateMachine([&](sim::MachineSettings& machine) {
                machine.motors[m].homeSwitchEnabled = true;
                machine.motors[m].homeSwitchPosition = static_cast<int32_t>(a[1]);
                machine.motors[m].homeInput = static_cast<int>(a[2]);
            });
        } else if (what == "index") {
            if (!Whole(a[1], 1, 2147483647.0)) return bad("a spacing of 1 count or more");
            if (!Whole(a[2], -2147483647.0, 2147483647.0)) return bad("a whole phase in counts");
            board.UpdateMachine([&](sim::MachineSettings& machine) {
                machine.motors[m].indexSpacing = static_cast<int32_t>(a[1]);
                machine.motors[m].indexPhase = static_cast<int32_t>(a[2]);
            });
        } else {
            // a[1]: 0 none, 1 hang, 2 fail (the script's words).
            const auto fault = a[1] == 1.0   ? sim::MotorModel::HomingFault::Hang
                               : a[1] == 2.0 ? sim::MotorModel::HomingFault::Fail
                                             : sim::MotorModel::HomingFault::None;
            board.UpdateMachine(
                [&](sim::MachineSettings& machine) { machine.motors[m].homingFault = fault; });
        }
    } else if (what == "refuse") {
        // CODE STATUS COUNT (COUNT < 0: every one).
        if (a.size() != 3 || !Whole(a[0], 0, 4294967295.0) || !Whole(a[1], 0, 4294967295.0) ||
            !Whole(a[2], -1, 1000000))
            return bad("a command code, a status and a count (-1: all)");
        board.RefuseCommand(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                            static_cast<int>(a[2]));
    } else if (what == "servo") {
        // MOTOR, then 1 for the PID loop, 0 for the lag.
        if (a.size() != 2 || !Whole(a[0], 0, sim::MotorCount - 1)) return bad("motor 0..7");
        const int m = static_cast<int>(a[0]);
        board.UpdateMachine(
            [&](sim::MachineSettings& machine) { machine.motors[m].pidServo = a[1] != 0.0; });
    } else if (what == "probe") {
        // {} removes the switch; else {input, motor, position, low}.
        if (a.empty()) {
            board.UpdateMachine(
                [](sim::MachineSettings& machine) { machine.probeSurfaceEnabled = false; });
            return true;
        }
        if (a.size() != 4 || !Whole(a[0], 0, sim::InputCount - 1)) return bad("input 0..63");
        if (!Whole(a[1], 0, sim::MotorCount - 1)) return bad("motor 0..7");
        if (!Whole(a[2], -2147483648.0, 2147483647.0)) return bad("a whole number of counts");
        board.UpdateMachine([&](sim::MachineSettings& machine) {
            machine.probeSurfaceEnabled = true;
            machine.probeInput = static_cast<int>(a[0]);
            machine.probeMotor = static_cast<int>(a[1]);
            machine.probeSurface = static_cast<int32_t>(a[2]);
            machine.probeActiveLow = a[3] != 0;
        });
    } else if (what == "drop-reports") {
        if (a.size() != 1 || !(a[0] >= 0.0 && a[0] <= 1.0)) return bad("a share 0..1");
        board.SetReportLoss(a[0]);
    } else if (what == "macro") {
        if (a.size() != 1) return bad("on or off");
        board.SetMacroPortListening(a[0] != 0);
    } else {
        return bad("unknown board action");
    }
    return true;
}

int64_t SimEmbedding::Now() { return platform::MonotonicNanoseconds(); }

bool SimEmbedding::View(int index, SimBoardView* out) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) return false;
    const sim::SimBoard& board = simulator->Board(index);
    const sim::BoardSnapshot s = board.Snapshot();
    *out = SimBoardView{};
    out->sessionActive = s.sessionActive;
    out->armed = s.armed;
    out->address = board.Address();
    out->periodMs = s.periodMs;
    for (int m = 0; m < sim::MotorCount; ++m) {
        out->motorReceived[m] = s.config.motorReceived[m];
        out->motors[m] = s.config.motor[m];
        out->pid[m] = s.config.pid[m];
        out->position[m] = s.report.position[m];
        out->followingError[m] = s.report.followingError[m];
    }
    out->movingMask = (s.report.statusWord >> ostrel::StatusMovingShift) & 0xFFu;
    out->graphStreaming = s.graphStreaming;
    return true;
}

bool SimEmbedding::Read(int index, const std::string& q, const std::vector<long long>& a,
                        double* value, std::string* error) const {
    const sim::Simulator* simulator = impl ? impl->simulator.get() : nullptr;
    if (simulator == nullptr || index < 0 || index >= simulator->BoardCount()) {
        *error = "no simulated board " + std::to_string(index) + " (run with --sim)";
        return false;
    }
    const sim::SimBoard& board = simulator->Board(index);
    auto bad = [&](const char* what) {
        *error = what;
        return false;
    };
    if (q == "board-received" || q == "board-last" || q == "board-last-real") {
        const uint32_t code = static_cast<uint32_t>(a[0]);
        if (q == "board-received") {
            *value = static_cast<double>(board.CountCode(code));
            return true;
        }
        const std::vector<sim::ReceivedDatagram> all = board.DatagramsWithCode(code);
        if (all.empty()) return bad("the board has received no datagram with that code");
        const std::vector<uint8_t>& bytes = all.back().bytes;
        if (a[1] < 0 || static_cast<size_t>(a[1]) + 4 > bytes.size()) {
            return bad("offset beyond the datagram");
        }
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + a[1], sizeof word);
        *value = word;
        if (q == "board-last-real") {
            float real = 0.0f;
            std::memcpy(&real, &word, sizeof real);
            *value = real;
        }
        return true;
    }
    const sim::BoardSnapshot s = board.Snapshot();
    if (q == "board-outputs") {
        *value = s.report.outputs;
    } else if (q == "board-output-word") {
        *value = s.hostOutputs;
    } else if (q == "board-leds") {
        *value = s.ledWordFromHost;
    } else if (q == "board-float") {
        if (a[0] < 0 || a[0] >= 50) return bad("register 0..49");
        *value = s.hostFloats[a[0]];
    } else if (q == "board-spindle-analog") {
        *value = s.spindleAnalog;
    } else if (q == "board-macro-restarts") {
        *value = s.macroRestarts;
    } else if (q == "board-sync-pending") {
        *value = s.pendingSyncOutputs;
    } else if (q == "board-encoder") {
        if (a[0] < 0 || a[0] >= sim::EncoderCount) return bad("channel 0..15");
        *value = s.report.encoder[a[0]];
    } else if (q == "board-graph-streaming") {
        *value = s.graphStreaming ? 1 : 0;
    } else if (q == "board-armed") {
        *value = s.armed ? 1 : 0;
    } else if (q == "board-enable-mask") {
        *value = s.outputEnableMask;
    } else if (q == "board-spindle-rpm") {
        *value = s.report.spindleSpeed;
    } else if (q == "board-threading") {
        *value = s.threadingEnabled ? 1 : 0;
    } else if (q == "board-threading-rpm") {
        *value = s.threadingRpm;
    } else {
        return bad("unknown board quantity");
    }
    return true;
}

void SimEmbedding::Stop() {
    if (impl && impl->simulator) {
        impl->simulator->Stop();
        impl->simulator.reset();
    }
}

}  // namespace korvohost
