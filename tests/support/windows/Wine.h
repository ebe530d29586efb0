// Whether a Windows test program runs under Wine rather than on Windows: Wine's ntdll exports
// wine_get_version, which no Windows has. The few facts where Wine differs from Windows (a
// timer that schedules in whole milliseconds, grouping applied once, console writes of a
// headless process) are asserted on Windows only; everything else is asserted on both.
#pragma once

#include <windows.h>

namespace testsupport {

inline bool RunningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace testsupport

// Asserts `check` on Windows; under Wine says why it is left out and goes on.
#define OSTREL_EXPECT_ON_WINDOWS(check, whyWineDiffers)                                    \
    do {                                                                                    \
        if (::testsupport::RunningUnderWine()) {                                            \
            std::printf("[ wine     ] not asserted under Wine: %s\n", whyWineDiffers);      \
        } else {                                                                            \
            EXPECT_TRUE(check) << #check;                                                   \
        }                                                                                   \
    } while (0)
