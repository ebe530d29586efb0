// Errors the operator must see, and the process-wide error latch.
//
// ReportError disables the host's machine control, makes the text the host's last error,
// copies it to the debug console and sets ErrorLatch. While the latch is set no further fault
// messages are raised and no new moves are taken from the planner; arming clears it.
#pragma once

#include <atomic>

class ControllerInstance;

// Shared by all instances; set by any of them, cleared by construction and by arming.
extern std::atomic<bool> ErrorLatch;

// Any thread. message is never null ("" for a text that could not be built).
void ReportError(ControllerInstance& instance, const char* message);
