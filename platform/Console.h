// The debug console sink.
//
// On Linux the console is the process's terminal (standard error), or a file when the
// environment variable OSTREL_CONSOLE_FILE names one. Terminal signals (SIGINT, SIGTERM,
// SIGHUP) are delivered to the installed control handler with the console event numbers
// 0 (Ctrl-C), 1 (Ctrl-Break), 2 (close), 5 (log-off) and 6 (shut-down): on Linux SIGINT is 0,
// SIGHUP 2 and SIGTERM 6 (1 and 5 have no Linux source). The handler runs on a thread of the
// console's own, never inside a signal handler; returning false passes the signal on to the
// disposition it had before the handler was installed (the default one ends the process of
// that signal). A signal the process ignores when the handler is installed is not caught.
#pragma once

#include <cstddef>

namespace platform {

using ConsoleControlHandler = bool (*)(int event);

// Opens the sink. False when it cannot be opened.
bool ConsoleCreate();
// Writes text as it stands, in one piece (concurrent writes never interleave bytes). Any
// thread; blocks only as long as the sink takes. Returns false when it could not be written.
bool ConsoleWrite(const char* text, size_t length);
// Closes the sink (a file is closed; the terminal stays as it is).
void ConsoleRelease();
// Installs (or, with null, removes) the control handler. Any thread, also the handler itself.
// Removing waits until a running handler has returned, except when called from inside it.
void ConsoleSetControlHandler(ConsoleControlHandler handler);

}  // namespace platform
