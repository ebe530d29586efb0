// The motor graph's samples as comma-separated values ("Export Data"): one row per sample,
// time in milliseconds from the start of the capture, then the four series in the graph's
// order with their units in the heading:
//
//   Time (ms),Actual Position (counts),Actual Speed (units/min),Command Position (counts),Step Gen
//   (raw) 0,0,0,0.5,12
//
// The speed is the one measured per sample (units per minute), not the profile the graph
// draws inside the position band once the capture has ended. The reader takes back what the
// writer wrote, so a picture can be drawn from an exported file.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "ui/MotorGraphCapture.h"

namespace ostrel::testmotion {

inline constexpr const char* kMotorGraphCsvHeading =
    "Time (ms),Actual Position (counts),Actual Speed (units/min),Command Position (counts),"
    "Step Gen (raw)";

void WriteMotorGraphCsv(const std::vector<GraphSample>& samples, std::ostream& out);
// False with a reason when the file cannot be written.
bool SaveMotorGraphCsv(const std::vector<GraphSample>& samples, const std::string& path,
                       std::string* error);
// False with the line and reason when the text is not such a file.
bool ReadMotorGraphCsv(std::istream& in, std::vector<GraphSample>* samples, std::string* error);

// The graph as the window shows it after a capture: the four series of `samples` in a motor
// graph model, the speed drawn inside the position band, fitted.
plot::PlotModel MotorGraphModelOf(const std::vector<GraphSample>& samples, int motor,
                                  double countsPerUnit);

}  // namespace ostrel::testmotion
