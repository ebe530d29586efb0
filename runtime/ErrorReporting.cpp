// ReportError and the error latch (see ErrorReporting.h).
#include "runtime/ErrorReporting.h"

#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"

// Set by ReportError on any instance, so one instance's error latches every instance.
std::atomic<bool> ErrorLatch{false};

void ReportError(ControllerInstance& instance, const char* message) {
    // A null message becomes empty text, so the host and the console always receive a valid
    // string.
    if (!message) message = "";
    HostCore::koCntlEnable(instance.hostInstance, 0);
    HostCore::koCntlSetLastError(instance.hostInstance, message);
    DebugPrint("%s\n", message);
    ErrorLatch.store(true);
}
