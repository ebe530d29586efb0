// The few POSIX calls the portable tests use that the Windows C library names differently,
// forced into every test source of the Windows build (the Linux build never sees this file):
// setting and removing environment variables, and making a scratch folder. The C library's copy of
// the environment cannot hold an empty value, so an empty one is set in the process's environment
// block alone, where the platform layer reads it (platform::EnvironmentValue).
#pragma once

#include <direct.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    if (_putenv_s(name, value) != 0) return -1;
    if (value[0] == '\0' && !::SetEnvironmentVariableA(name, "")) return -1;
    return 0;
}

inline int unsetenv(const char* name) {
    _putenv_s(name, "");
    ::SetEnvironmentVariableA(name, nullptr);
    return 0;
}

// Replaces the trailing XXXXXX of the template and makes that folder; the template or null.
inline char* mkdtemp(char* pattern) {
    if (_mktemp_s(pattern, strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}
