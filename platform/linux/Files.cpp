// Files written whole on Linux: fsync, and rename, which replaces its target atomically.
#include "platform/Files.h"

#include <unistd.h>

namespace platform {

bool FileSyncToDisk(std::FILE* file) {
    if (file == nullptr || std::fflush(file) != 0) return false;
    return fsync(fileno(file)) == 0;
}

bool FileReplace(const char* from, const char* to) {
    return from != nullptr && to != nullptr && std::rename(from, to) == 0;
}

}  // namespace platform
