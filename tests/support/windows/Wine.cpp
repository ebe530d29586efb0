// Wine's ntdll exports wine_get_version; no Windows ntdll does.
#include <windows.h>

#include "tests/support/Wine.h"

namespace testsupport {

bool RunningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace testsupport
