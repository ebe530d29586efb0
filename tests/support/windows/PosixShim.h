// The few POSIX calls the portable tests use that the Windows C library names differently,
// forced into every test source of the Windows build (the Linux build never sees this file):
// setting and removing environment variables. The C library's copy of the environment cannot
// hold an empty value, so an empty one is set in the process's environment block alone, where
// the platform layer reads it (platform::EnvironmentValue).
#pragma once

#include <stdlib.h>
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
