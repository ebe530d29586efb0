// Process-wide facilities: priority, processor count, loading libraries, working directory.
#pragma once

#include <string>

namespace platform {

// Asks for a higher scheduling priority for the process; silently does nothing when refused.
void RaiseProcessPriority();
int ProcessorCount();

// Dynamic libraries. Handles are opaque; null on failure. LibraryError() tells why.
void* LibraryLoad(const char* path);
void* LibrarySymbol(void* library, const char* name);
// Releases a handle from LibraryLoad (null is ignored). The library may stay mapped when other
// handles or the system still hold it.
void LibraryFree(void* library);
std::string LibraryError();
// File name of the host core library on this platform ("libKorvoCore.so", "KorvoCore.dll").
const char* HostCoreLibraryName();

bool GetWorkingDirectory(std::string* out);
bool SetWorkingDirectory(const char* path);

}  // namespace platform
