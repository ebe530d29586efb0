// Files written whole: flushing one to the disk, and putting a finished file in place of
// another in one step (a profile is written to a temporary file and then replaces the old one,
// so a reader sees either the old text or the new, never half of one).
#pragma once

#include <cstdio>

namespace platform {

// Flushes the C library's buffer and asks the system to put the file's data on the disk.
// False when either fails. Blocks for as long as the disk takes.
bool FileSyncToDisk(std::FILE* file);
// Renames from to to, replacing an existing to in one step. False when it cannot.
bool FileReplace(const char* from, const char* to);

}  // namespace platform
