// CSV export of the plot's series: the heading with units, one row per x of all series, empty
// cells where a series has no (finite) value, and quoting of names that need it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <sstream>

#include "tests/support/FileText.h"
#include "ui/plot/PlotCsv.h"

namespace {

using namespace ostrel::plot;

TEST(PlotCsv, RowsJoinTheSeriesOnXWithUnitsInTheHeading) {
    PlotModel model;
    model.x = {"Time", "ms"};
    model.y = {"Position", "counts"};
    model.y2 = {"Speed", "units/min"};
    PlotSeries a{.name = "Actual Position"};
    a.points = {{0, 10}, {1, 12.5}, {2, std::numeric_limits<double>::quiet_NaN()}};
    PlotSeries b{.name = "Actual Speed", .axis = YAxisSide::Right};
    b.points = {{1, 600}, {3, -0.25}};
    PlotSeries c{.name = "Gain, \"raw\"", .unit = ""};
    c.points = {{2, 1}, {2, 2}};  // a vertical step: two rows at x = 2
    model.AddSeries(a);
    model.AddSeries(b);
    model.AddSeries(c);
    std::ostringstream out;
    WritePlotCsv(model, out);
    EXPECT_EQ(out.str(),
              "Time (ms),Actual Position (counts),Actual Speed (units/min),"
              "\"Gain, \"\"raw\"\" (counts)\"\n"
              "0,10,,\n"
              "1,12.5,600,\n"
              "2,,,1\n"
              "2,,,2\n"
              "3,,-0.25,\n");
}

TEST(PlotCsv, SavesToAFileOrSaysWhyNot) {
    PlotModel model;
    PlotSeries s{.name = "s"};
    s.points = {{1, 2}};
    model.AddSeries(s);
    std::string path = ::testing::TempDir() + "plot-csv-" + std::to_string(getpid()) + ".csv";
    std::string error;
    ASSERT_TRUE(SavePlotCsv(model, path, &error)) << error;
    EXPECT_EQ(testsupport::ReadFile(path), "Time (ms),s\n1,2\n");
    std::remove(path.c_str());
    EXPECT_FALSE(SavePlotCsv(model, "/nonexistent-folder/x.csv", &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.csv"), std::string::npos) << error;
}

}  // namespace
