// Part programs as CAM post-processors and machinists write them for a three-axis mill
// (tests/gcode/programs): every one reads cleanly, or is refused before any motion naming the
// line when it asks for something this host does not do (its "(EXPECT: line N: ...)" comment).
// Each clean program is then planned whole by the host planner for the example mill, cycle by
// cycle: every planned point lies within the path tolerance of the programmed geometry, no
// motor exceeds its velocity or acceleration, and the last point is the program's end point.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramGeometry.h"
#include "host/gcode/ProgramListing.h"
#include "host/planner/HostPlanner.h"
#include "tests/gcode/PathCheck.h"
#include "tests/support/FileText.h"

namespace {

const std::string kFolder = OSTREL_SOURCE_DIR "/tests/gcode/programs/";

std::vector<std::string> ProgramFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kFolder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.substr(name.size() - 3) == ".nc") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The "(EXPECT: ...)" text of a program that must be refused, or "".
std::string ExpectedRefusal(const std::string& text) {
    const size_t at = text.find("(EXPECT: ");
    if (at == std::string::npos) return "";
    const size_t from = at + 9;
    return text.substr(from, text.find(')', from) - from);
}

// The example mill as the host describes it to the planner (examples/demo.kscript): X, Y and Z
// at 1000 counts per mm, 50000 counts/s and 500000 counts/s^2 (50 mm/s, 500 mm/s^2); Y's gantry
// slave (motor 3) at 2000 counts per mm, 100000 counts/s and 1000000 counts/s^2.
korvo::PlannerMachine ExampleMill() {
    korvo::PlannerMachine m;
    for (int a = 0; a < 3; ++a) {
        m.axisMotors[a][0] = a;
        m.countsPerUnit[a] = 1000;
        m.velocity[a] = 50;
        m.accel[a] = 500;
    }
    m.axisMotors[1][1] = 3;
    m.countsPerUnit[3] = 2000;
    return m;
}
// The shop's tool table: the diameters cutter compensation (G41/G42 D) takes.
gcode::Machine ShopMachine() {
    gcode::Machine m;
    m.toolDiameters = {{1, 6.0}, {2, 10.0}, {3, 3.0}};
    return m;
}

constexpr double kMotorVelocity[4] = {50000, 50000, 50000, 100000};
constexpr double kMotorAccel[4] = {500000, 500000, 500000, 1000000};

TEST(CamPrograms, EveryProgramReadsOrIsRefusedNamingTheLine) {
    const std::vector<std::string> files = ProgramFiles();
    ASSERT_FALSE(files.empty()) << kFolder;
    for (const std::string& name : files) {
        const std::string text = testsupport::ReadFile(kFolder + name);
        gcode::Program program;
        std::string error;
        const bool read = gcode::Interpret(text, ShopMachine(), &program, &error);
        const std::string expected = ExpectedRefusal(text);
        if (expected.empty()) {
            EXPECT_TRUE(read) << name << ": " << error;
            EXPECT_GT(program.moveCount, 0) << name;
        } else {
            EXPECT_FALSE(read) << name;
            EXPECT_EQ(error, expected) << name;
            EXPECT_TRUE(program.steps.empty()) << name;
        }
    }
}

// The number of the last line that holds a word: comments, '%' lines and a lone program number
// hold none.
int LastLineWithWords(const std::string& text) {
    int number = 0, last = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        ++number;
        std::string line;
        int depth = 0;
        for (size_t i = at; i < end; ++i) {
            const char c = text[i];
            if (c == ';' && depth == 0) break;
            if (c == '(') ++depth;
            if (depth == 0 && c != ' ' && c != '\t') line += c;
            if (c == ')' && depth > 0) --depth;
        }
        const bool programNumber = line.size() > 1 && (line[0] == 'O' || line[0] == 'o') &&
                                   line.find_first_not_of("0123456789", 1) == std::string::npos;
        if (!line.empty() && line[0] != '%' && !programNumber) last = number;
        if (end == text.size()) break;
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return last;
}

// No program stops short without saying so: a program that reads cleanly was read to its last
// line with words, or ended there at M2/M30. Over every program here and every example.
TEST(CamPrograms, AProgramThatReadsWasReadToItsEnd) {
    std::vector<std::string> paths;
    for (const std::string& name : ProgramFiles()) paths.push_back(kFolder + name);
    for (const char* example : {"demo-part.nc", "drill-pattern.nc", "engrave.nc", "helical-bore.nc",
                                "pocket.nc", "probe-surface.nc", "thread-tap.nc"}) {
        paths.push_back(std::string(OSTREL_SOURCE_DIR "/examples/") + example);
    }
    for (const std::string& path : paths) {
        const std::string text = testsupport::ReadFile(path);
        ASSERT_FALSE(text.empty()) << path;
        gcode::Program program;
        std::string error;
        if (!gcode::Interpret(text, ShopMachine(), &program, &error)) continue;  // refused
        ASSERT_FALSE(program.steps.empty()) << path;
        const int last = LastLineWithWords(text);
        const std::string final = gcode::StepText(program, program.steps.back(), gcode::Machine{});
        const bool endedByM2M30 = final.find(": end M") != std::string::npos;
        EXPECT_TRUE(program.lineCount >= last ||
                    (endedByM2M30 && program.steps.back().Line() == last))
            << path << ": read to line " << program.lineCount << ", words until line " << last
            << ", last step " << final;
    }
}

TEST(CamPrograms, ThePlannerFollowsEveryProgramWithinItsToleranceAndTheLimits) {
    for (const std::string& name : ProgramFiles()) {
        const std::string text = testsupport::ReadFile(kFolder + name);
        if (!ExpectedRefusal(text).empty()) continue;
        const gcode::Machine machine = ShopMachine();
        gcode::Program program;
        std::string error;
        ASSERT_TRUE(gcode::Interpret(text, machine, &program, &error)) << name << ": " << error;
        for (double tolerance : {0.0, 0.02}) {
            korvo::HostPlanner planner;
            planner.SetMachine(ExampleMill());
            planner.SetTolerance(tolerance);
            double largestTolerance = tolerance;
            for (const gcode::Step& s : program.steps) {
                if (!s.isMove) {
                    if (s.action.kind == gcode::ActionKind::Tolerance) {
                        planner.SetTolerance(s.action.tolerance);
                        largestTolerance = std::max(largestTolerance, s.action.tolerance);
                    }
                    continue;
                }
                ASSERT_EQ(planner.QueuePath(s.move), KO_OK) << name << " line " << s.move.line;
            }
            std::vector<pathcheck::Counts> cycles;
            std::vector<std::array<double, gcode::kAxes>> points;
            std::vector<int> ids;
            KoPlannerRecord r;
            int64_t now = 0;
            for (int guard = 0; guard < 600000; ++guard) {
                planner.Next(&r, now += 1000000);
                if (r.motionType == KO_MOTION_MOTOR_STOP) {
                    for (int m = 0; m < 4; ++m)
                        if (r.motors[m].stopReport) planner.ConfirmStill(m);
                }
                if (r.motors[0].valid != 0 && r.motionType == KO_MOTION_NORMAL) {
                    pathcheck::Counts c{};
                    for (int m = 0; m < 4; ++m) c[m] = r.motors[m].position;
                    cycles.push_back(c);
                    std::array<double, gcode::kAxes> p{};
                    for (int a = 0; a < 3; ++a) p[a] = c[a] / 1000.0;
                    points.push_back(p);
                    ids.push_back(r.moveId);
                }
                KcPlannerProgress progress;
                planner.Progress(progress);
                if (progress.state == 0) break;
            }
            ASSERT_FALSE(points.empty()) << name;
            const std::string where = name + " at tolerance " + std::to_string(tolerance);

            const gcode::ProgramGeometry geometry(program, machine.start);
            const pathcheck::Deviation d = pathcheck::Measure(geometry, points, ids);
            // Arcs without a tolerance keep their chord error within 0.001 mm; the points
            // themselves lie on the arc.
            EXPECT_LE(d.largest, std::max(largestTolerance, 0.001) + 1e-6)
                << where << ": line " << d.line;

            const pathcheck::MotorFigures f = pathcheck::Motors(cycles, 1);
            for (int m = 0; m < 4; ++m) {
                EXPECT_LE(f.velocity[m], kMotorVelocity[m] * 1.001) << where << " motor " << m;
                EXPECT_LE(f.accel[m], kMotorAccel[m] * 1.01) << where << " motor " << m;
            }
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(points.back()[a], program.finalPosition[a], 1e-9) << where;
            }
            // Y's slave follows its master at twice the counts.
            EXPECT_NEAR(cycles.back()[3], 2.0 * cycles.back()[1], 1e-6) << where;
        }
    }
}

}  // namespace
