// FileText: a whole file as text, and text as a whole file, for tests that check what a
// program wrote or prepare what it reads.
#pragma once

#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file with `text`; false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& text);

}  // namespace testsupport
