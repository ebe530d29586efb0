// The configuration check of a running instance: its input gathered from the configuration
// record, the host's tables and the board's last report, and the check before an arm.
//
// Threads: a host thread (the arm) or the GUI thread (the configuration window). Makes a few
// host calls per motor and axis; never from the periodic tick.
#pragma once

#include <vector>

#include "config/ConfigurationCheck.h"

class ControllerInstance;

namespace configcheck {

// Everything the check judges, as the instance and its host see it now.
CheckInput InputForInstance(ControllerInstance& instance);

// The check before the drives are armed. Every error is traced at every call, each warning
// once per host instance for the life of the process. With an error the arm must not go on:
// the first error goes to the operator ("ERROR: Configuration check: ...", ReportError) and
// the answer is false. True when there is no error.
bool CheckBeforeArm(ControllerInstance& instance);

// The findings, each warning traced once as above, errors traced every time; nothing reported.
std::vector<Finding> CheckAndTrace(ControllerInstance& instance);

}  // namespace configcheck
