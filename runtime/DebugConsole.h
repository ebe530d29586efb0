// DebugConsole and DebugPrint: developer traces, time-stamped, to the debug console.
//
// Traces are printf-style and come from every thread (host threads in the entry points, the
// GUI thread, each instance's timer thread). They reach the console only when the process-wide
// debug-console switch is on (the profile's EnableDebugWindow), a console has been created and
// the plug-in is not unloading; otherwise DebugPrint returns after reading two flags, before any
// formatting, so traces in the periodic tick cost a few nanoseconds when the console is off.
//
// Each trace is "[HH:MM:SS] " (the C library's local time, "%X") followed by the caller's text,
// cut at 1023 characters; DebugPrint adds no line break. Writers are serialised by a spin lock
// held only while one line is formatted and written, so lines never interleave.
//
//     DebugPrint("Connected to board %s at %s\n", serial, address);
//     DebugPrint("%s\n", message.c_str());     // a finished text always goes through "%s"
//
// The console itself is the platform's console sink (standard error, or the file named by
// OSTREL_CONSOLE_FILE). Create() runs on the GUI thread when an instance starts; Release() on
// unload. A console control event (Ctrl-C, close, log-off, shut-down: on Linux SIGINT, SIGHUP
// and SIGTERM) means the user is ending the host process: the console says the plug-in has
// exited, closes for traces, and passes the event on, so the process ends as asked. The
// plug-in's GUI loop is left running: ending only it would leave the host alive with a
// plug-in that silently ignores every request.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/PrintfFormat.h"

#if defined(__GNUC__)
#define OSTREL_DEBUG_PRINTF(formatIndex, firstArg) \
    __attribute__((format(OSTREL_PRINTF_ARCHETYPE, formatIndex, firstArg)))
#else
#define OSTREL_DEBUG_PRINTF(formatIndex, firstArg)
#endif

// Writes one trace; see above. Any thread; never blocks longer than another writer's line.
void DebugPrint(const char* format, ...) OSTREL_DEBUG_PRINTF(1, 2);

class DebugConsole {
public:
    // Longest trace in characters, time prefix included; the rest is cut off.
    static constexpr int kMaxTrace = 1023;
    // The console event numbers that end the process.
    static constexpr int kCtrlC = 0;
    static constexpr int kCtrlBreak = 1;
    static constexpr int kClose = 2;
    static constexpr int kLogoff = 5;
    static constexpr int kShutdown = 6;

    // The debug-console switch. Any thread; a single atomic flag.
    static void SetEnabled(bool on);
    static bool Enabled();

    // Opens the console when the switch is on and none is open: on an instance's start, on the
    // GUI thread. Also installs the control handler and records the calling thread as owner.
    // Failure to open is silent: traces are then lost.
    static void Create();
    // On unload: writes "OSTREL plugin exited.", then (once) marks the console closing, waits
    // 500 ms, closes it and waits 500 ms more. Every DebugPrint from the moment closing is set
    // returns at once. Blocks about one second.
    static void Release();

    static bool IsOpen();
    static bool IsClosing();
    static uint64_t OwnerThread();

    // DebugPrint's body for callers that already hold a va_list.
    static void PrintV(const char* format, va_list args);

    // The console control handler (public so tests can deliver an event). For the five events
    // that end the process it writes "OSTREL plugin exited.", sets closing and closes the
    // console, as unload's release does (without its waits: the process is going; a later
    // release finds closing set and does nothing, a later Create opens a console again). Returns
    // false for every event: none is handled here, each goes on to the process's previous
    // disposition (by default the process ends of the signal). Runs on the platform's
    // signal-dispatch thread.
    static bool ControlHandler(int event);
};

// The same operations as plain functions, for the start, stop and unload paths.
inline bool DebugConsoleSwitchOn() { return DebugConsole::Enabled(); }
inline void SetDebugConsoleSwitch(bool on) { DebugConsole::SetEnabled(on); }
inline void DebugConsoleCreate() { DebugConsole::Create(); }
inline void DebugConsoleRelease() { DebugConsole::Release(); }
