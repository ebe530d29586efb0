// Wine's ntdll exports wine_get_version; no Windows ntdll does.
#include "tests/support/Wine.h"

#include <windows.h>

namespace testsupport {

bool RunningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace testsupport
