// The few POSIX calls the portable tests use that the Windows C library names differently,
// forced into every test source of the Windows build (the Linux build never sees this file):
// setting and removing environment variables.
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
