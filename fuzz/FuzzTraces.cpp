// The debug console of the fuzz targets: every trace is formatted (so a format that does not
// fit its arguments still shows under the sanitizers) and thrown away, keeping the runs fast and
// the output readable. The real console needs the host process around it.
#include <cstdarg>
#include <cstdio>

#include "runtime/DebugConsole.h"

void DebugPrint(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
}
