// What every script run through the host program must show: it exited with 0, no expect or wait
// failed ("FAIL"), the host logged no error ("ERROR "), and the simulated board saw no protocol
// violation. The failure message names the first check that did not hold, with the output.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/HostProgramRun.h"

namespace testsupport {

inline ::testing::AssertionResult ScriptHeld(const HostRun& run) {
    if (run.exitCode != 0) {
        return ::testing::AssertionFailure() << "exit code " << run.exitCode << "\n"
                                             << run.out << run.err;
    }
    for (const char* mark : {"FAIL", "ERROR ", "violation"}) {
        if (run.err.find(mark) != std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << mark << "\" in\n" << run.err;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
