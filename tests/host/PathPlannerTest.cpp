// The host's path planner as a plug-in sees it: part-program moves queued with
// kcPlannerQueuePath come out of koMotionCyclePlannerEx one millisecond at a time. Every check
// is made on the records themselves: per-millisecond differences against each motor's velocity
// and acceleration, the distance of each planned point from the programmed geometry, the end
// point, the motor-stop reports, and the progress counters. The still time-out is tested on
// the planner alone, with a clock passed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "host/planner/HostPlanner.h"

namespace {

// X: motor 0; Y: motor 1 with motor 3 as its slave (the slowest of the two: 25 units/s);
// Z: motor 2. Units per second and per second squared in the comments.
struct MotorScale {
    int motor;
    double countsPerUnit, maxVelocity, maxAccel;
};
constexpr MotorScale kScales[] = {
    {0, 1000.0, 50000.0, 500000.0},   // X 50, 500
    {1, 2000.0, 60000.0, 400000.0},   // Y 30, 200
    {2, 500.0, 10000.0, 100000.0},    // Z 20, 200
    {3, -2000.0, 50000.0, 600000.0},  // Y slave, mounted reversed: 25, 300
};
constexpr double kCountsPerUnit[4] = {1000.0, 2000.0, 500.0, -2000.0};

struct Point {
    double x, y, z;
};

Point AxesOf(const KoPlannerRecord& r) {
    return {r.motors[0].position / 1000.0, r.motors[1].position / 2000.0,
            r.motors[2].position / 500.0};
}

// The programmed geometry, kept by the test in its own terms.
struct Piece {
    bool arc;
    Point a, b;        // line ends
    double cx, cy, r;  // XY arc
};

double DistanceToPiece(const Piece& p, const Point& q) {
    if (p.arc) return std::fabs(std::hypot(q.x - p.cx, q.y - p.cy) - p.r);
    const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y, dz = p.b.z - p.a.z;
    const double len2 = dx * dx + dy * dy + dz * dz;
    double t = len2 > 0 ? ((q.x - p.a.x) * dx + (q.y - p.a.y) * dy + (q.z - p.a.z) * dz) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(q.x - (p.a.x + t * dx), q.y - (p.a.y + t * dy), q.z - (p.a.z + t * dz));
}

class PathPlanner : public ::testing::Test {
protected:
    void SetUp() override {
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        const int32_t y[KO_AXIS_MOTOR_SLOTS] = {1, 3, -1, -1, -1, -1};
        ASSERT_EQ(kcAxisSetMotors(0, 1, y), KO_OK);
        ASSERT_EQ(kcMotorSetEnabled(0, 3, 1), KO_OK);
        for (const MotorScale& m : kScales) {
            ASSERT_EQ(kcMotorSetScale(0, m.motor, m.countsPerUnit, m.maxVelocity, m.maxAccel),
                      KO_OK);
        }
    }
    void TearDown() override { kcReset(); }

public:
    // Appends a move and the test's own copy of its geometry.
    void Line(int kind, Point to, double feed, int id) {
        KcPathMove m{};
        m.kind = kind;
        m.line = id * 10;
        m.moveId = id;
        m.plane = 17;
        m.end[0] = to.x, m.end[1] = to.y, m.end[2] = to.z;
        m.syncLine = -1;
        m.feed = feed;
        ASSERT_EQ(kcPlannerQueuePath(0, &m), KO_OK);
        pieces.push_back({false, at, to, 0, 0, 0});
        ids.push_back(id);
        at = to;
    }
    void Arc(bool cw, Point to, double cx, double cy, double feed, int id) {
        KcPathMove m{};
        m.kind = cw ? KC_PATH_ARC_CW : KC_PATH_ARC_CCW;
        m.line = id * 10;
        m.moveId = id;
        m.plane = 17;
        m.end[0] = to.x, m.end[1] = to.y, m.end[2] = to.z;
        m.centre[0] = cx, m.centre[1] = cy;
        m.syncLine = -1;
        m.feed = feed;
        ASSERT_EQ(kcPlannerQueuePath(0, &m), KO_OK);
        pieces.push_back({true, at, to, cx, cy, std::hypot(at.x - cx, at.y - cy)});
        ids.push_back(id);
        at = to;
    }

protected:
    KcPlannerProgress Progress() {
        KcPlannerProgress p{};
        EXPECT_EQ(kcPlannerGetProgress(0, &p), KO_OK);
        return p;
    }

    // Pulls cycles as a plug-in would, confirming every stopped motor at once, until the
    // planner is idle again.
    std::vector<KoPlannerRecord> Run(int limit = 200000, bool confirm = true) {
        std::vector<KoPlannerRecord> out;
        for (int k = 0; k < limit; ++k) {
            KoPlannerRecord r;
            EXPECT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
            out.push_back(r);
            if (confirm && r.motionType == KO_MOTION_MOTOR_STOP) {
                for (int m = 0; m < KO_MAX_MOTORS; ++m)
                    if (r.motors[m].stopReport != 0) koMotionSetStill(0, m);
            }
            if (Progress().state == 0) break;
        }
        return out;
    }

    // Positions per cycle of motors 0..3; a cycle without a valid entry holds the last one.
    static std::vector<std::array<double, 4>> Series(const std::vector<KoPlannerRecord>& rs,
                                                     std::array<double, 4> from = {}) {
        std::vector<std::array<double, 4>> out;
        for (const KoPlannerRecord& r : rs) {
            for (int m = 0; m < 4; ++m)
                if (r.motors[m].valid != 0) from[m] = r.motors[m].position;
            out.push_back(from);
        }
        return out;
    }

    // Worst velocity and acceleration of any motor as a fraction of its limit.
    static std::pair<double, double> WorstLoad(const std::vector<std::array<double, 4>>& p) {
        double vel = 0, acc = 0;
        for (size_t k = 1; k < p.size(); ++k) {
            for (int m = 0; m < 4; ++m) {
                const double dv = std::fabs(p[k][m] - p[k - 1][m]) * 1000.0;
                vel = std::max(vel, dv / kScales[m].maxVelocity);
                if (k >= 2) {
                    const double da = std::fabs(p[k][m] - 2 * p[k - 1][m] + p[k - 2][m]) * 1e6;
                    acc = std::max(acc, da / kScales[m].maxAccel);
                }
            }
        }
        return {vel, acc};
    }

    double WorstDeviation(const std::vector<KoPlannerRecord>& rs) const {
        double worst = 0;
        for (const KoPlannerRecord& r : rs) {
            if (r.motors[0].valid == 0) continue;
            const Point q = AxesOf(r);
            double best = 1e9;
            // A blend belongs to the move it leads into: compare with that move and the one
            // before.
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (ids[i] == r.moveId || ids[i] + 1 == r.moveId)
                    best = std::min(best, DistanceToPiece(pieces[i], q));
            }
            worst = std::max(worst, best);
        }
        return worst;
    }

    std::vector<Piece> pieces;
    std::vector<int> ids;
    Point at{0, 0, 0};
};

constexpr double kLoadSlack = 1.02;  // 2 % for sampling

struct PathCase {
    const char* name;
    double tolerance;
    void (*build)(PathPlanner&);
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathTable : public PathPlanner, public ::testing::WithParamInterface<PathCase> {};

// Squares, zigzags of short segments, circles and helices, rapids and tangent line-arc chains,
// with exact stop and with blending: limits, geometry, end point, a single motor-stop report.
TEST_P(PathTable, RecordsStayWithinLimitsAndToleranceAndEndOnTheEndPoint) {
    const PathCase& c = GetParam();
    ASSERT_EQ(kcPlannerSetTolerance(0, c.tolerance), KO_OK);
    c.build(*this);
    const std::vector<KoPlannerRecord> rs = Run();
    ASSERT_GT(rs.size(), 10u);
    EXPECT_EQ(Progress().state, 0);

    const auto [vel, acc] = WorstLoad(Series(rs));
    EXPECT_LE(vel, kLoadSlack) << c.name;
    EXPECT_LE(acc, kLoadSlack) << c.name;
    EXPECT_LE(WorstDeviation(rs), c.tolerance + 1e-9) << c.name;

    // The last motion cycle is the end point exactly, master and slave alike.
    const KoPlannerRecord& last = rs[rs.size() - 2];
    EXPECT_EQ(last.motors[0].position, at.x * 1000.0);
    EXPECT_EQ(last.motors[1].position, at.y * 2000.0);
    EXPECT_EQ(last.motors[2].position, at.z * 500.0);
    EXPECT_EQ(last.motors[3].position, at.y * -2000.0);

    // Motors rest once, at the end: corners inside the program are no rest.
    int stops = 0;
    for (const KoPlannerRecord& r : rs) stops += r.motionType == KO_MOTION_MOTOR_STOP;
    EXPECT_EQ(stops, 1) << c.name;
    EXPECT_EQ(rs.back().motionType, KO_MOTION_MOTOR_STOP);
    EXPECT_EQ(Progress().movesDone, static_cast<int>(pieces.size()));
    EXPECT_EQ(Progress().movesQueued, 0);
}

void Square(PathPlanner& t);
void Zigzag(PathPlanner& t);
void Circles(PathPlanner& t);
void Rapids(PathPlanner& t);
void Slot(PathPlanner& t);

INSTANTIATE_TEST_SUITE_P(
    Paths, PathTable,
    ::testing::Values(PathCase{"square_exact", 0.0, Square}, PathCase{"square_blend", 0.05, Square},
                      PathCase{"zigzag_exact", 0.0, Zigzag}, PathCase{"zigzag_blend", 0.01, Zigzag},
                      PathCase{"circles_exact", 0.0, Circles},
                      PathCase{"circles_blend", 0.002, Circles},
                      PathCase{"rapids_blend", 0.1, Rapids}, PathCase{"slot_exact", 0.0, Slot},
                      PathCase{"slot_blend", 0.01, Slot}),
    [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

void Square(PathPlanner& t) {
    PathPlanner& b = t;
    b.Line(KC_PATH_LINE, {10, 0, 0}, 1200, 1);
    b.Line(KC_PATH_LINE, {10, 10, 0}, 1200, 2);
    b.Line(KC_PATH_LINE, {0, 10, 1}, 1200, 3);
    b.Line(KC_PATH_LINE, {0, 0, 0}, 1200, 4);
}

void Zigzag(PathPlanner& t) {
    PathPlanner& b = t;
    for (int i = 1; i <= 60; ++i) b.Line(KC_PATH_LINE, {0.2 * i, (i % 2) * 0.15, 0}, 900, i);
}

void Circles(PathPlanner& t) {
    PathPlanner& b = t;
    b.Line(KC_PATH_LINE, {5, 0, 0}, 600, 1);
    b.Arc(false, {5, 0, 2}, 0, 0, 900, 2);    // a whole helical turn around the origin
    b.Arc(true, {-5, 0, 2}, 0, 0, 1500, 3);   // half a turn back, clockwise
    b.Arc(false, {-1, 0, 2}, -3, 0, 600, 4);  // a small one
}

void Rapids(PathPlanner& t) {
    PathPlanner& b = t;
    b.Line(KC_PATH_RAPID, {40, 5, 2}, 0, 1);
    b.Line(KC_PATH_RAPID, {0, 20, 0}, 0, 2);
    b.Line(KC_PATH_LINE, {0, 0, 0}, 3000, 3);
}

void Slot(PathPlanner& t) {
    PathPlanner& b = t;
    b.Line(KC_PATH_LINE, {10, 0, 0}, 1800, 1);
    b.Arc(false, {10, 4, 0}, 10, 2, 1800, 2);  // tangent half circle
    b.Line(KC_PATH_LINE, {0, 4, 0}, 1800, 3);
    b.Arc(false, {0, 0, 0}, 0, 2, 1800, 4);
}

// Where the program bends at speed in the blended square and not in the exact one: exact stop
// brings the path speed to zero at each corner, blending keeps it moving and takes less time.
TEST_F(PathPlanner, BlendingKeepsSpeedThroughCornersAndExactStopRestsAtThem) {
    auto minimumCornerSpeed = [&](double tol, size_t* cycles) {
        kcReset();
        SetUp();
        pieces.clear(), ids.clear(), at = {0, 0, 0};
        EXPECT_EQ(kcPlannerSetTolerance(0, tol), KO_OK);
        Square(*this);
        const auto rs = Run();
        *cycles = rs.size();
        // Path speed while the move id changes from one side to the next.
        double slowest = 1e9;
        for (size_t k = 1; k + 1 < rs.size(); ++k) {
            if (rs[k].moveId == rs[k - 1].moveId) continue;
            const Point p = AxesOf(rs[k - 1]), q = AxesOf(rs[k + 1]);
            slowest = std::min(slowest, std::hypot(q.x - p.x, q.y - p.y, q.z - p.z) / 0.002);
        }
        return slowest;
    };
    size_t exactCycles = 0, blendCycles = 0;
    EXPECT_LT(minimumCornerSpeed(0.0, &exactCycles), 0.5);
    EXPECT_GT(minimumCornerSpeed(0.5, &blendCycles), 10.0);
    EXPECT_LT(blendCycles, exactCycles);
}

TEST_F(PathPlanner, ArcsEndExactlyOnTheirEndPointAndRefuseAStartOffTheCircle) {
    Line(KC_PATH_LINE, {3, 0, 0}, 600, 1);
    Arc(true, {0, -3, 0}, 0, 0, 600, 2);
    const auto rs = Run();
    EXPECT_EQ(rs[rs.size() - 2].motors[0].position, 0.0);
    EXPECT_EQ(rs[rs.size() - 2].motors[1].position, -6000.0);

    KcPathMove bad{};
    bad.kind = KC_PATH_ARC_CW;
    bad.plane = 17;
    bad.feed = 600;
    bad.end[0] = 5;  // from (0,-3) around the origin: radius 3 against 5
    bad.syncLine = -1;
    EXPECT_EQ(kcPlannerQueuePath(0, &bad), KO_ERR_BAD_ARGUMENT);
    bad.end[0] = 3, bad.end[1] = 0;
    bad.plane = 16;
    EXPECT_EQ(kcPlannerQueuePath(0, &bad), KO_ERR_BAD_ARGUMENT);
    bad.plane = 17;
    bad.feed = 0;
    EXPECT_EQ(kcPlannerQueuePath(0, &bad), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Progress().movesQueued, 0);
}

// Soft limits: the bulge of an arc counts, not only its end points.
TEST_F(PathPlanner, MovesLeavingTheSoftLimitsAreRefused) {
    ASSERT_EQ(kcAxisSetSoftLimits(0, 1, -1.0, 1.0), KO_OK);  // Y
    KcPathMove arc{};
    arc.kind = KC_PATH_ARC_CCW;
    arc.plane = 17;
    arc.feed = 600;
    arc.syncLine = -1;
    arc.end[0] = 4;  // from the origin around (2, 0): Y reaches -2 on the way
    arc.centre[0] = 2;
    EXPECT_EQ(kcPlannerQueuePath(0, &arc), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Progress().movesQueued, 0);
    ASSERT_EQ(kcAxisSetSoftLimits(0, 1, -2.5, 2.5), KO_OK);
    EXPECT_EQ(kcPlannerQueuePath(0, &arc), KO_OK);
    KcPathMove line = arc;
    line.kind = KC_PATH_LINE;
    line.end[1] = 3;
    EXPECT_EQ(kcPlannerQueuePath(0, &line), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Progress().movesQueued, 1);
}

// Arcs: the centripetal acceleration keeps a small circle slow; a programmed feed far above
// what the radius allows still gives records within the limits.
TEST_F(PathPlanner, SmallCircleAtHighFeedIsSlowedByItsRadius) {
    Line(KC_PATH_LINE, {0.5, 0, 0}, 600, 1);
    Arc(false, {0.5, 0, 0}, 0, 0, 6000, 2);
    const auto rs = Run();
    const auto [vel, acc] = WorstLoad(Series(rs));
    EXPECT_LE(acc, kLoadSlack);
    EXPECT_LE(vel, kLoadSlack);
    EXPECT_LT(vel, 0.5);  // 100 units/s programmed, the circle allows ~7
}

TEST_F(PathPlanner, ClearBrakesAlongThePathWithinLimitsThenStops) {
    Line(KC_PATH_LINE, {100, 0, 0}, 2400, 1);
    Line(KC_PATH_LINE, {100, 50, 0}, 2400, 2);
    std::vector<KoPlannerRecord> rs;
    for (int k = 0; k < 400; ++k) {
        KoPlannerRecord r;
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        rs.push_back(r);
    }
    ASSERT_EQ(kcPlannerClear(0), KO_OK);
    EXPECT_EQ(Progress().state, 3);
    EXPECT_EQ(Progress().movesQueued, 0);
    const auto rest = Run();
    rs.insert(rs.end(), rest.begin(), rest.end());
    const auto [vel, acc] = WorstLoad(Series(rs));
    EXPECT_LE(acc, kLoadSlack);
    EXPECT_LE(vel, kLoadSlack);
    EXPECT_EQ(rs.back().motionType, KO_MOTION_MOTOR_STOP);
    EXPECT_EQ(rs.back().motors[0].stopReport, 1);
    const double stoppedAt = rs.back().motors[0].position / 1000.0;
    EXPECT_GT(stoppedAt, 5.0);  // it braked, not jumped
    EXPECT_LT(stoppedAt, 100.0);
    EXPECT_GT(rest.size(), 30u);  // 40 units/s at 450 units/s^2 takes ~90 ms

    // A move queued after the clear starts where the machine stopped.
    at = {stoppedAt, 0, 0};
    Line(KC_PATH_LINE, {0, 0, 0}, 2400, 3);
    const auto back = Run();
    EXPECT_NEAR(back.front().motors[0].position, stoppedAt * 1000.0, 50.0);
    EXPECT_EQ(back[back.size() - 2].motors[0].position, 0.0);
    const auto load = WorstLoad(Series(back, Series(rs).back()));
    EXPECT_LE(load.second, kLoadSlack);
}

TEST_F(PathPlanner, FeedOverrideScalesTheTimeButNotRapidsAndChangesWithinLimits) {
    auto cycles = [&](int kind, double ovr) {
        kcReset();
        SetUp();
        EXPECT_EQ(kcPlannerSetFeedOverride(0, ovr), KO_OK);
        at = {0, 0, 0};
        Line(kind, {50, 0, 0}, 600, 1);
        return static_cast<double>(Run().size());
    };
    const double full = cycles(KC_PATH_LINE, 1.0), half = cycles(KC_PATH_LINE, 0.5);
    EXPECT_NEAR(half / full, 2.0, 0.05);
    EXPECT_EQ(cycles(KC_PATH_RAPID, 0.5), cycles(KC_PATH_RAPID, 1.0));

    // Changed while moving: from 200 % down to 20 % and back, accelerations stay in bounds.
    kcReset();
    SetUp();
    at = {0, 0, 0};
    Line(KC_PATH_LINE, {80, 0, 0}, 1200, 1);
    std::vector<KoPlannerRecord> rs;
    kcPlannerSetFeedOverride(0, 2.0);
    for (int k = 0; k < 600; ++k) {
        KoPlannerRecord r;
        koMotionCyclePlannerEx(0, &r);
        rs.push_back(r);
    }
    kcPlannerSetFeedOverride(0, 0.2);
    for (int k = 0; k < 300; ++k) {
        KoPlannerRecord r;
        koMotionCyclePlannerEx(0, &r);
        rs.push_back(r);
    }
    const double slow = std::fabs(rs[899].motors[0].position - rs[898].motors[0].position);
    EXPECT_NEAR(slow, 4.0, 0.01);  // 20 % of 20 units/s: 4 counts per ms
    kcPlannerSetFeedOverride(0, 1.0);
    const auto rest = Run();
    rs.insert(rs.end(), rest.begin(), rest.end());
    EXPECT_LE(WorstLoad(Series(rs)).second, kLoadSlack);
    EXPECT_EQ(rs[rs.size() - 2].motors[0].position, 80000.0);
}

// Override 0 is a feed hold: the path brakes and holds with its positions in every cycle (no
// motor-stop report: the program goes on), and continues when the override comes back.
TEST_F(PathPlanner, OverrideZeroHoldsWithoutAStopReportAndResumes) {
    Line(KC_PATH_LINE, {30, 0, 0}, 1200, 1);
    std::vector<KoPlannerRecord> rs;
    KoPlannerRecord r;
    for (int k = 0; k < 300; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        rs.push_back(r);
    }
    ASSERT_EQ(kcPlannerSetFeedOverride(0, 0.0), KO_OK);
    for (int k = 0; k < 400; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        EXPECT_EQ(r.motionType, KO_MOTION_NORMAL);
        EXPECT_EQ(r.motors[0].valid, 1);
        rs.push_back(r);
    }
    EXPECT_EQ(rs[rs.size() - 1].motors[0].position, rs[rs.size() - 2].motors[0].position);
    EXPECT_EQ(Progress().state, 1);
    EXPECT_EQ(Progress().feed, 0.0);
    ASSERT_EQ(kcPlannerSetFeedOverride(0, 1.0), KO_OK);
    const auto rest = Run();
    rs.insert(rs.end(), rest.begin(), rest.end());
    EXPECT_EQ(rs[rs.size() - 2].motors[0].position, 30000.0);
    EXPECT_LE(WorstLoad(Series(rs)).second, kLoadSlack);
}

// A clear while the planner holds a pause or waits for a confirmation leaves it idle.
TEST_F(PathPlanner, ClearEndsAPauseAndAWaitForStillMotors) {
    Line(KC_PATH_LINE, {1, 0, 0}, 1200, 1);
    KcPathMove pause{};
    pause.kind = KC_PATH_PAUSE;
    pause.syncLine = -1;
    ASSERT_EQ(kcPlannerQueuePath(0, &pause), KO_OK);
    Line(KC_PATH_LINE, {0, 0, 0}, 1200, 2);
    KoPlannerRecord r;
    for (int k = 0; k < 2000 && Progress().state != 2; ++k) koMotionCyclePlannerEx(0, &r);
    ASSERT_EQ(Progress().state, 2);
    ASSERT_EQ(kcPlannerClear(0), KO_OK);
    EXPECT_EQ(Progress().state, 0);
    EXPECT_EQ(Progress().movesQueued, 0);

    // Motor 0 was reported stopped and is not confirmed: a new move waits, a clear drops it.
    Line(KC_PATH_LINE, {2, 0, 0}, 1200, 3);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motors[0].valid, 0);
    ASSERT_EQ(kcPlannerClear(0), KO_OK);
    EXPECT_EQ(Progress().state, 0);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motors[0].valid, 0);
}

// A motor reported stopped holds back the next move that needs it until the plug-in confirms
// it still; meanwhile the planner gives idle cycles, and moves on at the confirmation.
TEST_F(PathPlanner, NextMoveWaitsForTheStoppedMotorsToBeConfirmedStill) {
    Line(KC_PATH_LINE, {5, 0, 0}, 1200, 1);
    const auto first = Run(200000, false);
    ASSERT_EQ(first.back().motionType, KO_MOTION_MOTOR_STOP);
    EXPECT_EQ(first.back().motors[0].stopReport, 1);
    EXPECT_EQ(first.back().motors[1].stopReport, 0);  // Y never moved

    Line(KC_PATH_LINE, {5, 5, 0}, 1200, 2);  // Y alone: nothing owed, starts at once
    KoPlannerRecord r;
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motors[1].valid, 1);
    const auto second = Run(200000, false);

    Line(KC_PATH_LINE, {0, 0, 0}, 1200, 3);  // needs X and Y: both owed now
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        EXPECT_EQ(r.motors[0].valid, 0);
    }
    ASSERT_EQ(koMotionSetStill(0, 0), KO_OK);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motors[0].valid, 0);  // motor 1 (and its slave 3) still owed
    ASSERT_EQ(koMotionSetStill(0, 1), KO_OK);
    ASSERT_EQ(koMotionSetStill(0, 3), KO_OK);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_EQ(r.motors[0].valid, 1);
    EXPECT_EQ(r.moveId, 3);
}

TEST_F(PathPlanner, StillTimeOutLetsTheMoveStartAndLeavesANotice) {
    korvo::HostPlanner planner;
    korvo::PlannerMachine machine;
    machine.axisMotors[0][0] = 0;
    machine.countsPerUnit[0] = 1000.0;
    machine.velocity[0] = 50.0;
    machine.accel[0] = 500.0;
    planner.SetMachine(machine);
    KcPathMove m{};
    m.kind = KC_PATH_LINE;
    m.feed = 600;
    m.end[0] = 1;
    m.syncLine = -1;
    ASSERT_EQ(planner.QueuePath(m), KO_OK);
    KoPlannerRecord r;
    int64_t now = 0;
    do {
        ASSERT_EQ(planner.Next(&r, now += 1000000), 0);
    } while (r.motionType != KO_MOTION_MOTOR_STOP);
    m.end[0] = 0;
    ASSERT_EQ(planner.QueuePath(m), KO_OK);
    const int64_t waitStart = now + 1000000;
    ASSERT_EQ(planner.Next(&r, waitStart), 0);
    EXPECT_EQ(r.motors[0].valid, 0);
    ASSERT_EQ(planner.Next(&r, waitStart + 1999000000LL), 0);
    EXPECT_EQ(r.motors[0].valid, 0);
    EXPECT_EQ(planner.TakeNotice(), nullptr);
    ASSERT_EQ(planner.Next(&r, waitStart + 2000000000LL), 0);
    EXPECT_EQ(r.motors[0].valid, 1);
    const char* notice = planner.TakeNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(std::string(notice).find("not confirmed still"), std::string::npos);
}

TEST_F(PathPlanner, SyncLinesComeOnTheFirstCycleOfTheirMovesOnly) {
    ASSERT_EQ(kcPlannerSetTolerance(0, 0.05), KO_OK);
    for (int i = 1; i <= 4; ++i) {
        KcPathMove m{};
        m.kind = KC_PATH_LINE;
        m.moveId = i;
        m.feed = 1200;
        m.end[0] = i;
        m.end[1] = (i % 2) * 1.0;
        m.syncLine = i == 1 || i == 3 ? 10 + i : -1;
        ASSERT_EQ(kcPlannerQueuePath(0, &m), KO_OK);
    }
    const auto rs = Run();
    std::vector<std::pair<int, int>> seen;  // (line, move id of that cycle)
    int firstOf3 = -1;
    for (size_t k = 0; k < rs.size(); ++k) {
        if (rs[k].syncOutputLine != -1) seen.push_back({rs[k].syncOutputLine, rs[k].moveId});
        if (rs[k].moveId == 3 && firstOf3 < 0) firstOf3 = static_cast<int>(k);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{11, 1}, {13, 3}}));
    EXPECT_EQ(rs[static_cast<size_t>(firstOf3)].syncOutputLine, 13);
}

// Moves that go nowhere (and zero dwells) take no cycle of their own, however many there are,
// but still count as done and still switch their outputs, one line per cycle.
TEST_F(PathPlanner, EmptyMovesPassWithoutCyclesAndKeepTheirSyncLines) {
    for (int i = 1; i <= 100; ++i) {
        KcPathMove m{};
        m.kind = i % 2 ? KC_PATH_LINE : KC_PATH_DWELL;
        m.moveId = i;
        m.feed = 600;
        m.syncLine = i;
        ASSERT_EQ(kcPlannerQueuePath(0, &m), KO_OK);
        pieces.push_back({false, at, at, 0, 0, 0});
    }
    Line(KC_PATH_LINE, {1, 0, 0}, 1200, 101);
    const auto rs = Run();
    std::vector<int> lines;
    for (const KoPlannerRecord& r : rs)
        if (r.syncOutputLine != -1) lines.push_back(r.syncOutputLine);
    ASSERT_EQ(lines.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(Progress().movesDone, 101);
    EXPECT_EQ(rs[rs.size() - 2].motors[0].position, 1000.0);
    EXPECT_LE(WorstLoad(Series(rs)).second, kLoadSlack);
}

TEST_F(PathPlanner, DwellRestsForItsTimeAndPauseHoldsUntilResumed) {
    Line(KC_PATH_LINE, {2, 0, 0}, 1200, 1);
    KcPathMove dwell{};
    dwell.kind = KC_PATH_DWELL;
    dwell.moveId = 2;
    dwell.line = 20;
    dwell.dwellSeconds = 0.25;
    dwell.syncLine = -1;
    ASSERT_EQ(kcPlannerQueuePath(0, &dwell), KO_OK);
    KcPathMove pause = dwell;
    pause.kind = KC_PATH_PAUSE;
    pause.moveId = 3;
    pause.line = 30;
    ASSERT_EQ(kcPlannerQueuePath(0, &pause), KO_OK);
    Line(KC_PATH_LINE, {0, 0, 0}, 1200, 4);

    std::vector<KoPlannerRecord> rs;
    KoPlannerRecord r;
    int dwellCycles = 0, stopsBeforeDwell = 0;
    for (int k = 0; k < 5000; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        if (r.motionType == KO_MOTION_MOTOR_STOP) {
            ++stopsBeforeDwell;
            koMotionSetStill(0, 0);
        }
        if (r.moveId == 2 && r.motors[0].valid) {
            ++dwellCycles;
            EXPECT_EQ(r.motors[0].position, 2000.0);
        }
        if (Progress().state == 2) break;
    }
    EXPECT_EQ(stopsBeforeDwell, 1);
    EXPECT_EQ(dwellCycles, 250);
    const KcPlannerProgress held = Progress();
    EXPECT_EQ(held.state, 2);
    EXPECT_EQ(held.line, 30);
    EXPECT_EQ(held.movesDone, 2);
    EXPECT_EQ(held.movesQueued, 2);
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        EXPECT_EQ(r.motors[0].valid, 0);
    }
    ASSERT_EQ(kcPlannerResume(0), KO_OK);
    const auto rest = Run();
    EXPECT_EQ(rest[rest.size() - 2].motors[0].position, 0.0);
    EXPECT_EQ(Progress().movesDone, 4);
}

TEST_F(PathPlanner, ProgressFollowsTheProgramAndVariable2134CarriesTheFeed) {
    Line(KC_PATH_LINE, {10, 0, 0}, 1200, 7);
    Line(KC_PATH_RAPID, {10, 10, 0}, 0, 8);
    KcPlannerProgress p = Progress();
    EXPECT_EQ(p.state, 1);
    EXPECT_EQ(p.movesQueued, 2);
    KcInstanceState st;
    ASSERT_EQ(kcGetInstanceState(0, &st), KO_OK);
    EXPECT_GT(st.plannerPendingCycles, 500 + 333);

    KoPlannerRecord r;
    for (int k = 0; k < 200; ++k) ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    p = Progress();
    EXPECT_EQ(p.state, 1);
    EXPECT_EQ(p.line, 70);
    EXPECT_EQ(p.moveId, 7);
    EXPECT_EQ(p.movesDone, 0);
    EXPECT_NEAR(p.feed, 1200.0, 1e-6);
    EXPECT_NEAR(p.elapsedSeconds, 0.2, 1e-9);
    double var = 0;
    ASSERT_EQ(koCntlGetPoundVar(0, KO_VAR_BLOCK_VALUE, &var), KO_OK);
    EXPECT_EQ(var, 1200.0);

    kcPlannerSetFeedOverride(0, 1.5);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    ASSERT_EQ(koCntlGetPoundVar(0, KO_VAR_BLOCK_VALUE, &var), KO_OK);
    EXPECT_EQ(var, 1800.0);
    const auto rest = Run();
    p = Progress();
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.line, 0);
    EXPECT_EQ(p.movesDone, 2);
    EXPECT_NEAR(p.elapsedSeconds, (201 + rest.size()) / 1000.0, 1e-9);
}

TEST_F(PathPlanner, SyncReplansTheRestFromThePluginsPositions) {
    Line(KC_PATH_LINE, {20, 0, 0}, 1200, 1);
    KoPlannerRecord r;
    for (int k = 0; k < 100; ++k) ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    ASSERT_EQ(koMotionSetPos(0, 0, 3000.0), KO_OK);
    ASSERT_EQ(koMotionSetPos(0, 1, 4000.0), KO_OK);
    ASSERT_EQ(koMotionSync(0), KO_OK);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_NEAR(r.motors[0].position, 3000.0, 1.0);  // from rest at the new place
    EXPECT_NEAR(r.motors[1].position, 4000.0, 1.0);
    const auto rs = Run();
    EXPECT_EQ(rs[rs.size() - 2].motors[0].position, 20000.0);
    EXPECT_EQ(rs[rs.size() - 2].motors[1].position, 0.0);
}

TEST_F(PathPlanner, TraceFileHoldsEveryCycleWrittenOffTheTick) {
    const std::string file = ::testing::TempDir() + "planner_trace.csv";
    ASSERT_EQ(kcPlannerSetTraceFile(0, file.c_str()), KO_OK);
    Line(KC_PATH_LINE, {1, 1, 0}, 1200, 5);
    const auto rs = Run();
    ASSERT_EQ(kcPlannerSetTraceFile(0, nullptr), KO_OK);
    std::ifstream in(file);
    std::string header, line, last;
    std::getline(in, header);
    EXPECT_EQ(header, "ms,line,moveId,type,m0,m1,m2,m3,m4,m5,m6,m7");
    size_t lines = 0;
    while (std::getline(in, line)) ++lines, last = line;
    EXPECT_EQ(lines, rs.size());
    EXPECT_EQ(last.rfind(std::to_string(rs.size() - 1) + ",50,5,15,1000.0000,2000.0000", 0), 0u)
        << last;
    std::remove(file.c_str());
    EXPECT_EQ(kcPlannerSetTraceFile(0, "/nonexistent/dir/trace.csv"), KO_ERR_IO);
}

// Raw moves and path moves share one queue: a path move after a raw move starts where it ended.
TEST_F(PathPlanner, PathMoveAfterARawMoveStartsAtItsTarget) {
    double target[KO_MAX_MOTORS] = {2000.0, 1000.0};
    ASSERT_EQ(kcPlannerQueueMove(0, 0x1, target, 10, 1, -1), KO_OK);
    Line(KC_PATH_LINE, {0, 0, 0}, 1200, 2);
    KoPlannerRecord r;
    std::vector<KoPlannerRecord> rs;
    for (int k = 0; k < 11; ++k) {
        ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
        rs.push_back(r);
    }
    EXPECT_EQ(r.motionType, KO_MOTION_MOTOR_STOP);
    koMotionSetStill(0, 0);
    ASSERT_EQ(koMotionCyclePlannerEx(0, &r), KO_OK);
    EXPECT_NEAR(r.motors[0].position, 2000.0, 1.0);
    EXPECT_EQ(r.moveId, 2);
}

}  // namespace

namespace {

// Threading and rigid tapping as the plug-in sees them: a threading move's cycles announce
// motion type 4 from its first cycle to its last (its stop report is type 15), and a rigid tap
// is one cycle of type 6 with the tap in the rigid-tap record, after which the axes stand where
// the tap began.
TEST_F(PathPlanner, ThreadingCyclesAndTheRigidTapAnnounceThemselves) {
    ASSERT_EQ(kcSpindleSetCommandRPM(0, 800.0, KC_NOTIFY_NONE), KO_OK);
    Line(KC_PATH_LINE, {1, 0, 2}, 1200, 1);
    Line(KC_PATH_THREAD, {1, 0, -4}, 300, 2);
    Line(KC_PATH_RAPID, {1, 0, 2}, 0, 3);
    KcPathMove tap{};
    tap.kind = KC_PATH_RIGID_TAP;
    tap.moveId = 4;
    tap.line = 40;
    tap.end[0] = 1, tap.end[1] = 0, tap.end[2] = -3;
    tap.syncLine = -1;
    tap.feed = 250;
    ASSERT_EQ(kcPlannerQueuePath(0, &tap), KO_OK);
    Line(KC_PATH_RAPID, {0, 0, 2}, 0, 5);

    const auto rs = Run();
    int threadCycles = 0, tapCycles = 0;
    bool threadEntered = false, threadLeft = false;
    for (size_t k = 0; k < rs.size(); ++k) {
        const KoPlannerRecord& r = rs[k];
        if (r.moveId == 2 && r.motionType != KO_MOTION_MOTOR_STOP) {
            // The whole threading move, from rest to rest, and nothing else.
            EXPECT_EQ(r.motionType, KO_MOTION_THREADING) << k;
            ++threadCycles;
            threadEntered = true;
        } else if (r.motionType == KO_MOTION_THREADING) {
            ADD_FAILURE() << "cycle " << k << " of move " << r.moveId << " says threading";
        }
        if (threadEntered && r.moveId != 2) threadLeft = true;
        if (r.motionType == KO_MOTION_RIGID_TAP) {
            ++tapCycles;
            EXPECT_EQ(r.moveId, 4);
            EXPECT_DOUBLE_EQ(r.motors[2].position, 2 * 500.0);  // Z stays at the tap's start
        }
    }
    EXPECT_TRUE(threadLeft);
    // 6 units at 300 units/min need at least 1.2 s.
    EXPECT_GE(threadCycles, 1200);
    EXPECT_EQ(tapCycles, 1);
    KoRigidTapRecord record{};
    ASSERT_EQ(koMotionGetRigidTapParams(0, &record), KO_OK);
    EXPECT_DOUBLE_EQ(record.start[2].position, 1000.0);
    EXPECT_DOUBLE_EQ(record.end[2].position, -1500.0);  // Z -3 at 500 counts per unit
    EXPECT_DOUBLE_EQ(record.start[0].position, 1000.0);
    EXPECT_DOUBLE_EQ(record.end[0].position, 1000.0);
    EXPECT_DOUBLE_EQ(record.feedRate, 250.0);
    EXPECT_DOUBLE_EQ(record.spindleRPM, 800.0);
    EXPECT_EQ(record.spindleDirection, 1);
    double mode = 0.0;
    ASSERT_EQ(kcPoundVarGet(0, 4005, &mode), KO_OK);
    EXPECT_EQ(mode, 94.0);
    EXPECT_EQ(Progress().movesDone, 5);
}

TEST_F(PathPlanner, SpindleMovesWithoutAFeedOrAZAxisAreRefused) {
    KcPathMove m{};
    m.syncLine = -1;
    m.end[2] = -1;
    for (int kind : {KC_PATH_THREAD, KC_PATH_RIGID_TAP}) {
        m.kind = kind;
        m.feed = 0.0;
        EXPECT_EQ(kcPlannerQueuePath(0, &m), KO_ERR_BAD_ARGUMENT) << kind;
        m.feed = -5.0;
        EXPECT_EQ(kcPlannerQueuePath(0, &m), KO_ERR_BAD_ARGUMENT) << kind;
    }
    m.kind = 8;
    m.feed = 100.0;
    EXPECT_EQ(kcPlannerQueuePath(0, &m), KO_ERR_BAD_ARGUMENT);
}

}  // namespace
