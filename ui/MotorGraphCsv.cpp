// The motor graph's CSV; see MotorGraphCsv.h.
#include "ui/MotorGraphCsv.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ostrel::testmotion {

namespace {

// The shortest text std::to_chars gives that reads back as exactly v; the shortest form of any
// double fits well within 32 characters.
std::string Number(double v) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

}  // namespace

// One row per sample: the sample index i in the first column, then actual, speed, command and step
// in the heading's order. Speed and command go through Number so that the reader gets the same
// doubles back.
void WriteMotorGraphCsv(const std::vector<GraphSample>& samples, std::ostream& out) {
    out << kMotorGraphCsvHeading << '\n';
    for (size_t i = 0; i < samples.size(); ++i) {
        const GraphSample& s = samples[i];
        out << i << ',' << s.actual << ',' << Number(s.speed) << ',' << Number(s.command) << ','
            << s.step << '\n';
    }
}

bool SaveMotorGraphCsv(const std::vector<GraphSample>& samples, const std::string& path,
                       std::string* error) {
    // Binary mode keeps each row ending in a bare '\n'; trunc replaces whatever the file held
    // before.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) WriteMotorGraphCsv(samples, file);
    // The flush makes a failed write show in the stream state before the check below. That check
    // also catches a file that never opened, since the write was then skipped.
    file.flush();
    if (!file) {
        if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadMotorGraphCsv(std::istream& in, std::vector<GraphSample>* samples, std::string* error) {
    samples->clear();
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& why) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // A trailing '\r' is dropped so that rows ending in "\r\n" read like the writer's own
        // rows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            if (line != kMotorGraphCsvHeading) return bad("not a motor graph heading");
            continue;
        }
        // Empty lines after the heading are skipped rather than refused, but they still advance
        // the line number that error messages report.
        if (line.empty()) continue;
        double v[5];
        const char* p = line.data();
        const char* end = p + line.size();
        // The line must hold exactly five numbers separated by single commas, with nothing before,
        // between or after them. "0,0,0,0.5,12" gives 0, 0, 0, 0.5 and 12, while "0, 0,0,0,0"
        // fails because from_chars accepts no leading space.
        for (int i = 0; i < 5; ++i) {
            auto result = std::from_chars(p, end, v[i]);
            if (result.ec != std::errc()) return bad("expected 5 numbers");
            p = result.ptr;
            if (i < 4) {
                if (p == end || *p != ',') return bad("expected 5 numbers");
                ++p;
            }
        }
        if (p != end) return bad("expected 5 numbers");
        GraphSample s;
        // The casts truncate toward zero, so 2.9 in the actual column becomes 2.
        s.actual = static_cast<int32_t>(v[1]);
        s.speed = v[2];
        s.command = static_cast<float>(v[3]);
        s.step = static_cast<int16_t>(v[4]);
        samples->push_back(s);
    }
    // Only a stream with no lines at all reaches this; a heading alone succeeds with no samples.
    if (number == 0) return bad("empty file");
    return true;
}

plot::PlotModel MotorGraphModelOf(const std::vector<GraphSample>& samples, int motor,
                                  double countsPerUnit) {
    // The capture itself draws them: the same arithmetic, no second copy of it.
    MotorGraphCapture capture;
    // record and subject exist only for this call and subject carries a pointer to record, so the
    // model is copied out of the capture before return.
    ostrel::MotorRecord record{};
    record.countsPerUnit = static_cast<float>(countsPerUnit);
    GraphSubject subject;
    subject.motor = motor;
    subject.record = &record;
    capture.SetSubject(subject);
    ostrel::MotorGraphSamplesPacket packet{};
    packet.header = {ostrel::PacketMagic, ostrel::MOTOR_GRAPH_SAMPLES};
    size_t i = 0;
    // Samples go in at most GraphSamplesPerPacket at a time, and k passes how many were filled.
    // For the last packet that count can be smaller than the arrays hold.
    while (i < samples.size()) {
        int k = 0;
        for (; k < ostrel::GraphSamplesPerPacket && i < samples.size(); ++k, ++i) {
            packet.commandedPosition[k] = samples[i].command;
            packet.actualPosition[k] = samples[i].actual;
            packet.stepGenerator[k] = samples[i].step;
        }
        capture.ConsumeSamples(packet, k);
    }
    // This runs even when samples is empty, because no condition guards it.
    capture.FinishGraph(0);
    return capture.CopyModel();
}

}  // namespace ostrel::testmotion
