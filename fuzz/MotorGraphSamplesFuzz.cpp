// Fuzzes the motor graph's inputs: the sample datagrams a board streams while a motor moves
// (any length, any content, from whatever reaches the graph's port) and the CSV file a user
// imports. Samples come only from whole MOTOR_GRAPH_SAMPLES packets, at most the capture's
// bound; the speed is finite whatever the positions and the counts per unit; the export reads
// back as the same samples; and the graph built from any samples has finite, bounded ticks on
// every axis (no hang on a huge or a zero range).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "link/Packets.h"
#include "ui/MotorGraphCapture.h"
#include "ui/MotorGraphCsv.h"
#include "ui/plot/PlotTicks.h"

using ostrel::testmotion::GraphSample;
using ostrel::testmotion::MotorGraphCapture;

namespace {

void CheckGraph(const std::vector<GraphSample>& samples, double countsPerUnit) {
    ostrel::plot::PlotModel model =
        ostrel::testmotion::MotorGraphModelOf(samples, 0, countsPerUnit);
    model.Autoscale();
    const ostrel::plot::PlotRange ranges[] = {model.x.view, model.y.view, model.y2.view};
    for (const ostrel::plot::PlotRange& r : ranges) {
        const ostrel::plot::AxisTicks ticks = ostrel::plot::ComputeTicks(r, 10);
        if (ticks.values.size() > 64 || ticks.values.size() != ticks.labels.size())
            __builtin_trap();
        for (double v : ticks.values)
            if (!std::isfinite(v)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 512 * 1024) return 0;
    // Byte 0 picks the input; bytes 1..7 the motor's counts per unit and following error.
    const bool csv = (data[0] & 1) != 0;
    float countsPerUnit;
    std::memcpy(&countsPerUnit, data + 1, sizeof countsPerUnit);
    int16_t followingError;
    std::memcpy(&followingError, data + 5, sizeof followingError);
    data += 8;
    size -= 8;

    if (csv) {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        std::vector<GraphSample> samples;
        std::string error;
        if (ostrel::testmotion::ReadMotorGraphCsv(in, &samples, &error))
            CheckGraph(samples, 1000.0);
        else if (error.empty())
            __builtin_trap();  // a refusal says why
        return 0;
    }

    ostrel::MotorRecord record{};
    record.countsPerUnit = countsPerUnit;
    int32_t peaks[8] = {};
    MotorGraphCapture capture;
    capture.SetSubject({"", 0, 0, &record, peaks});
    // The rest: datagrams, each preceded by its 16-bit length.
    int wholePackets = 0;
    while (size >= 2) {
        size_t length = static_cast<size_t>(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
        if (length > size) length = size;
        const bool sample = length >= sizeof(ostrel::MotorGraphSamplesPacket) &&
                            ostrel::ReadWord(data, 4) == ostrel::MOTOR_GRAPH_SAMPLES;
        std::vector<uint8_t> exact(data, data + length);  // nothing past the datagram
        if (capture.Consume(exact.data(), static_cast<int>(length), followingError) != sample)
            __builtin_trap();
        if (sample) ++wholePackets;
        data += length;
        size -= length;
    }
    const std::vector<GraphSample> samples = capture.Samples();
    const size_t expected = static_cast<size_t>(wholePackets) * ostrel::GraphSamplesPerPacket;
    if (samples.size() > expected) __builtin_trap();
    for (const GraphSample& s : samples)
        if (!std::isfinite(s.speed) || s.speed < 0) __builtin_trap();

    // The export reads back as the samples.
    std::stringstream file;
    ostrel::testmotion::WriteMotorGraphCsv(samples, file);
    std::vector<GraphSample> back;
    std::string error;
    if (!ostrel::testmotion::ReadMotorGraphCsv(file, &back, &error)) __builtin_trap();
    if (back.size() != samples.size()) __builtin_trap();
    for (size_t i = 0; i < back.size(); ++i) {
        if (back[i].actual != samples[i].actual || back[i].step != samples[i].step)
            __builtin_trap();
        const bool sameCommand = back[i].command == samples[i].command ||
                                 (std::isnan(back[i].command) && std::isnan(samples[i].command)) ||
                                 std::fabs(back[i].command - samples[i].command) <=
                                     1e-6f * std::fabs(samples[i].command);
        if (!sameCommand) __builtin_trap();
    }
    capture.FinishGraph(0);
    CheckGraph(samples, countsPerUnit);
    return 0;
}
