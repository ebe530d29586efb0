// Process-wide facilities: priority, processor count, loading libraries, working directory.
#pragma once

#include <string>

namespace platform {

// Asks for a higher scheduling priority for the process; silently does nothing when refused.
void RaiseProcessPriority();
int ProcessorCount();

// Dynamic libraries. Handles are opaque; null on failure. LibraryError() tells why.
// global: the library's symbols also serve libraries loaded later (a host program loading the
// host core for its plug-in); Windows keeps no such distinction and ignores it.
void* LibraryLoad(const char* path, bool global = false);
void* LibrarySymbol(void* library, const char* name);
// Releases a handle from LibraryLoad (null is ignored). The library may stay mapped when other
// handles or the system still hold it.
void LibraryFree(void* library);
std::string LibraryError();
// File name of the host core library on this platform ("libKorvoCore.so", "KorvoCore.dll").
const char* HostCoreLibraryName();

// True when windows can be shown: a display server to connect to (DISPLAY or WAYLAND_DISPLAY
// on Linux), an interactive window station on Windows (not a service's).
bool DesktopAvailable();

// Full path of the running program's own file. False when the system cannot say.
bool GetExecutablePath(std::string* out);
// Runs a program with arguments (argv[0] is its path; null-terminated) and waits for it.
// Returns its exit code, or -1 when it could not be started or did not end normally.
int RunProgram(const char* const* argv);

// Reads an environment variable of the process; false when it is not set. An empty value is
// set (and reported as ""), which the adapter override needs: empty means "no adapters".
bool EnvironmentValue(const char* name, std::string* out);
// Sets an environment variable of the process (null value: removes it). False on failure.
bool EnvironmentSet(const char* name, const char* value);

bool GetWorkingDirectory(std::string* out);
bool SetWorkingDirectory(const char* path);

}  // namespace platform
