// Whether a test program runs under Wine rather than on the system it was built for. The few
// facts where Wine differs from Windows (a timer that schedules in whole milliseconds,
// grouping applied once, console writes of a headless process, the sender address of a
// loopback datagram) are asserted everywhere but under Wine; everything else is asserted on
// every system. Linux builds answer false (tests/support/linux), Windows builds ask ntdll for
// Wine's own export wine_get_version, which no Windows has (tests/support/windows).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace testsupport {

bool RunningUnderWine();

}  // namespace testsupport

// Asserts `check` unless the test runs under Wine; there it says why it is left out.
#define OSTREL_EXPECT_UNLESS_WINE(check, whyWineDiffers)                               \
    do {                                                                               \
        if (::testsupport::RunningUnderWine()) {                                       \
            std::printf("[ wine     ] not asserted under Wine: %s\n", whyWineDiffers); \
        } else {                                                                       \
            EXPECT_TRUE(check) << #check;                                              \
        }                                                                              \
    } while (0)
