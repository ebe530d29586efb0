// Files written whole on Windows: FlushFileBuffers on the file's handle, and MoveFileEx with
// MOVEFILE_REPLACE_EXISTING, since the C library's rename refuses a target that exists.
#include "platform/Files.h"

#include <io.h>

#include "platform/windows/Win32.h"

namespace platform {

bool FileSyncToDisk(std::FILE* file) {
    if (file == nullptr || std::fflush(file) != 0) return false;
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
}

bool FileReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
