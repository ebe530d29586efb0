// The link health figures of the diagnostics window, without a display, a board or a timer:
// times are passed in, as the timer thread passes them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "link/Protocol.h"
#include "runtime/LinkHealth.h"

namespace {

constexpr int64_t kMs = 1000000;

// Reports at the given gaps (ms) after a first one at t = 1 s; returns the last time.
int64_t ReportsAt(LinkHealth& health, std::initializer_list<double> gapsMs, int periodMs) {
    int64_t t = 1000 * kMs;
    health.ReportReceived(t, periodMs);
    for (double gap : gapsMs) {
        t += static_cast<int64_t>(gap * kMs);
        health.ReportReceived(t, periodMs);
    }
    return t;
}

TEST(LinkHealth, AReportIsLateOnlyWhenItsGapExceedsTwoPeriods) {
    struct Case {
        const char* what;
        std::initializer_list<double> gaps;
        int periodMs;
        uint64_t late;
        double largest;
    };
    const Case cases[] = {
        {"steady reports", {4, 4, 4}, 4, 0, 4.0},
        {"one report lost: a gap of exactly two periods", {4, 8, 4}, 4, 0, 8.0},
        {"just over two periods", {4, 8.5, 4}, 4, 1, 8.5},
        {"two lost in a row, then another long gap", {12, 4, 30}, 4, 2, 30.0},
        {"a slow poll rate judges by its own period", {40, 90, 100}, 40, 2, 100.0},
    };
    for (const Case& c : cases) {
        LinkHealth health;
        health.SessionStarted(0, 1);
        ReportsAt(health, c.gaps, c.periodMs);
        const LinkHealth::Figures f = health.Read();
        EXPECT_EQ(f.lateReports, c.late) << c.what;
        EXPECT_DOUBLE_EQ(f.largestGapMs, c.largest) << c.what;
        EXPECT_EQ(f.reports, c.gaps.size() + 1) << c.what;
    }
}

TEST(LinkHealth, TheSilenceOfASessionRestartIsNoLateReport) {
    LinkHealth health;
    health.SessionStarted(0, 1700000000);
    const int64_t last = ReportsAt(health, {4, 4}, 4);
    // Two seconds without a board, then a new session.
    health.SessionStarted(last + 2000 * kMs, 1700000002);
    health.ReportReceived(last + 2001 * kMs, 4);
    health.ReportReceived(last + 2005 * kMs, 4);
    const LinkHealth::Figures f = health.Read();
    EXPECT_EQ(f.lateReports, 0u);
    EXPECT_DOUBLE_EQ(f.largestGapMs, 4.0);
    EXPECT_EQ(f.sessionStarts, 2u);
    EXPECT_EQ(f.Restarts(), 1u);
    EXPECT_EQ(f.lastSessionStart, 1700000002);
}

TEST(LinkHealth, EachSecondGivesTheRatesAndAddsUpDropsAcrossALinkThatIsOpenedAgain) {
    LinkHealth health;
    int64_t t = kMs;
    // The rates count from the session's start.
    health.SessionStarted(t, 1);
    for (int i = 0; i < 375; ++i) health.ReportReceived(t += 4 * kMs, 4);
    health.SecondElapsed(t, 375, 250.0, 3, 1);
    EXPECT_DOUBLE_EQ(health.Read().reportsPerSecond, 250.0);
    // A rate check that comes after a second and a half of the clock: the rates are per
    // second all the same.
    for (int i = 0; i < 360; ++i) health.ReportReceived(t += 4 * kMs + kMs / 6, 4);
    health.SecondElapsed(t, 375, 250.0, 5, 1);
    EXPECT_NEAR(health.Read().reportsPerSecond, 240.0, 0.01);
    EXPECT_NEAR(health.Read().sentPerSecond, 250.0, 0.01);
    // The link was opened again: its counters restarted from 0 and now stand at 2 and 0.
    health.SecondElapsed(t + 1000 * kMs, 249, 250.0, 2, 0);
    const LinkHealth::Figures f = health.Read();
    EXPECT_DOUBLE_EQ(f.reportsPerSecond, 0.0);
    EXPECT_DOUBLE_EQ(f.sentPerSecond, 249.0);
    EXPECT_DOUBLE_EQ(f.pollFrequency, 250.0);
    EXPECT_EQ(f.foreignDropped, 7u);
    EXPECT_EQ(f.shortDropped, 1u);
}

TEST(LinkHealth, TheFiguresReadAsTheWindowShowsThem) {
    LinkHealth::Figures f;
    f.reportsPerSecond = 238;
    f.sentPerSecond = 250;
    f.pollFrequency = 250;
    f.reports = 5000;
    f.lateReports = 3;
    f.largestGapMs = 12.25;
    f.foreignDropped = 2;
    f.shortDropped = 1;
    char text[512];
    linkhealth::FormatFigures(f, text, sizeof text);
    EXPECT_STREQ(text,
                 "Reports/s: 238 of 250 Hz\nSent/s: 250 of 250 Hz\nLate reports: 3 of 5000, "
                 "largest gap 12.2 ms\nDropped: 2 wrong sender, 1 short\nSession restarts: 0, "
                 "last start none");
    // Cut to a small buffer, still terminated.
    char small[10];
    EXPECT_EQ(linkhealth::FormatFigures(f, small, sizeof small), 9);
    EXPECT_EQ(std::strlen(small), 9u);
}

TEST(LinkHealth, TheLastDatagramsOfBothLinksAreMergedByTime) {
    DatagramRing stream;
    DatagramRing command;
    stream.RecordWord(DatagramRing::Direction::Sent, ostrel::OUTPUT_UPDATE, 1200, 10);
    command.RecordWord(DatagramRing::Direction::Sent, ostrel::RESET_ENCODER, 12, 20);
    stream.RecordWord(DatagramRing::Direction::Received, ostrel::STATUS_REPORT, 404, 30);
    command.RecordWord(DatagramRing::Direction::Received, 0x1234u, 8, 40);

    DatagramRing::Entry out[3];
    ASSERT_EQ(linkhealth::LastDatagrams(stream, command, out, 3), 3u);
    EXPECT_EQ(out[0].timeNs, 20);  // the oldest of the newest three first
    EXPECT_EQ(out[1].timeNs, 30);
    EXPECT_EQ(out[2].timeNs, 40);

    char line[96];
    linkhealth::FormatDatagram(out[1], 30 + 12 * kMs, line, sizeof line);
    EXPECT_EQ(std::string(line), "  -0.012 s  in   STATUS_REPORT            404");
    // A code without a name shows as a number.
    linkhealth::FormatDatagram(out[2], 40, line, sizeof line);
    EXPECT_NE(std::string(line).find("0x1234"), std::string::npos) << line;
    // An empty ring on one side gives the other's entries.
    DatagramRing empty;
    EXPECT_EQ(linkhealth::LastDatagrams(empty, command, out, 3), 2u);
}

// The timer thread counts while the GUI thread reads: every figure read is one the writer
// produced, never a torn one (and the thread sanitizer sees no race).
TEST(LinkHealth, AReaderOnAnotherThreadSeesWholeFigures) {
    LinkHealth health;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        int64_t t = kMs;
        for (uint32_t i = 1; i <= 20000; ++i) {
            t += (i % 100 == 0) ? 20 * kMs : 4 * kMs;
            health.ReportReceived(t, 4);
            if (i % 250 == 0) health.SecondElapsed(t, i, 250.0, i / 250, 0);
        }
        done.store(true);
    });
    uint64_t lastReports = 0;
    while (!done.load()) {
        const LinkHealth::Figures f = health.Read();
        EXPECT_GE(f.reports, lastReports);
        lastReports = f.reports;
        EXPECT_TRUE(f.largestGapMs == 0.0 || f.largestGapMs == 4.0 || f.largestGapMs == 20.0);
    }
    writer.join();
    EXPECT_EQ(health.Read().lateReports, 200u);
}

}  // namespace
